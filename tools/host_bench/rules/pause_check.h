// pause_check.h: whether each pause lasts what loadLevel asks for, (100 - loadLevel) x 20 ms, the
// level read as the pause begins. A pause is the time from the host's last look at a phase of the
// plugin's cycle to its next write phase, with the pause state (6) between them. A pause that the
// stop cuts short, or whose level the host changed, is not judged; nor is one too long while a flag
// the plugin waits on was up in it.
#pragma once

#include <cstdint>
#include <string>

class PauseCheck {
  public:
    // One look: the state the plugin shows, the load level the host holds, whether a flag the
    // plugin waits on (errorPending, labelsChanged) is up, whether the host has asked for the stop.
    void Observe(std::uint64_t ms, std::int32_t state, std::int32_t loadLevel, bool waitedFlagUp,
                 bool stopRequested);

    // What the pauses showed: how many were judged, and the one furthest from what its level asked
    // for beyond the tolerance (empty when none was).
    struct Finding {
        int judged = 0;
        std::uint64_t worst = 0;
        std::string fault;
        std::int64_t faultMs = -1;
    };
    const Finding& Settled() const;
    int judged() const { return Settled().judged; }
    // The host asked for a pause of some length (a level below 100) after a write phase.
    bool pauseAsked() const { return pauseAsked_; }
    // The plugin showed state 6 at all.
    bool pauseSeen() const { return pauseSeen_; }
    const std::string& fault() const { return Settled().fault; }
    std::int64_t faultMs() const { return Settled().faultMs; }

    // How far from (100 - level) x 20 ms a pause may be: a little shorter (the looks that time it),
    // a little longer (the machine's timing and the plugin's own steps around its pause).
    static std::uint64_t ShortBy(std::uint64_t expectedMs) { return 60 + expectedMs / 20; }
    static std::uint64_t LongBy(std::uint64_t expectedMs) { return 250 + expectedMs / 10; }

  private:
    void Begin(std::int32_t loadLevel);
    void Judge(std::uint64_t endMs);

    std::int32_t state_ = -1;
    bool inPause_ = false;
    bool untouched_ = false;   // no stop, the level unchanged, since the pause began
    bool waited_ = false;      // a flag the plugin waits on was up within the pause
    std::uint64_t fromMs_ = 0; // the last look in a phase of the cycle before the pause
    std::int32_t level_ = 0;   // the level as the pause began
    std::uint64_t lastCycleMs_ = 0;
    std::int32_t lastCycleState_ = -1;
    bool unseen_ = false; // no look fell in the pause under way
    bool pauseAsked_ = false;
    bool pauseSeen_ = false;
    Finding finding_;
    Finding unseenFinding_;
    mutable Finding settled_;
};
