// watched_block.h: a block of another host's, attached to for reading only, so that nothing the
// bench does can disturb that host's run: a write through the view would fault, not land.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

#include "interface_block.h"

// Why attaching failed: the name itself is wrong (refused, or no such region), or the region is
// not a block.
enum class AttachFault { None, BadName, NotABlock };

class WatchedBlock {
  public:
    WatchedBlock() = default;
    ~WatchedBlock();
    WatchedBlock(const WatchedBlock&) = delete;
    WatchedBlock& operator=(const WatchedBlock&) = delete;

    // Opens the region of that name read-only and maps it; `why` says what was wrong.
    AttachFault Attach(const std::string& name, std::string* why);
    std::size_t size() const { return size_; }

    // A copy of the record that two reads in a row agree on.
    void Look(PluginInterfaceBlock* copy) const;
    // The offset of the first byte past the record that changed since the attachment, or -1.
    long TailFault() const;
    // The offset of the last such byte, or -1.
    long TailLast() const;

  private:
    HANDLE mapping_ = nullptr;
    const void* view_ = nullptr;
    std::size_t size_ = 0;
    std::string tail_;
};
