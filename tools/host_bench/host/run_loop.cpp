// run_loop.cpp: one reader for many runs.
#include "host/run_loop.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "host/run_status.h"
#include "host/watchdog.h"

namespace {

// Asks for a 1 ms system timer for as long as it lives, so that a sleep of 1 ms is one.
class FineTimer {
  public:
    FineTimer() { timeBeginPeriod(1); }
    ~FineTimer() { timeEndPeriod(1); }
    FineTimer(const FineTimer&) = delete;
    FineTimer& operator=(const FineTimer&) = delete;
};

enum class Phase { Waiting, Running, Done };

// How often a run that has ended is given AfterItsEnd() while the others go on.
constexpr std::uint64_t AFTER_END_EVERY_MS = 5;

std::uint64_t quickLookUs = 0;
HostWakes loopWakes;

// A hook for the tests: the bench as a machine busy with other programs wakes it, each of its
// sleeps of 1 ms HOST_BENCH_TEST_WAKE_LATE_MS milliseconds late (at most a second).
DWORD WakeLateMs() {
    static const DWORD late = [] {
        const char* hook = std::getenv("HOST_BENCH_TEST_WAKE_LATE_MS");
        const unsigned long ms = hook != nullptr ? std::strtoul(hook, nullptr, 10) : 0;
        return static_cast<DWORD>(ms < 1000 ? ms : 1000);
    }();
    return late;
}

// A sleep of 1 ms, timed.
void SleepOneMs() {
    const auto from = std::chrono::steady_clock::now();
    Sleep(1 + WakeLateMs());
    const auto slept = std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now() - from)
                           .count();
    ++loopWakes.count;
    loopWakes.lateUs += slept > 1000 ? static_cast<std::uint64_t>(slept - 1000) : 0;
}

// The lowest priority of quick looks the budget allows now: every wish while the loop is well
// within its share, only the rarer moments when it is near the end of it, none past it.
int LowestQuickLookGranted(std::uint64_t startedMs, std::uint64_t nowMs) {
    const double allowed =
        QUICK_LOOK_SHARE * static_cast<double>(nowMs - startedMs) + QUICK_LOOK_ALLOWANCE_MS;
    const double spent = static_cast<double>(quickLookUs) / 1000;
    if (spent > allowed) {
        return 4;
    }
    return spent > allowed - 200 ? 2 : 1;
}

// About a millisecond of quick looks for the runs that want them; false when none wanted any.
bool QuickLooks(const std::vector<SteppedRun*>& runs, const std::vector<Phase>& phases,
                std::uint64_t startedMs) {
    const std::uint64_t now = BenchNowMs();
    const int lowest = LowestQuickLookGranted(startedMs, now);
    std::vector<SteppedRun*> wanting;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (phases[i] == Phase::Running && runs[i]->QuickLooksWanted(now) >= lowest) {
            wanting.push_back(runs[i]);
        }
    }
    if (wanting.empty()) {
        return false;
    }
    const auto from = std::chrono::steady_clock::now();
    const auto until = from + std::chrono::milliseconds(1);
    auto at = from;
    while (at < until) {
        // The clock costs more than a quick look under some systems: read it now and then.
        for (int round = 0; round < 64; ++round) {
            for (SteppedRun* run : wanting) {
                // A plugin that has just written is likely to write again within microseconds
                // (the flags of its start one after the other, an error after its verify step):
                // its block alone is looked at for a moment.
                if (run->QuickLook()) {
                    for (int again = 0; again < QUICK_LOOK_FOCUS; ++again) {
                        run->QuickLook();
                    }
                }
            }
        }
        at = std::chrono::steady_clock::now();
    }
    for (SteppedRun* run : wanting) {
        run->QuickLooksDone();
    }
    quickLookUs += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(at - from).count());
    return true;
}

bool KeyBusy(const std::vector<SteppedRun*>& runs, const std::vector<Phase>& phases,
             const std::string& key) {
    if (key.empty()) {
        return false;
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (phases[i] == Phase::Running && runs[i]->exclusiveKey() == key) {
            return true;
        }
    }
    return false;
}

} // namespace

void RunAll(const std::vector<SteppedRun*>& runs, std::size_t jobs,
            const std::function<void(const RunEnded&)>& ended) {
    const FineTimer timer;
    const std::uint64_t startedMs = BenchNowMs();
    std::vector<Phase> phases(runs.size(), Phase::Waiting);
    std::size_t running = 0, done = 0;
    std::vector<bool> started(runs.size(), false);
    std::uint64_t afterEndMs = 0;
    bool firstRound = true;
    while (done < runs.size()) {
        // Start what may start now, in the suite's order. A plugin's run makes its program
        // suspended and lets it run from a step (one plugin at a time, host/start_gate.h), so
        // none publishes while the loop is making the next one's process.
        for (std::size_t i = 0; i < runs.size() && running < std::max<std::size_t>(jobs, 1); ++i) {
            if (phases[i] != Phase::Waiting || KeyBusy(runs, phases, runs[i]->exclusiveKey())) {
                continue;
            }
            std::string error;
            if (runs[i]->Start(&error)) {
                phases[i] = Phase::Running;
                started[i] = true;
                ++running;
            } else {
                phases[i] = Phase::Done;
                ++done;
                ended({i, false, error, running});
            }
        }
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (phases[i] == Phase::Running && runs[i]->Step()) {
                phases[i] = Phase::Done;
                --running;
                ++done;
                ended({i, true, "", running});
            }
        }
        if (done < runs.size() && BenchNowMs() - afterEndMs >= AFTER_END_EVERY_MS) {
            afterEndMs = BenchNowMs();
            for (std::size_t i = 0; i < runs.size(); ++i) {
                if (phases[i] == Phase::Done && started[i] && runs[i]->AfterItsEnd()) {
                    ended({i, true, "", running, true});
                }
            }
        }
        if (firstRound) {
            HangHereIfAskedTo();
            firstRound = false;
        }
        if (done < runs.size() && !QuickLooks(runs, phases, startedMs)) {
            SleepOneMs();
        }
    }
}

std::uint64_t QuickLookMs() {
    return quickLookUs / 1000;
}

HostWakes LoopWakes() {
    return loopWakes;
}

bool RunOne(SteppedRun& run, std::string* benchError) {
    bool started = true;
    RunAll({&run}, 1, [&](const RunEnded& end) {
        started = end.started;
        *benchError = end.benchError;
    });
    return started;
}
