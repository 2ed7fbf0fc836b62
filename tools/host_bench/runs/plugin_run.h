// plugin_run.h: the host's side of one run of a plugin: its block, the program under test, the
// plan, the acknowledgers, the conformance check and the recorders, stepped one look at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/host_region.h"
#include "host/program_under_test.h"
#include "host/run_recorders.h"
#include "host/run_status.h"
#include "host/stepped_run.h"
#include "host/tracer.h"
#include "interface_block.h"
#include "rules/conformance.h"
#include "rules/pace.h"
#include "rules/rule_book.h"
#include "rules/trace_check.h"
#include "runs/ack_policy.h"

class LiveView;
class PlotRecorder;
class TraceWriter;

// The plugin published its initial state in time and kept its block changing while it ran.
extern const char RULE_BOUNDS[];
// The run came to the moment its scenario waits for; not reached when the plugin did not show it.
extern const char RULE_MOMENT[];
// Once the plugin has ended by itself, nothing it started still runs and nothing writes its block.
extern const char RULE_LEFT_BEHIND[];

// Among a plan's tokens, the one that stands for the block's name.
constexpr char BLOCK_TOKEN[] = "{block}";

// How the host takes a flag from a cycle on (the last step whose cycle has been reached holds).
struct AckStep {
    std::int32_t fromCycle;
    AckPolicy policy;
};

// What a scenario's director sees at a look, and what it may ask of the host at that moment.
struct RunContext {
    RunContext(const PluginInterfaceBlock& look, const Pace& pace, const ConformanceCheck& check,
               ProgramUnderTest& program)
        : look(look), pace(pace), check(check), program(program) {}

    std::uint64_t ms = 0;
    const PluginInterfaceBlock& look;
    const Pace& pace;
    const ConformanceCheck& check;
    ProgramUnderTest& program;
    bool errorHeld = false; // errorPending is set and the host has not taken it
    // The plugin is traced: the host can place its stop on the plugin's own events.
    bool traced = false;
    // Under the trace, the waits of the last phase of each state code that ended (0 until one
    // has).
    const int* phaseWaits = nullptr;
    // Under the trace, when a thread of the plugin's first waited after finding labelsChanged
    // set, since it last rose (0: none has).
    std::uint64_t labelsWaitMs = 0;
    // Called by the director just before it closes the window itself, so that the host's close
    // comes before what the plugin does at it.
    std::function<void()> closeAsked;

    // Set by the director:
    bool stopNow = false;   // the moment has come: the host stops the plugin
    bool closing = false;   // the director closed the window itself (Exit, the close box)
    std::string notReached; // the moment cannot come, and why; the host stops the plugin
    std::optional<std::int32_t> running;   // the host writes this non-zero running now
    std::optional<std::int32_t> loadLevel; // the host writes this load level now
    // The host holds errorPending, or labelsChanged, from now on (true) or takes it again (false),
    // whatever the plan's policy says.
    std::optional<bool> holdErrors;
    std::optional<bool> holdLabels;
    // The plugin waits on what the director holds (true), or no longer (false): meanwhile its cycle
    // is not timed, and from then on it is timed afresh.
    std::optional<bool> waitsOnHold;
    std::string event; // what the director did (a button pressed), for the trace and timeline
    // The stop, written at the plugin's event of this kind rather than now (under the trace).
    std::optional<StopPlacement> placeStop;
};

struct RunOutcome {
    PluginInterfaceBlock last{};
    int errorsTaken = 0;
    int errorsSeen = 0;
    int cycleRises = 0;
    std::uint64_t firstCycleMs = 0;
    std::uint64_t lastCycleMs = 0;
    bool stopped = false;
    std::uint64_t stopMs = 0;
    std::uint64_t endMs = 0;
    bool ended = false;
    std::uint32_t exitCode = 0;
    std::string killedWhy;
    std::string commandLine;
    std::vector<ErrorRise> errorRises;
    ProgramOutput output; // what the plugin wrote to its standard output and error
    // How the run was traced: empty when it was, else why not, or why the trace ended early.
    std::string untraced;
    bool traced = false;
    std::uint64_t traceEvents = 0;
    // The trace before the first fault of each rule the trace judged that failed.
    std::vector<TraceCheck::Context> traceContexts;
    // The fields it changed faster than any host reads them (record/field_rates.h).
    std::vector<FastField> fastChanges;
};

struct PluginPlan {
    std::string name = "run"; // how the watchdog and the messages name the run
    std::string program;
    std::vector<std::string> tokens{BLOCK_TOKEN};
    std::string blockName; // the block's name; empty: a fresh one
    bool gui = false;
    // Run under the tracer, where the system lets it: every store to the flags and every wait of
    // the plugin seen as it happens.
    bool trace = false;
    std::int32_t running = 1; // the non-zero value the host writes at the start
    std::int32_t loadLevel = 100;
    std::vector<AckStep> errors{{0, {}}};
    std::vector<AckStep> labels{{0, {}}};
    int stopAfterCycles = 0;     // 0: not by cycles
    double stopAfterSeconds = 0; // 0: not by time
    // The scenario's director, called at every look from the initial state to the stop.
    std::function<void(RunContext&)> director;
    std::string moment;          // what the director waits for; empty: no moment of its own
    double exitBoundSeconds = 0; // 0: from the plugin's own pace
    // The host holds labelsChanged from the start, until the director takes it (holdLabels).
    bool holdLabelsAtStart = false;
    // The stop placed on the plugin's events from its start (under the trace); the run's moment.
    std::optional<StopPlacement> placeAtStart;
    bool keepErrorRises = false;
    // Called when the run has ended, before the timeline marks the first fault: a scenario's own
    // rules, judged from the outcome and the plugin's pace.
    std::function<void(const RunOutcome&, const Pace&)> judge;
    // Makes the plan afresh, its director's state new, for a run that has to begin again;
    // without it the plan is copied.
    std::function<PluginPlan()> remake;
};

// One run of a plugin, stepped by the bench's loop.
class PluginRun : public SteppedRun {
  public:
    // `plot`, `trace` and `view` may be null.
    PluginRun(PluginPlan plan, RuleBook& rules, PlotRecorder* plot, TraceWriter* trace,
              LiveView* view);
    ~PluginRun() override;

    bool Start(std::string* benchError) override;
    bool Step() override;
    int QuickLooksWanted(std::uint64_t benchMs) const override;
    bool QuickLook() override;
    void QuickLooksDone() override;
    bool AfterItsEnd() override;

    const RunOutcome& outcome() const { return again_ ? again_->outcome() : outcome_; }
    const PluginPlan& plan() const { return again_ ? again_->plan() : plan_; }

  private:
    // The decisions of one step, in their order.
    // The flags as the host read them at a look, before the rest of the block; those it took,
    // and what each announced as the host read it right after it cleared the flag.
    struct TakenFlags {
        std::uint8_t seen[5] = {};
        std::uint8_t PluginInterfaceBlock::*flags[5];
        int count = 0;
        // The flags whose data was read the moment they were seen: those taken, and those just
        // raised that the host holds.
        std::uint8_t PluginInterfaceBlock::*read[5];
        int readCount = 0;
        PluginInterfaceBlock announced;
        // Puts them into a look of the rest of the block: a flag that rose while the rest was
        // read is left for the next look, since the data read before it may be older than it.
        void Into(PluginInterfaceBlock* look) const;
    };
    void Look(std::uint64_t ms);
    void TakeFlags(TakenFlags* taken, std::uint64_t* ms);
    void ReadLook(std::uint64_t ms, const TakenFlags& taken);
    void Absorb(std::uint64_t ms, bool quick, std::uint8_t PluginInterfaceBlock::*const* flags,
                int takenCount);
    void Direct(std::uint64_t ms);
    void StopWhenDue(std::uint64_t ms);
    void AskWindowToClose(std::uint64_t ms);
    bool BoundPassed(std::uint64_t ms);
    void Report(std::uint64_t ms);
    void MarkEnd();
    bool WatchAfterEnd(std::uint64_t ms);
    std::string WrittenAfterEnd(std::uint64_t ms);
    void FindLeftBehind();
    void JudgeLeftBehind();
    bool Finish();

    bool TakeNow(std::uint8_t PluginInterfaceBlock::*flag, bool set, std::uint64_t* ms);

    // Under the trace: the plugin's events since the last step, each a look of its own, then the
    // block as it is now.
    bool Traced() const;
    // The tracer's events are still to be taken in: it traces, or has just stopped.
    bool TraceLive() const { return tracer_ != nullptr && !traceDone_; }
    void TracedLook(std::uint64_t* ms);
    void AbsorbTrace(const TraceEvent& event);
    void TakeAtOnce();
    void PlaceStop(std::uint64_t ms, const StopPlacement& placement);
    void PlaceAtStart();
    void StopPlaced(std::uint64_t ms);
    void EndTrace();

    // For quick looks: each flag's byte in the shared block, and the spans of what it announces.
    struct QuickFlag {
        std::uint8_t PluginInterfaceBlock::*member;
        std::uint8_t* byte;
        const FieldSpan* spans;
        std::size_t spanCount;
        bool waitedOn;
    };
    QuickFlag quickFlags_[5] = {};
    // Quick looks kept for their checks until the loop's quick looks pause, and the last of them
    // as the host knows the block then.
    struct QueuedLook {
        PluginInterfaceBlock look;
        std::uint8_t PluginInterfaceBlock::*flags[5];
        int count;
    };
    static constexpr int QUICK_QUEUE = 16;
    QueuedLook quickQueue_[QUICK_QUEUE];
    int quickQueued_ = 0;
    PluginInterfaceBlock quickLast_{};
    void Stop(std::uint64_t ms, const std::string& why);
    void MomentNotReached(std::uint64_t ms, const std::string& why);
    void Kill(std::uint64_t ms, const std::string& why);
    // What the plugin's processes and the machine have used of the processor so far, for a
    // bound that a busy machine would stretch.
    CpuUse CpuNow() const;
    bool Held() const;
    bool Withheld() const;
    std::uint64_t StallBoundMs() const;
    std::uint64_t CycleBoundMs() const;
    std::uint64_t ExitBoundMs() const;
    // When the host asked the plugin to end (the stop or the window's closing), and what it was.
    std::uint64_t EndAskedMs() const { return outcome_.stopped ? outcome_.stopMs : closeMs_; }
    const char* EndAsked() const { return outcome_.stopped ? "stop request" : "window's closing"; }
    std::string WaitingFor(std::uint64_t ms) const;
    std::uint64_t DeadlineMs(std::uint64_t ms) const;

    class Acknowledger {
      public:
        // True when the flag, set now, is to be cleared now.
        bool Due(bool set, std::uint64_t now, const AckPolicy& policy);
        // When a flag seen set is to be cleared, or 0 when it never is.
        std::uint64_t DueAt(const AckPolicy& policy) const;

      private:
        bool seen_ = false;
        std::uint64_t seenAt_ = 0;
    };

    PluginPlan plan_;
    RuleBook& rules_;
    RunRecorders record_;
    std::unique_ptr<HostRegion> region_;
    std::unique_ptr<ConformanceCheck> check_;
    std::unique_ptr<RunStatus> status_;
    // Made before the program, so that it goes on handling the process's events while the
    // program is ended.
    std::unique_ptr<Tracer> tracer_;
    std::unique_ptr<TraceCheck> traceCheck_;
    std::vector<TraceEvent> drained_;
    bool placing_ = false;   // a stop placed on the plugin's events, not yet written
    bool traceDone_ = false; // the tracer's last event has been taken in
    std::int32_t tracedState_ = -1;
    int tracedStateWaits_ = 0;
    int phaseWaits_[10] = {};
    // When a thread first waited after it found labelsChanged set, since the flag last rose.
    std::uint64_t labelsWaitMs_ = 0;
    // The region, or the tracer: what the host reads and writes the block through.
    BlockAccess* block_ = nullptr;
    // The plan run again untraced, where the trace could not follow the plugin; the rules as they
    // were before this run began, and for the run again, why it is one.
    std::unique_ptr<PluginRun> again_;
    RuleBook rulesAtStart_;
    std::string untracedWhy_;
    bool heldBefore_ = false; // a run begun again after Wine held a thread of the one before
    void RunAgain(const std::string& why, bool traced);
    void RunAgainUntraced(const std::string& why) { RunAgain(why, false); }
    ProgramUnderTest program_;
    Acknowledger errors_, labels_;
    Pace pace_;
    HostView host_;
    HostView tracedHost_;         // under the trace: the host as of the last event absorbed
    std::uint64_t startedAt_ = 0; // on the bench's clock
    BusyBound startBound_;        // from the plugin's being let run
    BusyBound endBound_;          // from the stop or the close
    PluginInterfaceBlock last_{}, look_{};
    std::uint64_t lastObservedMs_ = 0;
    std::uint64_t lastCloseAskMs_ = 0;
    std::uint64_t heldUntilMs_ = 0;
    std::uint64_t closeMs_ = 0;
    std::uint64_t lastReportMs_ = 0;
    std::int32_t cycleAtStop_ = 0;
    bool closing_ = false;
    bool momentSettled_ = false;
    bool killed_ = false;
    bool endMarked_ = false;
    long tailAtEnd_ = -1;         // the first byte past the record that had lost its pattern
    std::string writtenAfterEnd_; // the first write to the block after the plugin's end
    std::uint64_t writtenAfterEndMs_ = 0;
    bool leftLookedFor_ = false; // what the plugin left running has been looked for
    std::string leftFault_;      // and what was found then
    std::uint64_t heldLookMs_ = 0;
    bool finished_ = false;
    // The director's holds, and when the last one ended: a cycle that spans a hold is timed from
    // then.
    bool holdsErrors_ = false;
    bool holdsLabels_ = false;
    bool waitsOnHold_ = false;
    std::uint64_t holdEndedMs_ = 0;
    bool resumed_ = false;
    RunOutcome outcome_;
};

// The plugin's command line for a block of this name: the plan's tokens, joined.
std::string PluginCommandLine(const PluginPlan& plan, const std::string& blockName);

// The ideal length of a cycle at this load level for a plugin of the samples' design: 200 steps
// of 10 ms and the pause. Used only until a plugin has shown its own pace.
double IdealCycleMs(int loadLevel);
