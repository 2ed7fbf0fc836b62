// run_loop.h: one reader for many runs: every unfinished run stepped in turn, as often as the
// machine allows without spinning a core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/stepped_run.h"
#include "rules/host_wakes.h"

// How a run of the loop went: started and ended, or not started at all (the bench's failure).
struct RunEnded {
    std::size_t index;
    bool started;
    std::string benchError;
    std::size_t stillRunning; // the runs under way after this one ended
    // Called again for a run that had ended: its result changed after its end (SteppedRun::
    // AfterItsEnd).
    bool changedAfterEnd = false;
};

// Starts the runs in their order, at most `jobs` at once (and never two with the same exclusive
// key), steps every started run in turn until it ends, and calls `ended` for each as it ends or
// fails to start. A run that has ended is given AfterItsEnd() every few milliseconds until the
// last run has ended; `ended` is called again for it when that changed its result. Between rounds
// the loop sleeps about a millisecond, the system timer set to 1 ms; while runs want quick looks,
// it spends that millisecond giving them quick looks instead, as long as its time spent so stays
// within QUICK_LOOK_SHARE of the time it has run (with QUICK_LOOK_ALLOWANCE_MS ahead of it, for the
// plugins' starts).
void RunAll(const std::vector<SteppedRun*>& runs, std::size_t jobs,
            const std::function<void(const RunEnded&)>& ended);

constexpr double QUICK_LOOK_SHARE = 0.15;
constexpr std::uint64_t QUICK_LOOK_ALLOWANCE_MS = 1500;
// Quick looks at a block that has just changed, before the others' turn again.
constexpr int QUICK_LOOK_FOCUS = 2000;

// The wall time the loop has spent on quick looks since the bench started.
std::uint64_t QuickLookMs();

// The loop's sleeps of 1 ms since the bench started, and how late they woke in all: how busy the
// machine is, as a plugin's own sleeps meet it.
HostWakes LoopWakes();

// The same for one run alone.
bool RunOne(SteppedRun& run, std::string* benchError);
