// host_wakes.cpp: the host's lateness between two tallies of its sleeps.
#include "rules/host_wakes.h"

#include <cstdio>

namespace {

// The fewest sleeps of the host that tell how late the machine wakes it.
constexpr std::uint64_t MIN_WAKES = 10;

} // namespace

MeanLateness LatenessBetween(const HostWakes& before, const HostWakes& now) {
    HostWakes within = {now.count - before.count, now.lateUs - before.lateUs};
    const bool meanwhile = within.count >= MIN_WAKES;
    if (!meanwhile) {
        within = now;
    }
    return {within.count == 0 ? 0 : within.lateUs / within.count, meanwhile};
}

bool BusyBound::Passed(std::uint64_t ms, std::uint64_t boundMs, const HostWakes& now) {
    if (ms <= boundMs) {
        return false;
    }
    if (!settled_) {
        lateUs_ = LatenessBetween(from_, now).lateUs;
        settled_ = true;
    }
    return ms > BoundWaitMs(boundMs, lateUs_);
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
