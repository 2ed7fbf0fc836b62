// pace.cpp: the plugin's own pace as the host sees it.
#include "rules/pace.h"

#include <algorithm>

namespace {

// Guards each index into spans_, which has ten slots: a plugin can show any state code, and one
// outside 0..9 would land beyond the array. The 10 must stay equal to STATES.
bool Tracked(std::int32_t state) {
    return state >= 0 && state < 10;
}

} // namespace

// Ends the old state's span and begins the new one, both at the look that showed the change. A
// state first seen at 100 ms and replaced at 350 ms gets a span of 250 ms.
void Pace::Enter(std::uint64_t ms, std::int32_t state) {
    if (Tracked(state_)) {
        Spans& spans = spans_[state_];
        spans.last = ms - stateSinceMs_;
        spans.longest = std::max(spans.longest, spans.last);
        ++spans.ended;
    }
    state_ = state;
    stateSinceMs_ = ms;
    if (Tracked(state)) {
        ++spans_[state].begun;
    }
}

// Sets the starting point directly instead of through Enter, which would count the default state_
// of 0 as a span that had ended.
void Pace::Published(std::uint64_t ms, const PluginInterfaceBlock& look) {
    published_ = true;
    publishedMs_ = ms;
    state_ = look.state;
    stateSinceMs_ = ms;
    if (Tracked(state_)) {
        ++spans_[state_].begun;
    }
    changeSinceMs_ = ms;
    cycles_ = look.cycleCount;
    cycleSinceMs_ = ms;
    errorCount_ = look.errorCount;
}

void Pace::Observe(std::uint64_t ms, const PluginInterfaceBlock& look, bool changed,
                   bool errorHeld) {
    if (!published_) {
        return;
    }
    // The time since the last look was spent waiting for the host when it held an error then.
    if (errorHeldAtLastLook_) {
        errorHeldUntilMs_ = ms;
    }
    // Stored only after the test above, which needs the value from the look before.
    errorHeldAtLastLook_ = errorHeld;
    if (changed) {
        // Time under a held error is cut from the gap: with the last change at 100, the error held
        // until 400 and a change at 450, the gap is 50 ms, not 350.
        const std::uint64_t from = std::max(changeSinceMs_, errorHeldUntilMs_);
        if (ms > from) {
            longestGapMs_ = std::max(longestGapMs_, ms - from);
        }
        changeSinceMs_ = ms;
    }
    if (look.state != state_) {
        Enter(ms, look.state);
    }
    if (look.cycleCount > cycles_) {
        if (firstCycleMs_ == 0) {
            // At least 1, because 0 means that the first cycle has not ended.
            firstCycleMs_ = std::max<std::uint64_t>(ms - publishedMs_, 1);
        }
        cycles_ = look.cycleCount;
        cycleSinceMs_ = ms;
    }
    if (look.errorCount > errorCount_) {
        // The first rise has no earlier one to measure from. A rise by several between two looks
        // counts as one error.
        if (errors_ > 0) {
            lastErrorIntervalMs_ = ms - lastErrorMs_;
        }
        errorCount_ = look.errorCount;
        ++errors_;
        lastErrorMs_ = ms;
    }
}

std::uint64_t Pace::LastSpanMs(std::int32_t state) const {
    return Tracked(state) ? spans_[state].last : 0;
}

std::uint64_t Pace::LongestSpanMs(std::int32_t state) const {
    return Tracked(state) ? spans_[state].longest : 0;
}

int Pace::SpansEnded(std::int32_t state) const {
    return Tracked(state) ? spans_[state].ended : 0;
}

int Pace::SpansBegun(std::int32_t state) const {
    return Tracked(state) ? spans_[state].begun : 0;
}
