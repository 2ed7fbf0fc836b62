// pause_check.h: whether each pause lasts what loadLevel asks for, (100 - loadLevel) x 20 ms, the
// level read as the pause begins. A pause is the time from the host's last look at a phase of the
// plugin's cycle to its next write phase, with the pause state (6) between them; where no look saw
// state 6, from the last look at its read phase, and then judged only as too short. A pause that
// the stop cuts short, or whose level the host changed, is not judged; nor is one too long while a
// flag the plugin waits on was up in it. The tolerance grows with what the run shows of the
// machine's timing: the longest time between two of the host's own looks, and how late the machine
// woke the host's own short sleeps while the pause lasted. The plugin's phases are no measure of
// it: their lengths are the plugin's design.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rules/host_wakes.h"

class PauseCheck {
  public:
    // One look: the state the plugin shows, the load level the host holds, whether a flag the
    // plugin waits on (errorPending, labelsChanged) is up, whether the host has asked for the stop.
    // `wakes`: the host's own sleeps so far (above).
    void Observe(std::uint64_t ms, std::int32_t state, std::int32_t loadLevel, bool waitedFlagUp,
                 bool stopRequested, const HostWakes& wakes = {});

    // What the pauses showed: how many were judged, and the one furthest from what its level asked
    // for beyond the tolerance (empty when none was). `unsure`: a pause beyond the tolerance, but
    // not beyond what a machine that woke the host as late as it did meanwhile can add to the pause
    // of a plugin that rests in short sleeps: such a machine cannot tell, a quieter one can.
    struct Finding {
        int judged = 0;
        std::string fault;
        std::int64_t faultMs = -1;
        std::string unsure;
        std::int64_t unsureMs = -1;
    };
    Finding Settled() const;
    int judged() const { return Settled().judged; }
    // The host asked for a pause of some length (a level below 100) after a write phase.
    bool pauseAsked() const { return pauseAsked_; }
    // The plugin showed state 6 at all.
    bool pauseSeen() const { return pauseSeen_; }

    // How far from (100 - level) x 20 ms a pause may be on an idle machine: a little shorter (the
    // plugin's timer), a little longer (the machine's timing and the plugin's own steps around its
    // pause). A loaded machine adds its own slack to the longer side: it cannot shorten a pause.
    static std::uint64_t ShortBy(std::uint64_t expectedMs) { return 60 + expectedMs / 20; }
    static std::uint64_t LongBy(std::uint64_t expectedMs) { return 250 + expectedMs / 10; }
    // The most a machine that wakes a sleeper `lateUs` late on average can add to a pause of
    // `expectedMs`: at each of its wakes, for a plugin that rests in sleeps of 1 ms.
    static std::uint64_t LateBy(std::uint64_t expectedMs, std::uint64_t lateUs) {
        return expectedMs * lateUs / 1000;
    }
    // What the run showed of the machine's timing (above).
    std::uint64_t slackMs() const { return longestLookGapMs_; }

  private:
    // The pause furthest beyond the idle tolerance on one side, of the pauses of one kind.
    struct Worst {
        std::uint64_t excessMs = 0;
        std::string what;
        std::int64_t ms = -1;
    };
    // A pause longer than the idle tolerance, with what the machine's lateness adds to it.
    struct Longer {
        std::uint64_t excessMs; // beyond the idle tolerance
        std::uint64_t lateByMs; // what the machine's lateness can add (LateBy)
        std::string what;
        std::int64_t ms;
    };
    struct Pauses {
        int judged = 0;
        Worst shorter;
        std::vector<Longer> longer;
    };
    void Begin(std::int32_t loadLevel);
    void Judge(std::uint64_t endMs);
    void Timing(std::uint64_t ms);

    std::int32_t state_ = -1;
    bool inPause_ = false;
    bool untouched_ = false;   // no stop, the level unchanged, since the pause began
    bool waited_ = false;      // a flag the plugin waits on was up within the pause
    std::uint64_t fromMs_ = 0; // the last look in a phase of the cycle before the pause
    std::int32_t level_ = 0;   // the level as the pause began
    HostWakes wakes_;          // the host's sleeps as of the last look
    HostWakes wakesBefore_;    // and as the pause began
    std::uint64_t lastCycleMs_ = 0;
    std::uint64_t lastReadMs_ = 0; // the last look at a read phase
    bool readSeen_ = false;
    std::int32_t lastCycleState_ = -1;
    bool unseen_ = false; // no look fell in the pause under way, in state 6
    bool pauseAsked_ = false;
    bool pauseSeen_ = false;
    Pauses seen_;
    Pauses unseenPauses_;
    // The machine's timing, from the host's looks.
    bool looked_ = false;
    std::uint64_t lastMs_ = 0;
    std::uint64_t longestLookGapMs_ = 0;
};
