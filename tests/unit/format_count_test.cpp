// format_count_test.cpp: a counter's text formatted by the system, always ended by a zero byte.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform.h"

namespace {

// Checks that PlatformFormatCount cuts a counter's text to the given size and still ends it with a
// zero byte. Each case formats into a larger buffer prefilled with 'X', then checks the text, its
// zero and the untouched bytes behind the stated size.
TEST(FormatCount, EndsEveryTextWithAZeroByteAndNeverWritesPastTheBuffer) {
    const struct {
        const char* what;
        const char* format;
        std::int32_t value;
        std::size_t size;
        std::string expected;
    } cases[] = {
        {"room to spare", "%d writes step 1", 1, 32, "1 writes step 1"},
        {"negative low half", "%d r", -2147483647 - 1, 32, "-2147483648 r"},
        {"largest value", "%d", INT_MAX, 32, "2147483647"},
        {"text and zero byte fill the buffer", "%d ab", 12345, 9, "12345 ab"},
        {"text alone fills the buffer: cut by one", "%d abc", 12345, 9, "12345 ab"},
        {"text longer than the buffer: cut", "%d writes step 1", 1000000, 8, "1000000"},
        {"a buffer of one byte holds the zero byte", "%d", 7, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[64];
        std::memset(buffer, 'X', sizeof buffer);
        PlatformFormatCount(buffer, c.size, c.format, c.value);
        // For 12345 with "%d abc" and size 9, the nine characters lose the last one and "12345 ab"
        // plus a zero fills the buffer. strnlen stops at the size, so a missing zero shows as a
        // longer text.
        EXPECT_EQ(std::string(buffer, strnlen(buffer, c.size)), c.expected);
        EXPECT_EQ(buffer[c.expected.size()], '\0');
        for (std::size_t i = c.size; i < sizeof buffer; ++i) {
            ASSERT_EQ(buffer[i], 'X') << "written past the buffer at " << i;
        }
    }
}

} // namespace
