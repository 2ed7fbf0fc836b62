// fake_region.cpp: the platform's region calls, linked in place of the real ones.
#include "fake_region.h"

#include <cstring>

#include "platform.h"

// Stands in for the platform's region calls by acting on one global record. Opening hands out a
// fixed handle and records the name, mapping returns the block inside the record, and the calls
// are counted for the tests to read.
FakeRegion fakeRegion;

namespace {
constexpr std::uintptr_t FAKE_HANDLE = 0x1234;
}

bool PlatformOpenMapping(const char* name, PlatformMapping* mapping) {
    ++fakeRegion.opens;
    std::strncpy(fakeRegion.lastName, name, sizeof fakeRegion.lastName - 1);
    if (fakeRegion.openFails) {
        return false;
    }
    mapping->handle = FAKE_HANDLE;
    mapping->size = sizeof(PluginInterfaceBlock);
    return true;
}

void* PlatformMapView(const PlatformMapping& mapping) {
    ++fakeRegion.maps;
    // A wrong handle fails like a requested failure, so a caller that passes on the wrong mapping
    // is noticed.
    if (fakeRegion.mapFails || mapping.handle != FAKE_HANDLE) {
        return nullptr;
    }
    return &fakeRegion.block;
}

void PlatformUnmapView(void* view, const PlatformMapping&) {
    if (view == &fakeRegion.block) {
        ++fakeRegion.unmaps;
    }
}

void PlatformCloseMapping(const PlatformMapping& mapping) {
    // Only a close with the handle given out earlier counts.
    if (mapping.handle == FAKE_HANDLE) {
        ++fakeRegion.closes;
    }
}
