// run_loop.cpp: one reader for many runs.
#include "host/run_loop.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>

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
    std::vector<Phase> phases(runs.size(), Phase::Waiting);
    std::size_t running = 0, done = 0;
    bool firstRound = true;
    while (done < runs.size()) {
        // Start what may start now, in the suite's order.
        for (std::size_t i = 0; i < runs.size() && running < std::max<std::size_t>(jobs, 1); ++i) {
            if (phases[i] != Phase::Waiting || KeyBusy(runs, phases, runs[i]->exclusiveKey())) {
                continue;
            }
            std::string error;
            if (runs[i]->Start(&error)) {
                phases[i] = Phase::Running;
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
        if (firstRound) {
            HangHereIfAskedTo();
            firstRound = false;
        }
        if (done < runs.size()) {
            Sleep(1);
        }
    }
}

bool RunOne(SteppedRun& run, std::string* benchError) {
    bool started = true;
    RunAll({&run}, 1, [&](const RunEnded& end) {
        started = end.started;
        *benchError = end.benchError;
    });
    return started;
}
