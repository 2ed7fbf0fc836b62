// host_region.h: the host's side of the block: a region created under a fresh name, filled as a
// host leaves it or poisoned, written where the host writes, and read in consistent looks.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/block_access.h"
#include "interface_block.h"
#include "rules/poison.h"

// A name as a host might give a block: the block's prefix, an underscore and 16 random hex
// digits, which no other run uses; nothing in it says that a bench made it. 31 characters, within
// the 49 a console plugin keeps of its name.
std::string FreshBlockName();

class HostRegion : public BlockAccess {
  public:
    HostRegion(const std::string& name, std::size_t size);
    ~HostRegion() override;
    HostRegion(const HostRegion&) = delete;
    HostRegion& operator=(const HostRegion&) = delete;

    // False when the region could not be made, or a region of that name existed already; then
    // error() says why.
    bool ok() const { return view_ != nullptr; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }
    std::size_t size() const { return size_; }
    PluginInterfaceBlock* block() { return static_cast<PluginInterfaceBlock*>(view_); }
    // The host's handle to the region, for asking who else holds it.
    HANDLE mapping() const { return mapping_; }

    // The pattern everywhere but in the host's fields and the two flags that only the host
    // clears, which start as a host leaves them: running (non-zero), the load level, both 0.
    void Poison(std::int32_t running, std::int32_t loadLevel);

    // A copy of the record that two reads in a row agree on; after many disagreeing reads (the
    // plugin writing all the time), the last one.
    void Look(PluginInterfaceBlock* copy) const override;
    // A flag's byte as it is now.
    std::uint8_t Flag(std::uint8_t PluginInterfaceBlock::*flag) const override;
    // The offset of the first byte past the record that lost the pattern, or -1 (none before the
    // region is poisoned).
    long TailFault() const;
    // The offset of the last such byte, or -1.
    long TailLast() const;
    // The whole region's bytes, for a region that nothing should touch.
    std::string Bytes() const;

    void SetRunning(std::int32_t value) override;
    void SetLoadLevel(std::int32_t value) override;
    void ClearFlag(std::uint8_t PluginInterfaceBlock::*flag) override;

  private:
    std::string name_;
    std::string error_;
    std::size_t size_;
    std::string tail_; // what the bytes past the record hold once poisoned
    HANDLE mapping_ = nullptr;
    void* view_ = nullptr;
};
