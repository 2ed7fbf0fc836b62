// host_wakes.h: how late the machine wakes the host's own short sleeps, the measure of how busy it
// is that the bench's timed bounds allow for.
#pragma once

#include <cstdint>

// The host's own sleeps of 1 ms so far, and how late they woke in all. A busy machine wakes every
// sleeping program late, by about as much: a plugin that rests in many short sleeps is late by that
// at each of them.
struct HostWakes {
    std::uint64_t count = 0;
    std::uint64_t lateUs = 0;
};

// How late the sleeps between two tallies woke on average, with whether there were enough of them
// to tell; when there were not (the host's quick looks keep it awake), the mean of all until `now`.
struct MeanLateness {
    std::uint64_t lateUs;
    bool meanwhile;
};
MeanLateness LatenessBetween(const HostWakes& before, const HostWakes& now);

// A machine that wakes the host this late on average, or later, is too busy to hold a plugin to the
// start bound (its initial state within 5 s): the host waits on, up to BUSY_START_BOUND_MS, and a
// start past the bound is not reached rather than a fault (nor a pass: a plugin could make the
// machine busy itself).
constexpr std::uint64_t BUSY_LATE_US = 2000;
constexpr std::uint64_t START_BOUND_MS = 5000;
constexpr std::uint64_t BUSY_START_BOUND_MS = 20000;

// The longest the host waits for a plugin's initial state on a machine this late.
constexpr std::uint64_t StartWaitMs(std::uint64_t lateUs) {
    return lateUs >= BUSY_LATE_US ? BUSY_START_BOUND_MS : START_BOUND_MS;
}
