// script_path_test.cpp: where the sub-script writer puts its file, and when it refuses to.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "script_path.h"

namespace {

// Checks how MakeScriptPath replaces the program's file name in a path with the script's name, in
// the same buffer. It uses the last occurrence of the given separator and refuses when there is
// none, when no length was reported, or when the result does not fit. The second test covers a
// reported length equal to the buffer size.
TEST(ScriptPath, BesideTheProgramOrNowhere) {
    // The separator and "cdx-script-input.txt" take 21 characters, so 378 'd's give a path of 399,
    // which with its zero byte fills the 400-byte buffer exactly.
    const std::string at399(399 - 21, 'd');
    const struct {
        const char* what;
        std::string program;
        int length; // as the system reported it; -1: the program path's own length
        char separator;
        bool made;
        std::string script;
    } cases[] = {
        {"windows path", "C:\\tools\\subscript_writer.exe", -1, '\\', true,
         "C:\\tools\\cdx-script-input.txt"},
        {"posix path", "/opt/tools/subscript_writer", -1, '/', true,
         "/opt/tools/cdx-script-input.txt"},
        {"the last separator counts", "C:\\a\\b.c\\w.exe", -1, '\\', true,
         "C:\\a\\b.c\\cdx-script-input.txt"},
        {"a file at the root", "\\w.exe", -1, '\\', true, "\\cdx-script-input.txt"},
        {"no separator", "subscript_writer.exe", -1, '\\', false, ""},
        {"the other system's separator", "C:/tools/w.exe", -1, '\\', false, ""},
        {"nothing reported", "C:\\w.exe", 0, '\\', false, ""},
        {"the script path fills 399 characters", at399 + "\\w.exe", -1, '\\', true,
         at399 + "\\cdx-script-input.txt"},
        {"one character too many", at399 + "d\\w.exe", -1, '\\', false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[400];
        std::memset(buffer, '#', sizeof buffer);
        // The + 1 copies the zero byte as well; the '#' filling behind it would show in the result
        // if the new path were not ended.
        std::memcpy(buffer, c.program.c_str(), c.program.size() + 1);
        const std::size_t length =
            c.length < 0 ? c.program.size() : static_cast<std::size_t>(c.length);
        EXPECT_EQ(MakeScriptPath(buffer, sizeof buffer, length, c.separator), c.made);
        // After a refusal the buffer's content is not checked, so callers should not rely on it.
        if (c.made) {
            EXPECT_EQ(std::string(buffer), c.script);
        }
    }
}

TEST(ScriptPath, APathThatFilledTheBufferIsRefused) {
    // Cut by the system: the whole buffer holds path, and no zero byte.
    char buffer[400];
    std::memset(buffer, 'x', sizeof buffer);
    // Exactly nine characters are copied, without a zero, so the 'x' filling continues the path to
    // the end of the buffer.
    std::memcpy(buffer, "C:\\short\\", 9);
    EXPECT_FALSE(MakeScriptPath(buffer, sizeof buffer, sizeof buffer, '\\'));
    // One byte less is taken as a complete path. The last separator is at position 8, so the
    // script path is short and fits.
    EXPECT_TRUE(MakeScriptPath(buffer, sizeof buffer, sizeof buffer - 1, '\\'));
}

} // namespace
