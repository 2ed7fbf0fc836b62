// plugin_run_parts.h: what the files of one plugin run share: the five flags, the host's
// policies by cycle, and the words of its messages. Only the runs layer includes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface_block.h"
#include "runs/plugin_run.h"

using FlagMember = std::uint8_t PluginInterfaceBlock::*;

constexpr int FLAG_COUNT = 5;

// The two flags the plugin waits for the host to clear.
inline bool IsWaitedOn(FlagMember flag) {
    return flag == &PluginInterfaceBlock::errorPending ||
           flag == &PluginInterfaceBlock::labelsChanged;
}
constexpr FlagMember ALL_FLAGS[FLAG_COUNT] = {
    &PluginInterfaceBlock::labelsChanged, &PluginInterfaceBlock::errorPending,
    &PluginInterfaceBlock::stateChanged, &PluginInterfaceBlock::user1ValueChanged,
    &PluginInterfaceBlock::user2ValueChanged};

// The time of a look, before the clock has been read for it.
constexpr std::uint64_t CLOCK_NOT_READ = ~std::uint64_t{0};
// What killing a program may take (ProgramUnderTest::Kill waits that long).
constexpr std::uint64_t KILL_WAIT_MS = 5000;

// The policy of the last step whose cycle has been reached.
const AckPolicy& PolicyAt(const std::vector<AckStep>& steps, std::int32_t cycle);
// The longest delay among the steps, or 0.
std::uint64_t LongestDelay(const std::vector<AckStep>& steps);

// The first field that differs between two looks, as "writeCount went from 300 to 301"; a gap
// byte when no field does.
std::string WhatChanged(const PluginInterfaceBlock& before, const PluginInterfaceBlock& after);
// "2.5 s".
std::string Seconds(std::uint64_t ms);
