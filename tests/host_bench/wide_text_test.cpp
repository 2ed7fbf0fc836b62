// wide_text_test.cpp: the bench's UTF-8 text as the system's wide calls take it, and a path as
// they open it whatever its length.
#include <gtest/gtest.h>

#include <string>

#include "record/win32/wide_text.h"

namespace {

TEST(WideText, Utf8AndBackUnchanged) {
    for (const std::string text :
         {"", "plugin.exe", "caf\xC3\xA9", "\xE6\x8F\x92\xE4\xBB\xB6-\xF0\x9F\x94\xA5.exe"}) {
        EXPECT_EQ(Utf8(Wide(text)), text);
    }
    EXPECT_EQ(Wide("\xF0\x9F\x94\xA5"), std::wstring(L"\xD83D\xDD25")); // a pair of surrogates
}

struct PathCase {
    std::string path;
    std::wstring wide;
};

TEST(WideText, ALongPathGetsThePrefixThatLiftsTheLimit) {
    const std::string folder(300, 'a');
    const std::wstring wideFolder(300, L'a');
    const PathCase cases[] = {
        {"C:\\short\\plugin.exe", L"C:\\short\\plugin.exe"},
        {"C:\\" + folder + "\\p.exe", L"\\\\?\\C:\\" + wideFolder + L"\\p.exe"},
        // Made whole as the system makes it: its separators and dots resolved, before the prefix
        // that takes the path as it is.
        {"C:/" + folder + "/x/../p.exe", L"\\\\?\\C:\\" + wideFolder + L"\\p.exe"},
        {"\\\\server\\share\\" + folder, L"\\\\?\\UNC\\server\\share\\" + wideFolder},
        {"\\\\?\\C:\\" + folder, L"\\\\?\\C:\\" + wideFolder},
    };
    for (const PathCase& c : cases) {
        EXPECT_EQ(WidePath(c.path), c.wide) << c.path;
    }
}

} // namespace
