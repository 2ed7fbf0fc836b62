// region_win32.cpp: the host's block as a Win32 named file mapping.
#include <windows.h>

#include "../platform.h"

bool PlatformOpenMapping(const char* name, PlatformMapping* mapping) {
    HANDLE handle = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (handle == nullptr) {
        return false;
    }
    mapping->handle = reinterpret_cast<std::uintptr_t>(handle);
    // The size is not needed here: mapping with a length of 0 takes in the whole region, and
    // unmapping goes by the address alone.
    mapping->size = 0;
    return true;
}

void* PlatformMapView(const PlatformMapping& mapping) {
    return MapViewOfFile(reinterpret_cast<HANDLE>(mapping.handle), FILE_MAP_ALL_ACCESS, 0, 0, 0);
}

void PlatformUnmapView(void* view, const PlatformMapping&) {
    UnmapViewOfFile(view);
}

// Closes the handle alone; a view still mapped stays valid until it is unmapped.
void PlatformCloseMapping(const PlatformMapping& mapping) {
    CloseHandle(reinterpret_cast<HANDLE>(mapping.handle));
}
