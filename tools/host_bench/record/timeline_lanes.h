// timeline_lanes.h: the flags and the counters that have a lane of their own on the timeline.
#pragma once

#include <cstdint>

#include "interface_block.h"

// The five flags in the order of their lanes.
constexpr int PLOT_FLAG_COUNT = 5;

struct FlagLane {
    const char* name;
    std::uint8_t PluginInterfaceBlock::*member;
};

inline constexpr FlagLane FLAG_LANES[PLOT_FLAG_COUNT] = {
    {"labelsChanged", &PluginInterfaceBlock::labelsChanged},
    {"errorPending", &PluginInterfaceBlock::errorPending},
    {"stateChanged", &PluginInterfaceBlock::stateChanged},
    {"user1ValueChanged", &PluginInterfaceBlock::user1ValueChanged},
    {"user2ValueChanged", &PluginInterfaceBlock::user2ValueChanged},
};

// The three counters and cycleCount, each on its own scale.
constexpr int PLOT_COUNTER_COUNT = 4;

struct CounterLane {
    const char* name;
    const char* colour;
    std::int64_t (*value)(const PluginInterfaceBlock&);
};

inline constexpr CounterLane COUNTER_LANES[PLOT_COUNTER_COUNT] = {
    {"writeCount", "#1565c0", [](const PluginInterfaceBlock& b) { return b.writeCount; }},
    {"readCount", "#2e7d32", [](const PluginInterfaceBlock& b) { return b.readCount; }},
    {"verifyCount", "#ef6c00", [](const PluginInterfaceBlock& b) { return b.verifyCount; }},
    {"cycleCount", "#6a1b9a",
     [](const PluginInterfaceBlock& b) { return static_cast<std::int64_t>(b.cycleCount); }},
};

// A state's bit in a set of the states seen: bits 0..30 for those codes, bit 31 for any other.
inline std::uint32_t StateSeenBit(std::int32_t state) {
    return state >= 0 && state < 31 ? 1u << state : 1u << 31;
}
