// fake_region.h: a region that the test opens, maps and fails at will, counting every call.
#pragma once

#include "interface_block.h"

struct FakeRegion {
    bool openFails = false;
    bool mapFails = false;
    int opens = 0;
    int maps = 0;
    int unmaps = 0;
    int closes = 0;
    char lastName[256] = {};
    PluginInterfaceBlock block{};
};

// The region the platform calls of this test program act on.
extern FakeRegion fakeRegion;
