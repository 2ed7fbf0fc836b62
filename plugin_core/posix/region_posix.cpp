// region_posix.cpp: the host's block as a POSIX shared-memory object of the same name.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "../interface_block.h"
#include "../platform.h"

namespace {
// The object's name: the block name behind a leading '/'.
constexpr std::size_t OBJECT_NAME_SIZE = 258;
} // namespace

bool PlatformOpenMapping(const char* name, PlatformMapping* mapping) {
    char objectName[OBJECT_NAME_SIZE];
    const std::size_t length = std::strlen(name);
    if (length + 2 > sizeof objectName) {
        return false;
    }
    objectName[0] = '/';
    std::memcpy(objectName + 1, name, length + 1);
    // Opened as it is: the host creates the object, the plugin never does.
    const int fd = shm_open(objectName, O_RDWR, 0);
    if (fd < 0) {
        return false;
    }
    struct stat status;
    // An object smaller than the block would fault on the first access beyond its end.
    if (fstat(fd, &status) != 0 ||
        status.st_size < static_cast<off_t>(sizeof(PluginInterfaceBlock))) {
        close(fd);
        return false;
    }
    mapping->handle = static_cast<std::uintptr_t>(fd);
    mapping->size = static_cast<std::size_t>(status.st_size);
    return true;
}

void* PlatformMapView(const PlatformMapping& mapping) {
    void* view = mmap(nullptr, mapping.size, PROT_READ | PROT_WRITE, MAP_SHARED,
                      static_cast<int>(mapping.handle), 0);
    return view == MAP_FAILED ? nullptr : view;
}

void PlatformUnmapView(void* view, const PlatformMapping& mapping) {
    munmap(view, mapping.size);
}

void PlatformCloseMapping(const PlatformMapping& mapping) {
    close(static_cast<int>(mapping.handle));
}
