// block_access.h: the host's hands on the block: the flags as the host knows them, a look at the
// rest, and the host's own writes. Straight on the region, or through the tracer, which puts each
// of them in its place among the plugin's events.
#pragma once

#include <cstdint>

#include "interface_block.h"

class BlockAccess {
  public:
    virtual ~BlockAccess() = default;
    // A flag's byte as the host knows it now.
    virtual std::uint8_t Flag(std::uint8_t PluginInterfaceBlock::*flag) const = 0;
    // A copy of the record that two reads in a row agree on.
    virtual void Look(PluginInterfaceBlock* copy) const = 0;
    virtual void SetRunning(std::int32_t value) = 0;
    virtual void SetLoadLevel(std::int32_t value) = 0;
    // The host takes the flag: it writes 0 into it.
    virtual void ClearFlag(std::uint8_t PluginInterfaceBlock::*flag) = 0;
};
