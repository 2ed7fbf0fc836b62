// pause_check.cpp: whether each pause lasts what loadLevel asks for.
#include "rules/pause_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "interface_block.h"
#include "test_cycle.h"

namespace {

bool InCycle(std::int32_t state) {
    return state == STATE_WRITING || state == STATE_READING || state == STATE_VERIFYING;
}

} // namespace

void PauseCheck::Observe(std::uint64_t ms, std::int32_t state, std::int32_t loadLevel,
                         bool waitedFlagUp, bool stopRequested, const HostWakes& wakes) {
    Timing(ms);
    wakes_ = wakes;
    const bool fromCycle = InCycle(lastCycleState_);
    if (!inPause_ && fromCycle && state == STATE_SLEEPING) {
        // The pause began after the last look in the phase before it.
        Begin(loadLevel);
        pauseSeen_ = true;
    } else if (!inPause_ && state == STATE_WRITING && state_ != STATE_WRITING &&
               (lastCycleState_ == STATE_READING || lastCycleState_ == STATE_VERIFYING)) {
        // From the cycle's end straight to the next write phase: a pause too short for any look to
        // fall in it, or one the plugin spends in another state. Whatever state it pauses in, the
        // end of its cycle lies between its read phase and its next write phase: such a pause is
        // timed from the last look at the read phase, and judged only as too short.
        Begin(loadLevel);
        unseen_ = true;
        if (readSeen_) {
            fromMs_ = lastReadMs_;
        }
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
    if (state == STATE_READING) {
        lastReadMs_ = ms;
        readSeen_ = true;
    }
    if (state == STATE_WRITING && loadLevel >= 0 && loadLevel < PAUSE_BASE) {
        pauseAsked_ = true;
    }
    state_ = state;
    lastMs_ = ms;
}

// The machine's timing as the host's own looks show it: the longest time between two of them. A
// machine that keeps the host from looking for that long keeps the plugin from waking on time too.
void PauseCheck::Timing(std::uint64_t ms) {
    if (looked_) {
        longestLookGapMs_ = std::max(longestLookGapMs_, ms - lastMs_);
    }
    looked_ = true;
}

void PauseCheck::Begin(std::int32_t loadLevel) {
    inPause_ = true;
    unseen_ = false;
    untouched_ = true;
    waited_ = false;
    fromMs_ = lastCycleMs_;
    level_ = loadLevel;
    wakesBefore_ = wakes_;
}

void PauseCheck::Judge(std::uint64_t endMs) {
    // A level outside 0..100 is not one the host writes: what the plugin makes of it is its own.
    if (!untouched_ || level_ < 0 || level_ > PAUSE_BASE) {
        return;
    }
    const std::uint64_t expected = CyclePauseMs(level_);
    const std::uint64_t lasted = endMs - fromMs_;
    if (lasted > expected && waited_) {
        return; // perhaps the host's hold, not the plugin's pause
    }
    Pauses& pauses = unseen_ ? unseenPauses_ : seen_;
    ++pauses.judged;
    char what[320];
    std::snprintf(what, sizeof what,
                  "a pause (state 6) lasted %llu ms at loadLevel %d, which asks for %llu ms",
                  static_cast<unsigned long long>(lasted), static_cast<int>(level_),
                  static_cast<unsigned long long>(expected));
    if (lasted <= expected) {
        const std::uint64_t off = expected - lasted;
        const std::uint64_t base = ShortBy(expected);
        if (off > base && off - base > pauses.shorter.excessMs) {
            pauses.shorter = {off - base, what, static_cast<std::int64_t>(fromMs_)};
        }
        return;
    }
    const std::uint64_t off = lasted - expected;
    if (unseen_ || off <= LongBy(expected)) {
        return;
    }
    // How late the machine woke the host's own sleeps meanwhile, on average.
    const MeanLateness late = LatenessBetween(wakesBefore_, wakes_);
    const std::uint64_t lateUs = late.lateUs;
    if (lateUs >= 100) {
        const std::size_t length = std::strlen(what);
        std::snprintf(what + length, sizeof what - length,
                      "; the host's own sleeps of 1 ms woke %.1f ms late on average %s",
                      static_cast<double>(lateUs) / 1000,
                      late.meanwhile ? "meanwhile" : "in the run");
    }
    pauses.longer.push_back({off - LongBy(expected), LateBy(expected, lateUs), what,
                             static_cast<std::int64_t>(fromMs_)});
}

PauseCheck::Finding PauseCheck::Settled() const {
    // Judged against the machine's timing over the whole run. A pause is timed from the last look
    // before it to the first after it, so a slow machine only makes it longer: a short one gets no
    // slack.
    // A long one gets twice the longest wait between two looks. One that the machine's lateness
    // could have made that long is unsure: never a pass, for a plugin could make the machine late.
    Finding finding;
    finding.judged = seen_.judged + unseenPauses_.judged;
    const std::uint64_t slack = 2 * slackMs();
    std::uint64_t beyond = 0, unsureBeyond = 0;
    for (const Pauses* pauses : {&seen_, &unseenPauses_}) {
        if (pauses->shorter.excessMs > beyond) {
            beyond = pauses->shorter.excessMs;
            finding.fault = pauses->shorter.what;
            finding.faultMs = pauses->shorter.ms;
        }
        for (const Longer& longer : pauses->longer) {
            if (longer.excessMs <= slack) {
                continue;
            }
            if (longer.excessMs > slack + longer.lateByMs) {
                if (longer.excessMs - slack > beyond) {
                    beyond = longer.excessMs - slack;
                    finding.fault = longer.what;
                    finding.faultMs = longer.ms;
                }
            } else if (longer.excessMs - slack > unsureBeyond) {
                unsureBeyond = longer.excessMs - slack;
                finding.unsure = longer.what;
                finding.unsureMs = longer.ms;
            }
        }
    }
    return finding;
}
