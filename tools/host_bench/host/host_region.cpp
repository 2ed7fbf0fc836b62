// host_region.cpp: the host's side of the block.
#include "host/host_region.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>

#include "host/system_message.h"
#include "record/win32/wide_text.h"
#include "rules/block_look.h"

std::string FreshBlockName() {
    // Seeded by the system's own source of randomness, once: 64 bits a name.
    static std::mt19937_64 random{(static_cast<std::uint64_t>(std::random_device{}()) << 32) ^
                                  std::random_device{}()};
    // The caller's block name is built here: the prefix, an underscore, then the number as exactly
    // 16 upper-case hex digits, so that a small number such as 255 becomes 00000000000000FF and
    // the length never varies.
    char name[64];
    std::snprintf(name, sizeof name, "%s_%016llX", BLOCK_NAME_PREFIX,
                  static_cast<unsigned long long>(random()));
    return name;
}

HostRegion::HostRegion(const std::string& name, std::size_t size) : name_(name), size_(size) {
    // INVALID_HANDLE_VALUE asks for shared memory backed by the paging file, with no file on disk.
    // The size goes in the low 32 bits alone, the high half being 0.
    mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  static_cast<DWORD>(size), Wide(name).c_str());
    if (mapping_ == nullptr) {
        error_ = "cannot create the block " + name + ": " + SystemMessage(GetLastError());
        return;
    }
    // Creation also succeeds when the name is taken, and gives a handle to the region already
    // there. Only the last error tells the two apart, so it is read before any other call can
    // change it. Closing this handle leaves the region to its other holders, and view_ stays null,
    // which makes ok() false.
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
    // The region must be mapped and at least as large as the record. The fill covers the host's
    // fields too, so it comes before they are set.
    std::memset(view_, POISON_BYTE, size_);
    PluginInterfaceBlock* b = block();
    b->loadLevel = loadLevel;
    b->labelsChanged = 0;
    b->errorPending = 0;
    SetRunning(running);
    // The expected tail is copied from the region itself after the fill; TailFault and TailLast
    // compare against it later.
    tail_.assign(static_cast<const char*>(view_) + sizeof(PluginInterfaceBlock),
                 size_ - sizeof(PluginInterfaceBlock));
}

void HostRegion::Look(PluginInterfaceBlock* copy) const {
    ConsistentLook(static_cast<const PluginInterfaceBlock*>(view_), copy);
}

std::uint8_t HostRegion::Flag(std::uint8_t PluginInterfaceBlock::*flag) const {
    return std::atomic_ref<std::uint8_t>(static_cast<PluginInterfaceBlock*>(view_)->*flag).load();
}

long HostRegion::TailFault() const {
    // The leading :: reaches the free function, which the member of the same name would otherwise
    // hide.
    return ::TailFault(static_cast<const PluginInterfaceBlock*>(view_), tail_);
}

long HostRegion::TailLast() const {
    return ::TailLast(static_cast<const PluginInterfaceBlock*>(view_), tail_);
}

std::string HostRegion::Bytes() const {
    return std::string(static_cast<const char*>(view_), size_);
}

void HostRegion::SetRunning(std::int32_t value) {
    std::atomic_ref<std::int32_t>(block()->running).store(value);
}

void HostRegion::SetLoadLevel(std::int32_t value) {
    std::atomic_ref<std::int32_t>(block()->loadLevel).store(value);
}

void HostRegion::ClearFlag(std::uint8_t PluginInterfaceBlock::*flag) {
    std::atomic_ref<std::uint8_t>(block()->*flag).store(0);
}
