// block_name_test.cpp: the name test and opening and closing the block over a fake region.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_region.h"
#include "interface_block.h"

namespace {

// Checks which block names are accepted and what OpenInterfaceBlock and CloseInterfaceBlock do
// with the region calls. The fixture resets the global fakeRegion before each of its tests; a test
// then sets a failure flag, makes the call and reads the counters, so leftover counts cannot leak
// from one test to the next.
class OpenBlock : public ::testing::Test {
  protected:
    void SetUp() override { fakeRegion = FakeRegion{}; }
};

// A name passes when its first character is 'C' or its second is 'D', with case counting. "XD"
// passes by its second character, while "DC" has both letters in the wrong places and fails.
TEST(BlockName, PassesWhenTheFirstOrTheSecondCharacterMatches) {
    struct NameCase {
        const char* name;
        bool accepted;
    } cases[] = {
        {"CDX_PLUGIN_INT_1", true},
        {"C", true},
        {"CX", true},
        {"XD", true},
        {"xD_PLUGIN", true},
        {"cdx_plugin_int", false},
        {"", false},
        {"X", false},
        {"DC", false},
        {"ZZCDX_PLUGIN_INT", false},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(IsAcceptedBlockName(c.name), c.accepted) << '"' << c.name << '"';
    }
}

TEST_F(OpenBlock, RefusedNameMakesNoSystemCall) {
    InterfaceBlockHandle handle{};
    EXPECT_FALSE(OpenInterfaceBlock("plugin.exe", &handle));
    // The name is tested before anything is opened, so a refused name leaves the counter at 0.
    EXPECT_EQ(fakeRegion.opens, 0);
    EXPECT_EQ(handle.block, nullptr);
}

TEST_F(OpenBlock, MissingMappingLeavesNothingOpen) {
    fakeRegion.openFails = true;
    InterfaceBlockHandle handle{};
    EXPECT_FALSE(OpenInterfaceBlock("CDX_PLUGIN_INT_gone", &handle));
    EXPECT_EQ(fakeRegion.opens, 1);
    EXPECT_EQ(fakeRegion.maps, 0);
    EXPECT_EQ(fakeRegion.closes, 0);
}

TEST_F(OpenBlock, FailedViewClosesTheMappingBeforeFailing) {
    fakeRegion.mapFails = true;
    InterfaceBlockHandle handle{};
    EXPECT_FALSE(OpenInterfaceBlock("CDX_PLUGIN_INT_noview", &handle));
    EXPECT_EQ(fakeRegion.maps, 1);
    // The mapping was opened before the view failed, so it has to be closed here or its handle
    // would leak. There is no view to unmap.
    EXPECT_EQ(fakeRegion.closes, 1);
    EXPECT_EQ(fakeRegion.unmaps, 0);
}

TEST_F(OpenBlock, OpensByTheGivenNameAndClosesViewThenMapping) {
    InterfaceBlockHandle handle{};
    ASSERT_TRUE(OpenInterfaceBlock("XDX_half_match", &handle));
    EXPECT_STREQ(fakeRegion.lastName, "XDX_half_match");
    EXPECT_EQ(handle.block, &fakeRegion.block);
    EXPECT_EQ(fakeRegion.closes, 0);
    CloseInterfaceBlock(&handle);
    EXPECT_EQ(fakeRegion.unmaps, 1);
    EXPECT_EQ(fakeRegion.closes, 1);
}

} // namespace
