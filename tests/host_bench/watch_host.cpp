// watch_host.cpp: a host of the tests' own for host_bench --watch: it makes a region the watcher
// may only read and afterwards checks that not one byte of it changed, or makes a region too
// short to be a block.
//
//   watch_host pattern NAME DONE_FILE   a 4096-byte region, every flag set, until DONE_FILE exists
//   watch_host short NAME DONE_FILE     a region of 100 bytes, backed by a file of that size
#include <windows.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "interface_block.h"

namespace {

constexpr DWORD REGION_SIZE = 4096;
constexpr DWORD SHORT_SIZE = 100;
constexpr DWORD WAIT_MS = 60000;

bool WaitForFile(const char* path) {
    for (DWORD waited = 0; waited < WAIT_MS; waited += 50) {
        if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
            return true;
        }
        Sleep(50);
    }
    return false;
}

// Bytes that differ from place to place, with every flag of the block up: a watcher that acted
// as a host, clearing a flag, or wrote anywhere at all, shows.
int Pattern(const char* name, const char* done) {
    const HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, REGION_SIZE, name);
    auto* bytes =
        mapping != nullptr
            ? static_cast<unsigned char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))
            : nullptr;
    if (bytes == nullptr) {
        std::printf("watch_host: cannot make the region %s\n", name);
        return 2;
    }
    for (DWORD i = 0; i < REGION_SIZE; ++i) {
        bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    }
    auto* block = reinterpret_cast<PluginInterfaceBlock*>(bytes);
    block->labelsChanged = block->errorPending = block->stateChanged = 1;
    block->user1ValueChanged = block->user2ValueChanged = 1;
    unsigned char before[REGION_SIZE];
    std::memcpy(before, bytes, REGION_SIZE);
    std::printf("ready\n");
    std::fflush(stdout);
    if (!WaitForFile(done)) {
        std::printf("watch_host: %s never came\n", done);
        return 2;
    }
    for (DWORD i = 0; i < REGION_SIZE; ++i) {
        if (bytes[i] != before[i]) {
            std::printf("watch_host: the byte at offset %lu changed from 0x%02X to 0x%02X\n",
                        static_cast<unsigned long>(i), before[i], bytes[i]);
            return 1;
        }
    }
    std::printf("watch_host: all %lu bytes unchanged\n", static_cast<unsigned long>(REGION_SIZE));
    return 0;
}

int Short(const char* name, const char* done) {
    char folder[MAX_PATH], path[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    GetTempFileNameA(folder, "cdx", 0, path);
    const HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    char zeros[SHORT_SIZE] = {};
    DWORD written = 0;
    if (file == INVALID_HANDLE_VALUE || !WriteFile(file, zeros, SHORT_SIZE, &written, nullptr)) {
        std::printf("watch_host: cannot make the file %s\n", path);
        return 2;
    }
    const HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READWRITE, 0, 0, name);
    if (mapping == nullptr) {
        std::printf("watch_host: cannot make the region %s\n", name);
        return 2;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return WaitForFile(done) ? 0 : 2;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "pattern") == 0) {
        return Pattern(argv[2], argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "short") == 0) {
        return Short(argv[2], argv[3]);
    }
    std::printf("usage: watch_host pattern|short NAME DONE_FILE\n");
    return 2;
}
