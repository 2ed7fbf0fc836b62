// host_wakes.cpp: the host's lateness between two tallies of its sleeps.
#include "rules/host_wakes.h"

#include <cstdio>

namespace {

// The fewest sleeps of the host that tell how late the machine wakes it.
constexpr std::uint64_t MIN_WAKES = 10;

} // namespace

MeanLateness LatenessBetween(const HostWakes& before, const HostWakes& now) {
    // Both tallies are running totals, so before must be the earlier one: the unsigned subtraction
    // would wrap otherwise.
    HostWakes within = {now.count - before.count, now.lateUs - before.lateUs};
    const bool meanwhile = within.count >= MIN_WAKES;
    if (!meanwhile) {
        within = now;
    }
    // Without any sleeps the mean is 0, which counts as a machine that is not busy.
    return {within.count == 0 ? 0 : within.lateUs / within.count, meanwhile};
}

bool OwnDoing(std::uint64_t pluginUs, std::uint64_t windowMs) {
    // Both sides are in half microseconds of a core: a window of 6700 ms is reached at 3.35 s of
    // processor time, summed over the processes.
    return pluginUs * 2 >= windowMs * 1000;
}

std::string OwnDoingText(std::uint64_t pluginUs, std::uint64_t windowMs, std::uint64_t lateUs) {
    char text[320];
    std::snprintf(text, sizeof text,
                  ", late by its own doing: its processes used %.1f s of processor time in those "
                  "%.1f s, half a core's worth or more, on a machine that woke the host's own "
                  "sleeps of 1 ms %.1f ms late on average meanwhile: no more time for a load of "
                  "its own",
                  static_cast<double>(pluginUs) / 1e6, static_cast<double>(windowMs) / 1000,
                  static_cast<double>(lateUs) / 1000);
    return text;
}

bool BusyBound::Passed(std::uint64_t ms, std::uint64_t boundMs, const HostWakes& now,
                       const std::function<CpuUse()>& use) {
    if (ms <= boundMs) {
        return false;
    }
    // Settled at the first call past the bound and kept, so later sleeps cannot move the deadline.
    // Begin does not reset this.
    if (!settled_) {
        lateUs_ = LatenessBetween(from_, now).lateUs;
        settled_ = true;
        // Without both processor readings ownDoing_ stays false, and a busy machine stretches the
        // wait.
        if (lateUs_ >= BUSY_LATE_US && useFrom_.known && use) {
            const CpuUse used = use();
            if (used.known) {
                windowMs_ = ms;
                // A total below Begin's counts as 0 rather than wrapping to a huge use.
                pluginUs_ =
                    used.pluginUs > useFrom_.pluginUs ? used.pluginUs - useFrom_.pluginUs : 0;
                ownDoing_ = OwnDoing(pluginUs_, ms);
            }
        }
    }
    // With a bound of 5000 ms and wakes 3200 us late, 5001 ms has not passed, 20001 ms has.
    return ms > WaitMs(boundMs);
}

std::string BusyBound::Text() const {
    if (ownDoing_) {
        return OwnDoingText(pluginUs_, windowMs_, lateUs_);
    }
    return stretched() ? BusyWaitText(lateUs_) : "";
}

std::string BusyWaitText(std::uint64_t lateUs) {
    char text[160];
    std::snprintf(
        text, sizeof text,
        ", allowed %llu s more on a machine that woke the host's own sleeps of 1 ms %.1f ms "
        "late on average meanwhile",
        static_cast<unsigned long long>(BUSY_EXTRA_MS / 1000), static_cast<double>(lateUs) / 1000);
    return text;
}
