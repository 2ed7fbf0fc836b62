// trace_check.h: the rules that a trace of the plugin's stores and waits judges exactly, whatever
// the machine's load: at each of its waits, the data each flag announces is what it was when the
// flag rose; each pause is the waits it asked for; after the stop it only finishes the phases under
// way; and it stores into running only as the host allows.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "rules/rule_book.h"
#include "rules/trace_event.h"

extern const char RULE_AFTER_STOP[];

class TraceCheck {
  public:
    // `loadLevel`: the level the host wrote before the plugin's start.
    TraceCheck(RuleBook& rules, bool gui, std::int32_t loadLevel);

    // Each event of the trace, in the order it happened.
    void Event(const TraceEvent& event);
    // The run has ended. `whole`: the trace saw it to the plugin's end; otherwise `why` says what
    // ended it, and the rules are judged on what it saw up to then.
    void Finish(bool whole, const std::string& why = "");

    // The events before the first fault of each of its rules that failed, a line each.
    struct Context {
        std::string rule;
        std::vector<std::string> lines;
    };
    const std::vector<Context>& contexts() const { return contexts_; }

    int waits() const { return waits_; }
    int stores() const { return stores_; }
    // The pauses judged, from the end of a read phase to the next write phase.
    int pausesJudged() const { return pausesJudged_; }

  private:
    struct FlagStore {
        bool seen = false;
        std::uint32_t thread = 0;
        std::uint64_t ms = 0;
        std::uint64_t seq = 0;
        PluginInterfaceBlock block{};
    };
    // What the trace knows of one of the plugin's threads.
    struct Thread {
        std::int32_t state = -1; // the block's state at its last event
        // It has stored into the flags: it takes part in the cycle. The phases the block shows
        // are another thread's until then, and so are not its own waits' (a helper thread's
        // sleeps are no pause).
        bool cycles = false;
        // The flags it waits on (BY_ERROR, BY_LABELS) that it looked at and found set since its
        // last wait: a wait now is a look at the slot, not a pause.
        unsigned polled = 0;
        // Those it looked at and found clear just after the host cleared them: it may have found
        // them set (TraceEvent::readUnsure), and a wait now may be a look at the slot too.
        unsigned polledUnsure = 0;
        // Its read phase has ended and its next write phase has not begun: its waits meanwhile,
        // looks at a held flag apart, are its pause.
        bool afterRead = false;
        std::int64_t pauseUnits = 0;
        int pauseWaits = 0;
        bool pauseUntimed = false;
        bool valueStored = false; // a value step of its own since its read phase ended
        std::int32_t level = 0;   // the host's loadLevel as its read phase ended
        bool levelChanged = false;
        bool cutByStop = false;
        std::string pauseWaitsText;
        // After the host's stop.
        bool stopSeen = false;
        unsigned phasesLeft = 0; // the states (bit per code) whose steps it may still finish
        bool pauseBegun = false;
        bool firstWaitFree = false; // its place at the stop was not known: its next wait may
                                    // have been decided before it
        bool settleAtNext = false;  // and the phase it was about to begin counts as under way
        bool closer = false;        // it wrote running 0 itself, closing its window
    };

    Thread& ThreadOf(std::uint32_t number);
    void Enter(Thread& thread, const TraceEvent& event);
    void JudgePause(const Thread& thread, std::uint32_t number, const TraceEvent& event);
    void CloseBegunPauses(const TraceEvent& event);
    void CheckOrder(const Thread& thread, const TraceEvent& event);
    void CheckAfterStop(Thread& thread, const TraceEvent& event);
    void CheckRunningStore(Thread& thread, const TraceEvent& event);
    void Stop(const TraceEvent& event, std::uint32_t closer);
    void SeeStop(Thread& thread, std::size_t index);
    void Fail(const char* rule, const TraceEvent& event, const std::string& what);
    static unsigned PhasesFrom(std::int32_t state);

    static constexpr std::size_t CONTEXT_EVENTS = 12;

    RuleBook& rules_;
    bool gui_;
    std::uint64_t seq_ = 0;
    bool published_ = false;
    FlagStore last_[5];
    std::vector<Thread> threads_;
    std::int32_t hostLevel_ = 100;
    bool stopped_ = false;
    std::uint64_t stopUnsure_ = 0; // the threads whose place the stop did not know
    bool closeAsked_ = false;
    int waits_ = 0;
    int stores_ = 0;
    int orderChecks_ = 0;
    int pausesJudged_ = 0;
    int pausesLeft_ = 0; // ended, but not judged
    std::deque<TraceEvent> recent_;
    std::vector<Context> contexts_;
};

// One event of the trace as a line: "1203 ms  thread 1  user1ValueChanged rose: user1Value
// "12 writes step 1"".
std::string TraceEventText(const TraceEvent& event);
