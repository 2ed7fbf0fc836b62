// pace.h: the plugin's own pace as the host sees it: how long each state lasts, how long its
// cycles take, how long its block stays still and how far apart its errors come. The scenarios
// find their moments from it, and a run takes its bounds from it once the plugin has shown one.
#pragma once

#include <cstdint>

#include "interface_block.h"

class Pace {
  public:
    // The plugin's initial state was seen at `ms`.
    void Published(std::uint64_t ms, const PluginInterfaceBlock& look);
    // A look after the initial state. `changed`: the plugin changed the block since the last look
    // (the host's own clears do not count); `errorHeld`: errorPending is set and the host has not
    // taken it yet, so that a plugin waiting for the slot is not taken for a still one.
    void Observe(std::uint64_t ms, const PluginInterfaceBlock& look, bool changed, bool errorHeld);

    bool published() const { return published_; }
    std::uint64_t publishedMs() const { return publishedMs_; }
    std::int32_t state() const { return state_; }
    std::uint64_t stateSinceMs() const { return stateSinceMs_; }
    std::uint64_t changeSinceMs() const { return changeSinceMs_; }

    // Spans of one state code (0..9): the length of the last one that ended (0 when none has),
    // the longest, how many have ended, and how many have begun, the current one counted.
    std::uint64_t LastSpanMs(std::int32_t state) const;
    std::uint64_t LongestSpanMs(std::int32_t state) const;
    int SpansEnded(std::int32_t state) const;
    int SpansBegun(std::int32_t state) const;

    std::int32_t cycles() const { return cycles_; }
    // When the current cycle began: the initial state, or the last rise of cycleCount.
    std::uint64_t cycleSinceMs() const { return cycleSinceMs_; }
    // The first cycle's length, from the initial state to the first rise of cycleCount; 0 until
    // it has ended.
    std::uint64_t firstCycleMs() const { return firstCycleMs_; }
    // The longest time the block stayed still between two of the plugin's changes, counted only
    // while the host held no error.
    std::uint64_t longestGapMs() const { return longestGapMs_; }

    int errors() const { return errors_; }
    std::uint64_t lastErrorMs() const { return lastErrorMs_; }
    // Between the last two rises of errorCount; 0 before the second.
    std::uint64_t lastErrorIntervalMs() const { return lastErrorIntervalMs_; }

  private:
    static constexpr int STATES = 10;
    struct Spans {
        std::uint64_t last = 0;
        std::uint64_t longest = 0;
        int ended = 0;
        int begun = 0;
    };
    void Enter(std::uint64_t ms, std::int32_t state);

    bool published_ = false;
    std::uint64_t publishedMs_ = 0;
    std::int32_t state_ = 0;
    std::uint64_t stateSinceMs_ = 0;
    std::uint64_t changeSinceMs_ = 0;
    std::uint64_t errorHeldUntilMs_ = 0;
    bool errorHeldAtLastLook_ = false;
    Spans spans_[STATES];
    std::int32_t cycles_ = 0;
    std::uint64_t cycleSinceMs_ = 0;
    std::uint64_t firstCycleMs_ = 0;
    std::uint64_t longestGapMs_ = 0;
    std::int32_t errorCount_ = 0;
    int errors_ = 0;
    std::uint64_t lastErrorMs_ = 0;
    std::uint64_t lastErrorIntervalMs_ = 0;
};
