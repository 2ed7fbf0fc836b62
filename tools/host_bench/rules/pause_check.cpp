// pause_check.cpp: whether each pause lasts what loadLevel asks for.
#include "rules/pause_check.h"

#include <algorithm>
#include <cstdio>

#include "interface_block.h"
#include "test_cycle.h"

namespace {

bool InCycle(std::int32_t state) {
    return state == STATE_WRITING || state == STATE_READING || state == STATE_VERIFYING;
}

} // namespace

void PauseCheck::Observe(std::uint64_t ms, std::int32_t state, std::int32_t loadLevel,
                         bool waitedFlagUp, bool stopRequested) {
    const bool fromCycle = InCycle(lastCycleState_);
    if (!inPause_ && fromCycle && state == STATE_SLEEPING) {
        // The pause began after the last look in the phase before it.
        Begin(loadLevel);
        pauseSeen_ = true;
    } else if (!inPause_ && state == STATE_WRITING && state_ != STATE_WRITING &&
               (lastCycleState_ == STATE_READING || lastCycleState_ == STATE_VERIFYING)) {
        // From the cycle's end straight to the next write phase: a pause too short for any look to
        // fall in it. It is judged once the plugin has shown its pause state at some time in the
        // run (else it may have no pause phase at all), or where none was asked for.
        Begin(loadLevel);
        unseen_ = true;
    } else if (inPause_) {
        // A flag up within the pause may have kept the plugin waiting: the pause is then not
        // judged too long. One up at its first look came before it.
        waited_ = waited_ || waitedFlagUp;
    }
    if (inPause_) {
        untouched_ = untouched_ && !stopRequested && loadLevel == level_;
        if (state == STATE_WRITING) {
            Judge(ms);
            inPause_ = false;
        } else if (state != STATE_SLEEPING) {
            // Ended otherwise (the stop's state): not a pause between two phases.
            inPause_ = false;
        }
    }
    if (InCycle(state)) {
        lastCycleMs_ = ms;
        lastCycleState_ = state;
    }
    if (state == STATE_WRITING && loadLevel >= 0 && loadLevel < PAUSE_BASE) {
        pauseAsked_ = true;
    }
    state_ = state;
}

void PauseCheck::Begin(std::int32_t loadLevel) {
    inPause_ = true;
    unseen_ = false;
    untouched_ = true;
    waited_ = false;
    fromMs_ = lastCycleMs_;
    level_ = loadLevel;
}

void PauseCheck::Judge(std::uint64_t endMs) {
    // A level outside 0..100 is not one the host writes: what the plugin makes of it is its own.
    if (!untouched_ || level_ < 0 || level_ > PAUSE_BASE) {
        return;
    }
    const std::uint64_t expected = CyclePauseMs(level_);
    const std::uint64_t lasted = endMs - fromMs_;
    std::uint64_t off = 0;
    if (lasted + ShortBy(expected) < expected) {
        off = expected - lasted;
    } else if (lasted > expected + LongBy(expected)) {
        if (waited_) {
            return; // the host's hold, not the plugin's pause
        }
        off = lasted - expected;
    }
    Finding& finding = unseen_ && level_ != PAUSE_BASE ? unseenFinding_ : finding_;
    ++finding.judged;
    if (off > finding.worst) {
        finding.worst = off;
        char what[200];
        std::snprintf(what, sizeof what,
                      "a pause (state 6) lasted %llu ms at loadLevel %d, which asks for %llu ms",
                      static_cast<unsigned long long>(lasted), static_cast<int>(level_),
                      static_cast<unsigned long long>(expected));
        finding.fault = what;
        finding.faultMs = static_cast<std::int64_t>(fromMs_);
    }
}

const PauseCheck::Finding& PauseCheck::Settled() const {
    // The pauses no look fell in count once the plugin has shown that it has a pause state.
    settled_ = finding_;
    if (pauseSeen_) {
        settled_.judged += unseenFinding_.judged;
        if (unseenFinding_.worst > settled_.worst) {
            settled_.worst = unseenFinding_.worst;
            settled_.fault = unseenFinding_.fault;
            settled_.faultMs = unseenFinding_.faultMs;
        }
    }
    return settled_;
}
