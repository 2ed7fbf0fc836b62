// host_region.cpp: the host's side of the block.
#include "host_region.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "system_message.h"

namespace {

// One read of the record: the 64-bit counters in one access each, so none is torn.
void ReadOnce(PluginInterfaceBlock* shared, PluginInterfaceBlock* copy) {
    // The plain copy may catch a counter half written, so the three counters are read again and
    // laid over it. The fields may still come from different moments, which is why Look compares
    // two reads.
    std::memcpy(copy, const_cast<const PluginInterfaceBlock*>(shared), sizeof *copy);
    copy->writeCount = std::atomic_ref<std::int64_t>(shared->writeCount).load();
    copy->readCount = std::atomic_ref<std::int64_t>(shared->readCount).load();
    copy->verifyCount = std::atomic_ref<std::int64_t>(shared->verifyCount).load();
}

// Bounds the rereads, so that a plugin writing without pause cannot keep Look from returning.
constexpr int LOOK_ATTEMPTS = 64;

} // namespace

// The process id and the tick count tell apart benches that run side by side, the serial the names
// made within one process. With tag "bench", process 1234567, tick 5000000123 and a first call,
// the name is the prefix followed by _bench_234567_123_1.
std::string FreshBlockName(const char* tag) {
    static unsigned serial = 0;
    char name[96];
    // Short enough for a console plugin that keeps the first 49 characters of its name.
    std::snprintf(name, sizeof name, "%s_%s_%lu_%llu_%u", BLOCK_NAME_PREFIX, tag,
                  GetCurrentProcessId() % 1000000,
                  static_cast<unsigned long long>(GetTickCount64() % 1000000000), ++serial);
    return name;
}

HostRegion::HostRegion(const std::string& name, std::size_t size) : name_(name), size_(size) {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  static_cast<DWORD>(size), name.c_str());
    if (mapping_ == nullptr) {
        error_ = "cannot create the block " + name + ": " + SystemMessage(GetLastError());
        return;
    }
    // Creating a name that exists succeeds and returns a handle to the other's region; the last
    // error is the only sign, so it is read before any other call. Only the handle is closed here,
    // and `view_` stays null.
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mapping_);
        mapping_ = nullptr;
        error_ = "cannot create the block " + name + ": a region of that name exists already";
        return;
    }
    view_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    if (view_ == nullptr) {
        error_ = "cannot map the block " + name + ": " + SystemMessage(GetLastError());
    }
}

HostRegion::~HostRegion() {
    if (view_ != nullptr) {
        UnmapViewOfFile(view_);
    }
    if (mapping_ != nullptr) {
        CloseHandle(mapping_);
    }
}

void HostRegion::Poison(std::int32_t running, std::int32_t loadLevel) {
    // The fill comes first, since it covers the whole region, the record included. The fields set
    // after it are the only ones that do not start as the pattern. The view must be mapped.
    std::memset(view_, POISON_BYTE, size_);
    PluginInterfaceBlock* b = block();
    b->loadLevel = loadLevel;
    b->labelsChanged = 0;
    b->errorPending = 0;
    SetRunning(running);
}

void HostRegion::Look(PluginInterfaceBlock* copy) const {
    auto* shared = static_cast<PluginInterfaceBlock*>(view_);
    PluginInterfaceBlock again;
    ReadOnce(shared, copy);
    // For reads A, B, B the first comparison fails, B replaces A and the second comparison agrees.
    // If no two reads agree within the attempts, `copy` holds the newest one, unconfirmed.
    for (int attempt = 0; attempt < LOOK_ATTEMPTS; ++attempt) {
        ReadOnce(shared, &again);
        if (std::memcmp(copy, &again, sizeof again) == 0) {
            return;
        }
        *copy = again;
    }
}

long HostRegion::TailFault() const {
    // Compared a slice at a time against the pattern: this runs at every look that changed.
    static const auto pattern = [] {
        std::array<unsigned char, 256> bytes;
        bytes.fill(POISON_BYTE);
        return bytes;
    }();
    const auto* bytes = static_cast<const unsigned char*>(view_);
    for (std::size_t at = sizeof(PluginInterfaceBlock); at < size_; at += pattern.size()) {
        // The last slice may be short: 300 bytes past the record are compared as 256 and then 44.
        const std::size_t length = std::min(pattern.size(), size_ - at);
        if (std::memcmp(bytes + at, pattern.data(), length) != 0) {
            // The comparison only tells that the slice differs; this finds the first wrong byte.
            // Its offset counts from the start of the region, not from the end of the record.
            for (std::size_t i = at; i < at + length; ++i) {
                if (bytes[i] != POISON_BYTE) {
                    return static_cast<long>(i);
                }
            }
        }
    }
    return -1;
}

std::string HostRegion::Bytes() const {
    // The length is given, so zero bytes in the region do not end the string.
    return std::string(static_cast<const char*>(view_), size_);
}

void HostRegion::SetRunning(std::int32_t value) {
    std::atomic_ref<std::int32_t>(block()->running).store(value);
}

void HostRegion::SetLoadLevel(std::int32_t value) {
    std::atomic_ref<std::int32_t>(block()->loadLevel).store(value);
}

void HostRegion::ClearFlag(std::uint8_t PluginInterfaceBlock::*flag) {
    // One atomic store of a single byte: the neighbouring fields, which the plugin may be writing
    // at this moment, are not touched.
    std::atomic_ref<std::uint8_t>(block()->*flag).store(0);
}
