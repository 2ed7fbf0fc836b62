// host_wakes.h: how late the machine wakes the host's own short sleeps, the measure of how busy it
// is that the bench's timed bounds allow for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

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

// A machine that wakes the host this late on average, or later, is too busy to hold a plugin to
// the bounds the bench times it by (its initial state within 5 s, its window, its end after the
// stop): the host waits BUSY_EXTRA_MS longer, and what comes in that time is not reached rather
// than a fault (nor a pass: a plugin could make the machine busy itself).
constexpr std::uint64_t BUSY_LATE_US = 2000;
constexpr std::uint64_t BUSY_EXTRA_MS = 15000;
constexpr std::uint64_t START_BOUND_MS = 5000;

// The longest the host waits for what a bound of `boundMs` times, on a machine this late.
constexpr std::uint64_t BoundWaitMs(std::uint64_t boundMs, std::uint64_t lateUs) {
    return lateUs >= BUSY_LATE_US ? boundMs + BUSY_EXTRA_MS : boundMs;
}

// What a wait stretched so adds to the bench's words about it: ", allowed 15 s more on a machine
// that woke the host's own sleeps of 1 ms 3.2 ms late on average meanwhile".
std::string BusyWaitText(std::uint64_t lateUs);

// The processor time the plugin's processes have used so far (user and kernel); `known`: the
// system told it.
struct CpuUse {
    std::uint64_t pluginUs = 0;
    bool known = false;
};

// The longer wait of a busy machine is for a plugin whose own waits it lengthens. One whose own
// processes kept half a core or more busy all the while (`pluginUs` of processor time in
// `windowMs`) was not held up waiting: it is late by its own doing, and gets no more time.
bool OwnDoing(std::uint64_t pluginUs, std::uint64_t windowMs);

// What a bound left unstretched for that adds to the bench's words about it: ", late by its own
// doing: its processes used 61.2 s of processor time in those 6.7 s, half a core's worth or
// more, on a machine that woke the host's own sleeps of 1 ms 4.5 ms late on average meanwhile:
// no more time for a load of its own".
std::string OwnDoingText(std::uint64_t pluginUs, std::uint64_t windowMs, std::uint64_t lateUs);

// A time bound that a machine too busy to hold a plugin to it stretches (BoundWaitMs): how late
// the host woke is taken once, the moment the bound itself passes, from its sleeps since Begin.
// Given the plugin's processor time, it is not stretched where the plugin's own processes kept
// the processor busy (OwnDoing).
class BusyBound {
  public:
    void Begin(const HostWakes& now, const CpuUse& use = {}) {
        from_ = now;
        useFrom_ = use;
    }
    // Whether `ms` since Begin is past the wait for a bound of `boundMs`; `now`: the host's sleeps
    // so far; `use`, read only as the bound passes on a busy machine: the plugin's processor time
    // so far, to go with Begin's.
    bool Passed(std::uint64_t ms, std::uint64_t boundMs, const HostWakes& now,
                const std::function<CpuUse()>& use = {});
    // How long the host waits: the bound, or once a busy machine stretched it, longer.
    std::uint64_t WaitMs(std::uint64_t boundMs) const {
        return stretched() ? BoundWaitMs(boundMs, lateUs_) : boundMs;
    }
    bool stretched() const { return settled_ && lateUs_ >= BUSY_LATE_US && !ownDoing_; }
    // The machine was busy as the bound passed, and by the plugin's own doing.
    bool ownDoing() const { return ownDoing_; }
    // What a stretched wait, or one the plugin's own load kept from being stretched, adds to the
    // bench's words about it (BusyWaitText, OwnDoingText); empty otherwise.
    std::string Text() const;

  private:
    HostWakes from_;
    CpuUse useFrom_;
    std::uint64_t lateUs_ = 0;
    bool settled_ = false;
    bool ownDoing_ = false;
    std::uint64_t pluginUs_ = 0;
    std::uint64_t windowMs_ = 0;
};
