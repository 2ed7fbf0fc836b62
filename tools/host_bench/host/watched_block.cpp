// watched_block.cpp: a block of another host's, attached to for reading only.
#include "host/watched_block.h"

#include <winternl.h>

#include <cstring>

#include "host/system_message.h"
#include "record/win32/wide_text.h"
#include "rules/block_look.h"

namespace {

using QuerySection = NTSTATUS(NTAPI*)(HANDLE, int, PVOID, SIZE_T, PSIZE_T);

// The layout the system fills for information class 0, so the order and types of the fields must
// stay as they are. RegionSize reads only `size`.
struct SectionBasics {
    PVOID base;
    ULONG attributes;
    LARGE_INTEGER size;
};

// The region's size as its host made it: the section's own size where the system tells it, else
// the mapped pages'.
std::size_t RegionSize(HANDLE mapping, const void* view) {
    // Looked up at run time: where ntdll has no such export the pointer is null and the page count
    // below serves instead.
    const auto query = reinterpret_cast<QuerySection>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySection")));
    SectionBasics basics{};
    SIZE_T got = 0;
    // Status 0 is success. The query needs the SECTION_QUERY right that Attach asks for when it
    // opens the mapping.
    if (query != nullptr && query(mapping, 0, &basics, sizeof basics, &got) == 0) {
        return static_cast<std::size_t>(basics.size.QuadPart);
    }
    MEMORY_BASIC_INFORMATION memory{};
    // This counts whole pages: with pages of 4096 bytes, a region made with 1000 bytes comes out
    // as 4096. A failed query gives 0, which Attach then refuses as too small for a block.
    return VirtualQuery(view, &memory, sizeof memory) != 0 ? memory.RegionSize : 0;
}

} // namespace

// Attach may stop halfway and leave the mapping open without a view, so each is tested on its own.
WatchedBlock::~WatchedBlock() {
    if (view_ != nullptr) {
        UnmapViewOfFile(view_);
    }
    if (mapping_ != nullptr) {
        CloseHandle(mapping_);
    }
}

AttachFault WatchedBlock::Attach(const std::string& name, std::string* why) {
    if (!IsAcceptedBlockName(name.c_str())) {
        *why = name +
               " is refused by the name test: neither its first nor its second character "
               "is that of " +
               BLOCK_NAME_PREFIX;
        return AttachFault::BadName;
    }
    mapping_ = OpenFileMappingW(FILE_MAP_READ | SECTION_QUERY, FALSE, Wide(name).c_str());
    if (mapping_ == nullptr) {
        const DWORD error = GetLastError();
        *why = error == ERROR_FILE_NOT_FOUND
                   ? "there is no block " + name + " (host_bench --watch lists those there are)"
                   : "cannot open the block " + name + ": " + SystemMessage(error);
        return AttachFault::BadName;
    }
    view_ = MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
    if (view_ == nullptr) {
        *why = "cannot map the block " + name + ": " + SystemMessage(GetLastError());
        return AttachFault::NotABlock;
    }
    size_ = RegionSize(mapping_, view_);
    // The view is all the watch needs from now on. A host that asks who else holds its block (as
    // the bench does once its plugin has ended) counts the handles to it, and the watch's is not
    // one it should find.
    CloseHandle(mapping_);
    mapping_ = nullptr;
    if (size_ < sizeof(PluginInterfaceBlock)) {
        *why = "the region " + name + " holds " + std::to_string(size_) +
               " bytes, fewer than the block's " + std::to_string(sizeof(PluginInterfaceBlock));
        return AttachFault::NotABlock;
    }
    tail_.assign(static_cast<const char*>(view_) + sizeof(PluginInterfaceBlock),
                 size_ - sizeof(PluginInterfaceBlock));
    return AttachFault::None;
}

void WatchedBlock::Look(PluginInterfaceBlock* copy) const {
    ConsistentLook(static_cast<const PluginInterfaceBlock*>(view_), copy);
}

long WatchedBlock::TailFault() const {
    // The leading `::` picks the free function; without it the name would find this method.
    return ::TailFault(static_cast<const PluginInterfaceBlock*>(view_), tail_);
}

long WatchedBlock::TailLast() const {
    return ::TailLast(static_cast<const PluginInterfaceBlock*>(view_), tail_);
}
