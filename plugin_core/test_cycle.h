// test_cycle.h: the simulated test that both plugins run on the block, and its error handshake.
#pragma once

#include <cstdint>

#include "interface_block.h"

constexpr int ITERATIONS_PER_PHASE = 100;
constexpr std::uint32_t STEP_PAUSE_MS = 10;
constexpr std::uint32_t ERROR_SLOT_POLL_MS = 500;
constexpr std::uint32_t CAPTION_SLOT_POLL_MS = 1000;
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

// Waits until the host has taken the previous error, or until `running` goes to 0.
void WaitErrorSlot(PluginInterfaceBlock* block);

// Writes one error's count, raised mark and text, all that `errorPending` announces; the caller
// raises the flag after it.
void WriteErrorReport(PluginInterfaceBlock* block, const char* text);

// Waits for the error slot, then publishes one error.
void ReportError(PluginInterfaceBlock* block, const char* text);

// The end-of-cycle pause for a load level; levels outside 0..100 count as the nearest end.
std::uint32_t CyclePauseMs(std::int32_t loadLevel);
