// c_header_test.cpp: the public header read by a C compiler lays the record out as C++ does, and
// the functions are reached from C.
#include <gtest/gtest.h>

#include <cstring>

#include "c_header_check.h"
#include "interface_block.h"

// Compares the record as a C translation unit sees it with the C++ view, then calls the text and
// name functions through C wrappers. CHeaderLayout fills a plain struct with sizes, offsets and
// constants, and the test checks them one by one. The size is also pinned to 352, so a change that
// moves both languages together still fails.
TEST(CHeader, LaysTheRecordOutAsCppDoes) {
    CHeaderOffsets c{};
    CHeaderLayout(&c);
    EXPECT_EQ(c.size, sizeof(PluginInterfaceBlock));
    EXPECT_EQ(c.size, 352u);
    EXPECT_EQ(c.writeCount, offsetof(PluginInterfaceBlock, writeCount));
    EXPECT_EQ(c.readCount, offsetof(PluginInterfaceBlock, readCount));
    EXPECT_EQ(c.verifyCount, offsetof(PluginInterfaceBlock, verifyCount));
    EXPECT_EQ(c.user1Value, offsetof(PluginInterfaceBlock, user1Value));
    EXPECT_EQ(c.labelsChanged, offsetof(PluginInterfaceBlock, labelsChanged));
    EXPECT_EQ(c.reserved, offsetof(PluginInterfaceBlock, reserved));
    EXPECT_EQ(c.textWidth, TEXT_WIDTH);
    EXPECT_EQ(c.errorTextWidth, ERROR_TEXT_WIDTH);
    EXPECT_EQ(c.stateClosed, STATE_CLOSED);
    EXPECT_EQ(c.version, PLUGIN_INTERFACE_VERSION);
}

TEST(CHeader, ReachesTheTextRuleAndTheNameTestFromC) {
    char field[TEXT_WIDTH];
    std::memset(field, 'x', sizeof field);
    CHeaderCopyText(field, "50% done\\");
    // The percent sign and the backslash become spaces, giving nine characters. The comparison
    // covers the whole field, so the 'x' filling must be gone after them.
    EXPECT_EQ(std::memcmp(field, "50  done \0\0\0\0\0\0\0\0\0\0\0", sizeof field), 0);
    EXPECT_EQ(CHeaderAcceptsName("CDX_PLUGIN_INT_a"), 1);
    // 'X' is not 'C' and 'Y' is not 'D', so neither character lets the name pass.
    EXPECT_EQ(CHeaderAcceptsName("XY_PLUGIN_INT_a"), 0);
}
