// test_cycle.h: the simulated test that both plugins run on the block, and its error handshake.
#pragma once

#include <cstdint>

#include "interface_block.h"

constexpr int ITERATIONS_PER_PHASE = 100;
constexpr std::uint32_t STEP_PAUSE_MS = 10;
constexpr std::int32_t CAPTION_SWITCH_CYCLE = 10;
constexpr std::int32_t PAUSE_BASE = 100;
constexpr std::uint32_t PAUSE_STEP_MS = 20;

// The texts a plugin publishes. The counter formats hold one "%d".
struct CycleTextSet {
    const char* firstTestName;
    const char* initialUser1Value;
    const char* initialUser2Value;
    const char* firstWriteLabel;
    const char* firstReadLabel;
    const char* firstVerifyLabel;
    const char* firstUser1Label;
    const char* firstUser2Label;
    const char* firstWriteFormat;
    const char* secondWriteFormat;
    const char* firstReadFormat;
    const char* secondReadFormat;
    const char* cycleErrorText;
    const char* secondTestName;
    const char* secondStateText;
    const char* secondWriteLabel;
    const char* secondReadLabel;
    const char* secondVerifyLabel;
    const char* secondUser1Label;
    const char* secondUser2Label;
};

// Called once a cycle, right after the cycle's own error report.
using AfterErrorHook = void (*)();

// Publishes the initial state, then cycles until a check finds `running` at 0.
void RunTestCycles(PluginInterfaceBlock* block, const CycleTextSet& texts, AfterErrorHook hook);

// The error report (WaitErrorSlot, WriteErrorReport, ReportError) and PublishCaptions are part
// of the public header, for plugins of their authors' own.

// The end-of-cycle pause for a load level; levels outside 0..100 count as the nearest end.
std::uint32_t CyclePauseMs(std::int32_t loadLevel);
