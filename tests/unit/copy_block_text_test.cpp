// copy_block_text_test.cpp: the one rule by which every text reaches the block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "interface_block.h"

namespace {

// Pins down how CopyBlockText turns a text into a fixed-width field. Percent signs, backslashes,
// control bytes below 0x20 and bytes from 0x80 up become spaces, the text is cut to leave room for
// a zero, and the rest of the field is zeroed. The tests fill or reuse a field first, so that
// stale bytes show.
struct TextCase {
    const char* what;
    std::string text;
    int width;
    std::string expected; // what stands before the first zero byte
};

TEST(CopyBlockText, WritesTheWholeFieldByTheTextRule) {
    const TextCase cases[] = {
        {"short text", "Starting", 20, "Starting"},
        {"empty text", "", 20, ""},
        {"19 characters fit", "ABCDEFGHIJKLMNOPQRS", 20, "ABCDEFGHIJKLMNOPQRS"},
        {"20 characters lose the last", "ABCDEFGHIJKLMNOPQRST", 20, "ABCDEFGHIJKLMNOPQRS"},
        {"percent and backslash", "50% C:\\dir", 20, "50  C: dir"},
        {"tab and line feed", "a\tb\nc", 20, "a b c"},
        {"control bytes", std::string("\x01x\x1fy\x7fz"), 20, std::string(" x y\x7fz")},
        {"bytes from 0x80 up", std::string("\x80\xa9\xff!"), 20, "   !"},
        {"space and tilde kept", " ~ ", 20, " ~ "},
        {"width 100 keeps 99", std::string(150, 'e'), 100, std::string(99, 'e')},
        {"width above 100 counts as 100", std::string(150, 'w'), 120, std::string(99, 'w')},
        {"width 1 leaves only the zero", "abc", 1, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.what);
        char field[128];
        // The field is larger than any width used and starts as all 'Z', so both a missing zero
        // and a write past the end can be seen.
        std::memset(field, 'Z', sizeof field);
        CopyBlockText(field, c.text.c_str(), c.width);
        // Widths above 100 count as 100: for 120 the call writes 99 characters and a zero, and
        // field[100] must still be 'Z'.
        const int written = c.width < 100 ? c.width : 100;
        EXPECT_EQ(std::string(field, strnlen(field, sizeof field)), c.expected);
        for (int i = static_cast<int>(c.expected.size()); i < written; ++i) {
            ASSERT_EQ(field[i], '\0') << "position " << i;
        }
        // Nothing beyond the field is touched.
        EXPECT_EQ(field[written], 'Z');
    }
}

TEST(CopyBlockText, ClearsWhatALongerOlderTextLeft) {
    char field[20];
    CopyBlockText(field, "Verify (MBytes):", 20);
    CopyBlockText(field, "Run", 20);
    // The initializer zeroes the other 17 bytes, so the comparison fails if any of the older,
    // longer text survives.
    const char expected[20] = {'R', 'u', 'n'};
    EXPECT_EQ(std::memcmp(field, expected, sizeof field), 0);
}

TEST(CopyBlockText, ReadsNoFurtherThanTheTextsZero) {
    // The text ends in the middle of a buffer whose tail must never be read: poison it.
    char source[8] = {'a', 'b', '\0', '%', '\\', '\x80', 'x', 'y'};
    char field[20];
    CopyBlockText(field, source, 20);
    EXPECT_STREQ(field, "ab");
    // Reading on past the zero would put a space for '%' at position 3, which this loop would
    // catch.
    for (int i = 2; i < 20; ++i) {
        EXPECT_EQ(field[i], '\0');
    }
}

} // namespace
