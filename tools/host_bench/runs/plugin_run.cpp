// plugin_run.cpp: the host's side of one run of a plugin, stepped one look at a time.
#include "runs/plugin_run.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/live_view.h"
#include "host/run_loop.h"
#include "host/start_gate.h"
#include "record/recording.h"
#include "rules/block_fields.h"
#include "rules/command_line.h"
#include "runs/left_behind.h"
#include "test_cycle.h"

const char RULE_BOUNDS[] = "the plugin keeps to the time bounds: its initial state within 5 s, "
                           "and its block never still for long while it runs";
const char RULE_MOMENT[] = "the run comes to the moment its scenario is about";
const char RULE_LEFT_BEHIND[] =
    "the plugin leaves no process behind, and nothing writes its block after its end";

namespace {

using FlagMember = std::uint8_t PluginInterfaceBlock::*;

constexpr int FLAG_COUNT = 5;

// The two flags the plugin waits for the host to clear.
bool IsWaitedOn(std::uint8_t PluginInterfaceBlock::*flag) {
    return flag == &PluginInterfaceBlock::errorPending ||
           flag == &PluginInterfaceBlock::labelsChanged;
}
constexpr FlagMember ALL_FLAGS[FLAG_COUNT] = {
    &PluginInterfaceBlock::labelsChanged, &PluginInterfaceBlock::errorPending,
    &PluginInterfaceBlock::stateChanged, &PluginInterfaceBlock::user1ValueChanged,
    &PluginInterfaceBlock::user2ValueChanged};

// Between two checks of an unchanged block, so that the announcement bound is seen in time.
constexpr std::uint64_t IDLE_LOOK_MS = 50;
constexpr std::uint64_t CLOSE_REPEAT_MS = 250;
// A stopped GUI plugin's window is closed once its worker has had time to finish: the block
// unchanged for longer than the worker's error-slot poll. Its window then writes state 9 last,
// where a worker still running could write a phase's state over it.
constexpr std::uint64_t GUI_QUIET_MS = ERROR_SLOT_POLL_MS + 200;
// Sooner when the cycle under way at the stop has ended: the worker returns right after it.
constexpr std::uint64_t GUI_CYCLE_DONE_QUIET_MS = 100;
// How long a plugin that waits on a flag the host withholds is left waiting in a run that
// would otherwise never reach its stop.
constexpr std::uint64_t WITHHELD_STOP_MS = 5000;
// Until a plugin has ended its first cycle, its pace is not known: this long for that cycle.
constexpr std::uint64_t FIRST_CYCLE_BOUND_MS = 60000;
// A block still for this long beyond the pause that the load level asks for is a stalled plugin,
// until its own pace says it is still for longer in a healthy cycle.
constexpr std::uint64_t STALL_SLACK_MS = 5000;
// What killing a program may take (ProgramUnderTest::Kill waits that long).
constexpr std::uint64_t KILL_WAIT_MS = 5000;
constexpr std::uint64_t REPORT_EVERY_MS = 100;
// The longest a scenario holds a flag the plugin waits on, for the watchdog's deadline.
constexpr std::uint64_t DIRECTOR_HOLD_MS = 30000;

// Quick looks, as the loop's budget allows: a host that reads as fast as it can for the moments
// where a flag is due sees a flag raised before its data even when the data follows it in the
// plugin's very next statement. The moments come from the plugin's own pace: the end of a phase
// (the next state, the error after the verify step, the captions of a switch), the first
// milliseconds of a new state, a few value steps inside a phase, the time its next error is due.
enum QuickLookPriority { QUICK_NONE = 0, QUICK_VALUES = 1, QUICK_PHASE_END = 2, QUICK_START = 3 };
// How long before a phase's end, by the length of the same phase before, the quick looks begin,
// and how long past it they go on while the phase lasts.
constexpr std::uint64_t PHASE_END_LEAD_MS = 8;
constexpr std::uint64_t PHASE_END_TAIL_MS = 30;
// The first milliseconds of a state: its text and stateChanged follow the state code.
constexpr std::uint64_t STATE_START_MS = 5;
// The verify step, and the error that follows it.
constexpr std::uint64_t VERIFY_MS = 300;
// A window of value steps inside a write or read phase, this far into it.
constexpr double VALUES_AT = 0.4;
constexpr std::uint64_t VALUES_MS = 60;
// Around the time the next error is due, by the plugin's time between its last two.
constexpr std::uint64_t ERROR_LEAD_MS = 10;
constexpr std::uint64_t ERROR_TAIL_MS = 30;
// After a hold of the host's: the plugin's look at the flag it waited on, a second at the most.
constexpr std::uint64_t AFTER_HOLD_MS = CAPTION_SLOT_POLL_MS + 200;
// A field's bytes copied in one inline sequence of moves: a quick look has nanoseconds to spare
// between a flag and what it announces, more than a call to the library's copy costs.
inline void CopySpan(char* to, const char* from, std::size_t width) {
    switch (width) {
    case 1:
        std::memcpy(to, from, 1);
        break;
    case 4:
        std::memcpy(to, from, 4);
        break;
    case 20:
        std::memcpy(to, from, 20);
        break;
    case 100:
        std::memcpy(to, from, 100);
        break;
    default:
        std::memcpy(to, from, width);
    }
}

// The whole record in one pass of plain loads, the 64-bit counters each in one access after it.
inline void CopyBlockQuickly(const PluginInterfaceBlock* from, PluginInterfaceBlock* to) {
    const volatile std::uint32_t* source = reinterpret_cast<const volatile std::uint32_t*>(from);
    std::uint32_t* target = reinterpret_cast<std::uint32_t*>(to);
    for (std::size_t i = 0; i < sizeof(PluginInterfaceBlock) / 4; ++i) {
        target[i] = source[i];
    }
    auto* counters = const_cast<PluginInterfaceBlock*>(from);
    to->writeCount = std::atomic_ref<std::int64_t>(counters->writeCount).load();
    to->readCount = std::atomic_ref<std::int64_t>(counters->readCount).load();
    to->verifyCount = std::atomic_ref<std::int64_t>(counters->verifyCount).load();
}

// Two text fields of 20 bytes alike, compared in place.
inline bool SameText(const char* a, const char* b) {
    std::uint32_t x[5], y[5];
    std::memcpy(x, a, 20);
    std::memcpy(y, b, 20);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3]) | (x[4] ^ y[4])) == 0;
}

// How often a quick look that saw a flag rise looks at the flags again before it reads the rest.
constexpr int QUICK_FOLLOW_PASSES = 48;

// The time of a quick look, before the clock has been read for it.
constexpr std::uint64_t CLOCK_NOT_READ = ~std::uint64_t{0};

const AckPolicy& PolicyAt(const std::vector<AckStep>& steps, std::int32_t cycle) {
    static const AckPolicy ack{};
    const AckPolicy* policy = &ack;
    for (const AckStep& step : steps) {
        if (cycle >= step.fromCycle) {
            policy = &step.policy;
        }
    }
    return *policy;
}

std::uint64_t LongestDelay(const std::vector<AckStep>& steps) {
    std::uint64_t longest = 0;
    for (const AckStep& step : steps) {
        if (step.policy.mode == AckMode::Delay) {
            longest = std::max<std::uint64_t>(longest, step.policy.delayMs);
        }
    }
    return longest;
}

// The first field that differs between two looks, as "writeCount went from 300 to 301"; a gap
// byte when no field does.
std::string WhatChanged(const PluginInterfaceBlock& before, const PluginInterfaceBlock& after) {
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        const BlockField& field = BLOCK_FIELDS[i];
        if (FieldChanged(before, after, field)) {
            return std::string(field.name) + " went from " + FieldValue(before, field) + " to " +
                   FieldValue(after, field);
        }
    }
    return "a byte between its fields";
}

std::string Seconds(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

} // namespace

std::string PluginCommandLine(const PluginPlan& plan, const std::string& blockName) {
    std::vector<std::string> tokens;
    for (const std::string& token : plan.tokens) {
        tokens.push_back(token == BLOCK_TOKEN ? blockName : token);
    }
    return JoinTokens(tokens);
}

double IdealCycleMs(int loadLevel) {
    return 2.0 * ITERATIONS_PER_PHASE * STEP_PAUSE_MS + CyclePauseMs(loadLevel);
}

bool PluginRun::Acknowledger::Due(bool set, std::uint64_t now, const AckPolicy& policy) {
    if (!set) {
        seen_ = false;
        return false;
    }
    if (!seen_) {
        seen_ = true;
        seenAt_ = now;
    }
    switch (policy.mode) {
    case AckMode::Ack:
        break;
    case AckMode::Never:
        return false;
    case AckMode::Delay:
        if (now - seenAt_ < policy.delayMs) {
            return false;
        }
        break;
    }
    seen_ = false;
    return true;
}

std::uint64_t PluginRun::Acknowledger::DueAt(const AckPolicy& policy) const {
    switch (policy.mode) {
    case AckMode::Ack:
        return seenAt_;
    case AckMode::Never:
        return 0;
    case AckMode::Delay:
        return seenAt_ + policy.delayMs;
    }
    return 0;
}

PluginRun::PluginRun(PluginPlan plan, RuleBook& rules, PlotRecorder* plot, TraceWriter* trace,
                     LiveView* view)
    : plan_(std::move(plan)), rules_(rules), record_{plot, trace, view} {}

PluginRun::~PluginRun() {
    PluginStarts().Leave(this);
}

bool PluginRun::Start(std::string* benchError) {
    status_ = std::make_unique<RunStatus>(plan_.name);
    region_ = std::make_unique<HostRegion>(
        plan_.blockName.empty() ? FreshBlockName("bench") : plan_.blockName, POISONED_REGION_SIZE);
    if (!region_->ok()) {
        *benchError = region_->error();
        return false;
    }
    region_->Poison(plan_.running, plan_.loadLevel);
    for (int f = 0; f < FLAG_COUNT; ++f) {
        QuickFlag& quick = quickFlags_[f];
        quick.member = ALL_FLAGS[f];
        quick.byte = &(region_->block()->*ALL_FLAGS[f]);
        quick.spans = AnnouncedSpans(ALL_FLAGS[f], &quick.spanCount);
        quick.waitedOn = IsWaitedOn(ALL_FLAGS[f]);
    }
    host_.running = plan_.running;
    host_.loadLevel = plan_.loadLevel;
    holdsLabels_ = plan_.holdLabelsAtStart;
    region_->Look(&last_);
    check_ = std::make_unique<ConformanceCheck>(rules_, plan_.gui, CheckMode::Run, last_);
    if (plan_.keepErrorRises) {
        check_->KeepErrorRises();
    }
    rules_.Name(RULE_BOUNDS);
    rules_.Name(RULE_LEFT_BEHIND);
    if (!plan_.moment.empty()) {
        rules_.Name(RULE_MOMENT);
    }
    const std::string line = PluginCommandLine(plan_, region_->name());
    outcome_.commandLine = DescribeCommandLine(line, plan_.program);
    // A machine that runs many GUI plugins at once may run out of windows: that is no fault of
    // the plugin's, and this one would have none either.
    if (plan_.gui && !DisplayUsable()) {
        *benchError = "the system refuses a window now, so the plugin could not have one either";
        return false;
    }
    // Made now, run at the first step: the runs that the loop starts together then begin together,
    // and their starts fall within the quick looks that follow, not within the making of the next
    // run's process.
    startedAt_ = BenchNowMs();
    if (!program_.Start(plan_.program, line, "", benchError, true)) {
        return false;
    }
    Report(0);
    return true;
}

bool PluginRun::Step() {
    if (!resumed_) {
        // Made at its start, run once its turn has come: the plugins begin one at a time.
        const std::uint64_t now = BenchNowMs();
        if (!PluginStarts().Enter(this, now)) {
            status_->Update("its turn to start (the plugins begin one at a time)",
                            now + START_BOUND_MS + KILL_WAIT_MS);
            return false;
        }
        resumed_ = true;
        startedAt_ = now;
        startBound_.Begin(LoopWakes());
        program_.Resume();
    }
    QuickLooksDone();
    const std::uint64_t ms = BenchNowMs() - startedAt_;
    if (endMarked_) {
        return WatchAfterEnd(ms);
    }
    Look(ms);
    if (pace_.published()) {
        PluginStarts().Leave(this);
    }
    Direct(ms);
    if (Held()) {
        heldUntilMs_ = ms;
    }
    if (program_.EndSeen()) {
        outcome_.ended = true;
        if (endBound_.stretched()) {
            rules_.NotReached(RULE_BOUNDS, "it ended " + Seconds(ms - EndAskedMs()) +
                                               " after the " + EndAsked() + ", past its bound of " +
                                               Seconds(ExitBoundMs()) + endBound_.Text() +
                                               "; a quieter machine can tell");
        }
        MarkEnd();
        return false;
    }
    StopWhenDue(ms);
    AskWindowToClose(ms);
    if (BoundPassed(ms)) {
        MarkEnd();
        return Finish();
    }
    if (ms - lastReportMs_ >= REPORT_EVERY_MS) {
        Report(ms);
    }
    return false;
}

// One plain look: the flags first, those the host takes now cleared at once, then the rest of the
// block, two reads that agree. So what a rise announces is what the plugin wrote before its flag,
// and data that it writes after its flag shows as a change of its own. Checked when it changed (or
// now and then when it did not), measured for the plugin's pace, recorded.
void PluginRun::Look(std::uint64_t ms) {
    TakenFlags taken;
    TakeFlags(&taken, &ms);
    ReadLook(ms, taken);
}

// Each flag that the host takes now is cleared, and what it announces read at once: the quicker
// that read comes after the flag, the likelier it is to come before data that the plugin writes
// after its flag. `ms` is read from the clock only when a policy needs the time.
void PluginRun::TakeFlags(TakenFlags* taken, std::uint64_t* ms) {
    for (int f = 0; f < FLAG_COUNT; ++f) {
        const FlagMember flag = ALL_FLAGS[f];
        taken->seen[f] = region_->Flag(flag);
        if (TakeNow(flag, taken->seen[f] == 1, ms)) {
            // A flag the plugin waits on is read before it is cleared: once it sees the clear, a
            // sound plugin may write its next report at once. The others are cleared first.
            if (IsWaitedOn(flag)) {
                CopyAnnounced(flag, region_->block(), &taken->announced);
                region_->ClearFlag(flag);
            } else {
                region_->ClearFlag(flag);
                CopyAnnounced(flag, region_->block(), &taken->announced);
            }
            taken->flags[taken->count++] = flag;
            taken->read[taken->readCount++] = flag;
        }
    }
}

void PluginRun::TakenFlags::Into(PluginInterfaceBlock* look) const {
    for (int f = 0; f < FLAG_COUNT; ++f) {
        look->*ALL_FLAGS[f] = seen[f];
    }
    for (int i = 0; i < readCount; ++i) {
        CopyAnnounced(read[i], &announced, look);
    }
}

void PluginRun::ReadLook(std::uint64_t ms, const TakenFlags& taken) {
    region_->Look(&look_);
    // The look as the host saw it: the flags as it read them first (those it took still set),
    // and what the taken ones announced as it read it when it took them.
    taken.Into(&look_);
    Absorb(ms, false, taken.flags, taken.count);
}

// A look taken (in look_): checked, measured for the plugin's pace, recorded, and the flags the
// host took at it cleared in the host's own view.
void PluginRun::Absorb(std::uint64_t ms, bool quick, const FlagMember* flags, int takenCount) {
    const bool changed = std::memcmp(&look_, &last_, sizeof look_) != 0;
    if (changed || ms - lastObservedMs_ >= IDLE_LOOK_MS) {
        host_.quickLook = quick && takenCount > 0;
        host_.wakes = LoopWakes();
        check_->Observe(ms, look_, host_, region_->TailFault());
        host_.quickLook = false;
        lastObservedMs_ = ms;
    }
    if (!pace_.published()) {
        if (check_->published()) {
            pace_.Published(ms, look_);
            if (ms > START_BOUND_MS) {
                rules_.NotReached(RULE_BOUNDS, "the initial state came " + Seconds(ms) +
                                                   " after the start, past the bound of " +
                                                   Seconds(START_BOUND_MS) + startBound_.Text() +
                                                   "; a quieter machine can tell");
            }
        }
    } else {
        pace_.Observe(ms, look_, changed, look_.errorPending == 1);
    }
    if (changed) {
        record_.Change(ms, last_, look_, true, false, outcome_.stopped);
        if (check_->published() && look_.cycleCount != last_.cycleCount) {
            if (outcome_.cycleRises++ == 0) {
                outcome_.firstCycleMs = ms;
            }
            outcome_.lastCycleMs = ms;
        }
        last_ = look_;
    }
    // The host's clears are changes of the block like any other: traced and plotted at their time.
    for (int i = 0; i < takenCount; ++i) {
        check_->Cleared(flags[i]);
        PluginInterfaceBlock after = last_;
        after.*flags[i] = 0;
        record_.Change(ms, last_, after, false, false, outcome_.stopped);
        last_ = after;
        look_.*flags[i] = 0;
        if (flags[i] == &PluginInterfaceBlock::errorPending) {
            ++outcome_.errorsTaken;
        }
    }
}

// Whether the host takes the flag now: errorPending and labelsChanged as the plan says for this
// cycle, the three flags the plugin never waits on as soon as they are seen.
bool PluginRun::TakeNow(FlagMember flag, bool set, std::uint64_t* ms) {
    if (flag != &PluginInterfaceBlock::errorPending &&
        flag != &PluginInterfaceBlock::labelsChanged) {
        return set;
    }
    // The cycle of the last look; before the initial state the block holds the host's pattern.
    const std::int32_t cycle = pace_.published() ? std::max(last_.cycleCount, 0) : 0;
    const bool errors = flag == &PluginInterfaceBlock::errorPending;
    if (errors ? holdsErrors_ : holdsLabels_) {
        return false;
    }
    const AckPolicy& policy = PolicyAt(errors ? plan_.errors : plan_.labels, cycle);
    // Only a late take needs the time: the clock costs more than a quick look may spend between a
    // flag and its data.
    if (set && policy.mode == AckMode::Delay && *ms == CLOCK_NOT_READ) {
        *ms = BenchNowMs() - startedAt_;
    }
    return (errors ? errors_ : labels_).Due(set, *ms == CLOCK_NOT_READ ? 0 : *ms, policy);
}

int PluginRun::QuickLooksWanted(std::uint64_t benchMs) const {
    if (finished_ || endMarked_ || outcome_.stopped || closing_ || benchMs < startedAt_) {
        return QUICK_NONE;
    }
    if (!pace_.published()) {
        return QUICK_START;
    }
    const std::uint64_t ms = benchMs - startedAt_;
    const std::int32_t state = pace_.state();
    const std::uint64_t in = ms - pace_.stateSinceMs();
    // Once the host takes a flag it held while the plugin waited, the plugin's next report or
    // caption set comes within its next look at the flag.
    if (holdEndedMs_ > 0 && ms - holdEndedMs_ <= AFTER_HOLD_MS) {
        return QUICK_PHASE_END;
    }
    if (in <= STATE_START_MS || state == STATE_VERIFYING) {
        return state == STATE_VERIFYING && in > VERIFY_MS ? QUICK_NONE : QUICK_PHASE_END;
    }
    if (pace_.errors() >= 2 && pace_.lastErrorIntervalMs() > 0) {
        const std::uint64_t due = pace_.lastErrorMs() + pace_.lastErrorIntervalMs();
        if (ms + ERROR_LEAD_MS >= due && ms <= due + ERROR_TAIL_MS) {
            return QUICK_PHASE_END;
        }
    }
    if (pace_.SpansEnded(state) == 0) {
        return QUICK_NONE;
    }
    const std::uint64_t length = pace_.LastSpanMs(state);
    if (in + PHASE_END_LEAD_MS >= length && in <= length + PHASE_END_TAIL_MS) {
        return QUICK_PHASE_END;
    }
    const std::uint64_t values =
        static_cast<std::uint64_t>(VALUES_AT * static_cast<double>(length));
    if ((state == STATE_WRITING || state == STATE_READING) && in >= values &&
        in <= values + VALUES_MS) {
        return QUICK_VALUES;
    }
    return QUICK_NONE;
}

bool PluginRun::QuickLook() {
    if (finished_ || endMarked_) {
        return false;
    }
    // Only the flags, as often as it can: one that the plugin has just raised, and that the host
    // takes at once, is cleared and what it announces read in the same breath, before a plugin
    // that writes its data after the flag has had time to. The rest of the block is read after,
    // and data written after a flag is seen by the next plain look.
    TakenFlags taken;
    std::uint64_t ms = CLOCK_NOT_READ;
    bool raised = false;
    const char* shared = reinterpret_cast<const char*>(region_->block());
    char* announced = reinterpret_cast<char*>(&taken.announced);
    // Against what the host knows of the block: its last look, or the last one kept for later.
    const PluginInterfaceBlock& known = quickQueued_ > 0 ? quickLast_ : last_;
    // A plugin that raises one flag is likely to raise the next within a few hundred nanoseconds
    // (the flags of its start one after the other, an error after its verify step): once one has
    // risen, the flags are looked at again for a moment before the rest of the block is read.
    bool handled[FLAG_COUNT] = {};
    for (int pass = 0; pass == 0 || (raised && pass < QUICK_FOLLOW_PASSES); ++pass) {
        for (int f = 0; f < FLAG_COUNT; ++f) {
            const QuickFlag& quick = quickFlags_[f];
            if (handled[f]) {
                continue;
            }
            taken.seen[f] = std::atomic_ref<std::uint8_t>(*quick.byte).load();
            if (known.*quick.member == 1 || taken.seen[f] != 1) {
                continue;
            }
            raised = true;
            handled[f] = true;
            // As in TakeFlags: a flag the plugin waits on read before its clear, the others
            // after. One the host holds is read all the same: what changes under it shows.
            const bool take = TakeNow(quick.member, true, &ms);
            if (take && !quick.waitedOn) {
                std::atomic_ref<std::uint8_t>(*quick.byte).store(0);
            }
            for (std::size_t i = 0; i < quick.spanCount; ++i) {
                CopySpan(announced + quick.spans[i].offset, shared + quick.spans[i].offset,
                         quick.spans[i].width);
            }
            if (take && quick.waitedOn) {
                std::atomic_ref<std::uint8_t>(*quick.byte).store(0);
            }
            if (take) {
                taken.flags[taken.count++] = quick.member;
            }
            taken.read[taken.readCount++] = quick.member;
        }
    }
    // Reading what the value flags announce keeps those lines in this core's cache, shared: a
    // plugin that writes its data after its flag then waits a moment for the line, while the host
    // reads the flag; and a change of them shows at once.
    if (!raised) {
        bool changed = false;
        for (int f = 2; f < FLAG_COUNT && !changed; ++f) {
            const std::size_t at = quickFlags_[f].spans[0].offset;
            changed = !SameText(shared + at, reinterpret_cast<const char*>(&known) + at);
        }
        if (!changed) {
            return false;
        }
    }
    // The rest of the block at once, inline: the look is kept for later, so that the next flag is
    // watched for again without the time its checks take.
    QueuedLook& queued = quickQueue_[quickQueued_++];
    CopyBlockQuickly(region_->block(), &queued.look);
    taken.Into(&queued.look);
    for (int i = 0; i < taken.count; ++i) {
        queued.flags[i] = taken.flags[i];
    }
    queued.count = taken.count;
    quickLast_ = queued.look;
    for (int i = 0; i < taken.count; ++i) {
        quickLast_.*taken.flags[i] = 0;
    }
    if (quickQueued_ == QUICK_QUEUE) {
        QuickLooksDone();
    }
    return true;
}

void PluginRun::QuickLooksDone() {
    if (quickQueued_ == 0) {
        return;
    }
    const std::uint64_t ms = BenchNowMs() - startedAt_;
    for (int i = 0; i < quickQueued_; ++i) {
        look_ = quickQueue_[i].look;
        Absorb(ms, true, quickQueue_[i].flags, quickQueue_[i].count);
    }
    quickQueued_ = 0;
}

// The scenario's director: its moment, and what the host writes at it.
void PluginRun::Direct(std::uint64_t ms) {
    if (!plan_.director || !pace_.published() || outcome_.stopped || closing_) {
        return;
    }
    RunContext context(look_, pace_, *check_, program_);
    context.ms = ms;
    context.errorHeld = look_.errorPending == 1;
    plan_.director(context);
    if (!context.event.empty()) {
        record_.Event(ms, context.event);
    }
    if (context.running && *context.running != 0 && *context.running != host_.running) {
        host_.running = *context.running;
        region_->SetRunning(host_.running);
        record_.Event(ms, "running = " + std::to_string(host_.running));
    }
    if (context.loadLevel && *context.loadLevel != host_.loadLevel) {
        host_.loadLevel = *context.loadLevel;
        region_->SetLoadLevel(host_.loadLevel);
        record_.Event(ms, "loadLevel = " + std::to_string(host_.loadLevel));
    }
    for (const auto& hold : {std::pair{&context.holdErrors, &holdsErrors_},
                             std::pair{&context.holdLabels, &holdsLabels_}}) {
        if (*hold.first && **hold.first != *hold.second) {
            *hold.second = **hold.first;
            const char* flag = hold.second == &holdsErrors_ ? "errorPending" : "labelsChanged";
            record_.Event(ms, std::string(flag) + (*hold.second ? " held" : " taken"));
        }
    }
    if (context.waitsOnHold && *context.waitsOnHold != waitsOnHold_) {
        waitsOnHold_ = *context.waitsOnHold;
        if (!waitsOnHold_) {
            holdEndedMs_ = ms;
        }
    }
    if (context.closing) {
        closing_ = true;
        closeMs_ = ms;
        endBound_.Begin(LoopWakes());
        host_.closeRequested = true;
        momentSettled_ = true;
        rules_.Pass(RULE_MOMENT);
    } else if (!context.notReached.empty()) {
        MomentNotReached(ms, context.notReached);
    } else if (context.stopNow) {
        momentSettled_ = true;
        rules_.Pass(RULE_MOMENT);
        Stop(ms, "host_bench: stop requested (running = 0)");
    }
}

void PluginRun::Stop(std::uint64_t ms, const std::string& why) {
    if (outcome_.stopped) {
        return;
    }
    outcome_.stopped = true;
    outcome_.stopMs = ms;
    endBound_.Begin(LoopWakes());
    cycleAtStop_ = look_.cycleCount;
    host_.running = 0;
    host_.stopRequested = true;
    region_->SetRunning(0);
    if (record_.trace != nullptr) {
        record_.trace->Event(ms, "stop requested");
    }
    record_.Say(why);
}

// The moment the run waits for will not come: the run says so, and stops the plugin.
void PluginRun::MomentNotReached(std::uint64_t ms, const std::string& why) {
    momentSettled_ = true;
    rules_.NotReached(RULE_MOMENT, why);
    Stop(ms, "host_bench: not reached: " + why + "; stop requested (running = 0)");
}

void PluginRun::StopWhenDue(std::uint64_t ms) {
    if (outcome_.stopped || closing_ || !pace_.published()) {
        return;
    }
    const char* plain = "host_bench: stop requested (running = 0)";
    if (plan_.stopAfterSeconds > 0 && ms >= plan_.stopAfterSeconds * 1000) {
        Stop(ms, plain);
    } else if (plan_.stopAfterCycles > 0 && look_.cycleCount >= plan_.stopAfterCycles) {
        Stop(ms, plain);
    } else if (Withheld() && ms - pace_.changeSinceMs() > WITHHELD_STOP_MS) {
        // Waiting for a flag that this host never clears is what such a run was after.
        if (!plan_.moment.empty() && !momentSettled_) {
            momentSettled_ = true;
            rules_.Pass(RULE_MOMENT);
        }
        Stop(ms, "host_bench: the plugin waits for a flag that this host never clears: stop "
                 "requested (running = 0)");
    } else if (!plan_.moment.empty() && !waitsOnHold_ &&
               ms - std::max(pace_.cycleSinceMs(), holdEndedMs_) > CycleBoundMs()) {
        // Not a fault of the interface: the cycles of its design are far longer than its first,
        // and the scenario's moment does not come in time. A run without a scenario goes on for
        // as long as it was asked to: its block still changing is all it needs.
        MomentNotReached(ms, "cycle " + std::to_string(look_.cycleCount + 1) +
                                 " did not end within " + Seconds(CycleBoundMs()) +
                                 (pace_.firstCycleMs() > 0
                                      ? " (three times its first cycle, and the host's waits)"
                                      : "") +
                                 ", waiting for " + plan_.moment);
    }
}

// A GUI plugin ends with its window, as when the user closes it: asked until it ends.
void PluginRun::AskWindowToClose(std::uint64_t ms) {
    if (!plan_.gui || !outcome_.stopped) {
        return;
    }
    const std::uint64_t stillFor = ms - std::max(outcome_.stopMs, pace_.changeSinceMs());
    // Once the rest of a cycle has had its time, the window is asked whatever the block is doing:
    // a plugin may keep writing it after the stop (a heartbeat, say) and still close as it should.
    const std::uint64_t cycle = pace_.firstCycleMs() > 0
                                    ? pace_.firstCycleMs()
                                    : static_cast<std::uint64_t>(IdealCycleMs(plan_.loadLevel));
    const std::uint64_t askBy = std::min(ExitBoundMs() / 2, cycle + ERROR_SLOT_POLL_MS);
    if (!host_.closeRequested &&
        (stillFor >= GUI_QUIET_MS ||
         (look_.cycleCount != cycleAtStop_ && stillFor >= GUI_CYCLE_DONE_QUIET_MS) ||
         ms - outcome_.stopMs >= askBy)) {
        host_.closeRequested = true;
        record_.Event(ms, "window asked to close");
    }
    if (host_.closeRequested && ms - lastCloseAskMs_ >= CLOSE_REPEAT_MS) {
        program_.AskToClose();
        lastCloseAskMs_ = ms;
    }
}

void PluginRun::Kill(std::uint64_t ms, const std::string& why) {
    rules_.Fail(RULE_BOUNDS, static_cast<std::int64_t>(ms), why);
    outcome_.killedWhy = why;
    program_.Kill();
    killed_ = true;
    record_.Say("host_bench: " + why + ": killed");
}

// The bounds that are the plugin's to keep: its start, its block changing while it runs, its end
// after the stop. True when the bench had to kill it.
bool PluginRun::BoundPassed(std::uint64_t ms) {
    if (outcome_.stopped || closing_) {
        if (!endBound_.Passed(ms - EndAskedMs(), ExitBoundMs(), LoopWakes())) {
            return false;
        }
        outcome_.killedWhy = "did not end within " + Seconds(ExitBoundMs()) + " of the " +
                             EndAsked() + endBound_.Text();
        program_.Kill();
        killed_ = true;
        return true;
    }
    if (!pace_.published()) {
        if (!startBound_.Passed(ms, START_BOUND_MS, LoopWakes())) {
            return false;
        }
        Kill(ms, "waited " + Seconds(START_BOUND_MS) +
                     " for the plugin's initial state (labelsChanged to rise)" +
                     startBound_.Text() + "; it was started as " + outcome_.commandLine +
                     (plan_.gui ? "" : "; a GUI plugin is run with --gui, its own path first"));
        return true;
    }
    if (Held()) {
        return false;
    }
    const std::uint64_t stillSince = std::max(pace_.changeSinceMs(), heldUntilMs_);
    if (ms - stillSince <= StallBoundMs()) {
        return false;
    }
    Kill(ms, "the block has not changed for " + Seconds(StallBoundMs()) +
                 ", and the host holds no flag it waits on: waiting for the plugin's next step");
    return true;
}

bool PluginRun::Held() const {
    return last_.errorPending == 1 || last_.labelsChanged == 1;
}

bool PluginRun::Withheld() const {
    return (last_.errorPending == 1 &&
            PolicyAt(plan_.errors, look_.cycleCount).mode == AckMode::Never) ||
           (last_.labelsChanged == 1 &&
            PolicyAt(plan_.labels, look_.cycleCount).mode == AckMode::Never);
}

std::uint64_t PluginRun::StallBoundMs() const {
    const std::uint64_t base = CyclePauseMs(host_.loadLevel) + STALL_SLACK_MS;
    return std::max(base, 3 * pace_.longestGapMs() + 1000);
}

std::uint64_t PluginRun::CycleBoundMs() const {
    const std::uint64_t waits = 3 * (LongestDelay(plan_.errors) + ERROR_SLOT_POLL_MS) +
                                LongestDelay(plan_.labels) + CAPTION_SLOT_POLL_MS;
    if (pace_.firstCycleMs() == 0) {
        return FIRST_CYCLE_BOUND_MS + waits;
    }
    return 3 * pace_.firstCycleMs() + waits + 2000;
}

// What is left of a cycle after a stop, and the two slot polls, with room to spare.
std::uint64_t PluginRun::ExitBoundMs() const {
    if (plan_.exitBoundSeconds > 0) {
        return static_cast<std::uint64_t>(plan_.exitBoundSeconds * 1000);
    }
    const double cycle = pace_.firstCycleMs() > 0 ? static_cast<double>(pace_.firstCycleMs())
                                                  : IdealCycleMs(plan_.loadLevel);
    return static_cast<std::uint64_t>(cycle) + ERROR_SLOT_POLL_MS + CAPTION_SLOT_POLL_MS + 3000;
}

std::string PluginRun::WaitingFor(std::uint64_t ms) const {
    if (endMarked_) {
        return "a moment after the plugin's end, for what it left behind";
    }
    if (!pace_.published()) {
        return "the plugin's initial state (labelsChanged to rise)";
    }
    if (outcome_.stopped) {
        return "the plugin to end after the stop request";
    }
    if (closing_) {
        return "the plugin to end after its window closed";
    }
    std::string what = !plan_.moment.empty() ? plan_.moment
                       : plan_.stopAfterCycles > 0
                           ? "the end of cycle " + std::to_string(plan_.stopAfterCycles)
                           : "the stop after " +
                                 Seconds(static_cast<std::uint64_t>(plan_.stopAfterSeconds * 1000));
    return what + " (cycle " + std::to_string(look_.cycleCount + 1) + ", state " +
           std::to_string(look_.state) + " for " + Seconds(ms - pace_.stateSinceMs()) + ")";
}

// When the run's own bounds will have ended what it waits for now, the program's end included;
// on the run's clock.
std::uint64_t PluginRun::DeadlineMs(std::uint64_t ms) const {
    std::uint64_t next;
    if (endMarked_) {
        return outcome_.endMs + AFTER_END_WATCH_MS + OUTPUT_DRAIN_MS + KILL_WAIT_MS;
    }
    if (!pace_.published()) {
        return startBound_.WaitMs(START_BOUND_MS) + KILL_WAIT_MS;
    }
    if (outcome_.stopped || closing_) {
        return EndAskedMs() + endBound_.WaitMs(ExitBoundMs()) + KILL_WAIT_MS;
    }
    // A scenario's cycle that the plugin's design makes far longer than its first ends the run;
    // otherwise only a still block, a flag held and the stop time bound what comes next.
    next = plan_.moment.empty() ? ~std::uint64_t{0}
                                : std::max(pace_.cycleSinceMs(), holdEndedMs_) + CycleBoundMs();
    if (holdsErrors_ || holdsLabels_) {
        next = std::min(next, ms + DIRECTOR_HOLD_MS + StallBoundMs());
    } else if (Withheld()) {
        next = std::min(next, pace_.changeSinceMs() + WITHHELD_STOP_MS);
    } else if (Held()) {
        const std::uint64_t due = std::max(
            last_.errorPending == 1 ? errors_.DueAt(PolicyAt(plan_.errors, look_.cycleCount)) : 0,
            last_.labelsChanged == 1 ? labels_.DueAt(PolicyAt(plan_.labels, look_.cycleCount)) : 0);
        next = std::min(next, std::max(due, ms) + StallBoundMs());
    } else {
        next = std::min(next, std::max(pace_.changeSinceMs(), heldUntilMs_) + StallBoundMs());
    }
    if (plan_.stopAfterSeconds > 0) {
        next = std::min(next, static_cast<std::uint64_t>(plan_.stopAfterSeconds * 1000));
    }
    return next + ExitBoundMs() + KILL_WAIT_MS;
}

void PluginRun::Report(std::uint64_t ms) {
    lastReportMs_ = ms;
    status_->Update(WaitingFor(ms), startedAt_ + DeadlineMs(ms));
}

// The plugin's end, as the host sees it: the block as it left it, on the trace and the timeline.
void PluginRun::MarkEnd() {
    endMarked_ = true;
    PluginStarts().Leave(this);
    QuickLooksDone();
    const std::uint64_t endMs = BenchNowMs() - startedAt_;
    if (closing_ && !outcome_.stopped) {
        // Closed through its window: the end counts as asked for.
        outcome_.stopped = true;
        outcome_.stopMs = closeMs_;
    }
    outcome_.endMs = endMs;
    outcome_.exitCode = program_.exitCode();
    region_->Look(&look_);
    if (std::memcmp(&look_, &last_, sizeof look_) != 0) {
        record_.Change(endMs, last_, look_, true, true, outcome_.stopped);
    }
    last_ = look_;
    tailAtEnd_ = region_->TailFault();
    if (record_.trace != nullptr) {
        record_.trace->Event(endMs, outcome_.ended ? "plugin ended" : "plugin killed");
    }
    if (record_.plot != nullptr) {
        record_.plot->Stop(outcome_.stopMs);
        record_.plot->End(endMs, outcome_.ended);
    }
    Report(endMs);
}

// After a plugin has ended by itself its block is still watched for a bound: whatever writes it
// now is something the plugin left behind, as a host's next run would find it.
bool PluginRun::WatchAfterEnd(std::uint64_t ms) {
    PluginInterfaceBlock now;
    region_->Look(&now);
    if (std::memcmp(&now, &last_, sizeof now) != 0) {
        if (writtenAfterEnd_.empty()) {
            writtenAfterEnd_ = "its block was written " + std::to_string(ms - outcome_.endMs) +
                               " ms after its end (" + WhatChanged(last_, now) + ")";
        }
        record_.Change(ms, last_, now, true, false, outcome_.stopped);
        last_ = now;
    } else if (writtenAfterEnd_.empty() && region_->TailFault() != tailAtEnd_) {
        writtenAfterEnd_ = "its block was written " + std::to_string(ms - outcome_.endMs) +
                           " ms after its end (the byte at offset " +
                           std::to_string(region_->TailFault()) + ", past the record)";
    }
    if (ms - outcome_.endMs < AFTER_END_WATCH_MS) {
        return false;
    }
    return Finish();
}

// Once the plugin has ended by itself: what it left running, what wrote its block after its end.
void PluginRun::JudgeLeftBehind() {
    const std::string left = ProcessesLeft(program_);
    if (left.empty() && writtenAfterEnd_.empty()) {
        rules_.Pass(RULE_LEFT_BEHIND);
        return;
    }
    std::string fault;
    if (!left.empty()) {
        fault = left + ", started by the plugin, still ran " + std::to_string(AFTER_END_WATCH_MS) +
                " ms after it had ended";
    }
    if (!writtenAfterEnd_.empty()) {
        fault += (fault.empty() ? "" : ", and ") + writtenAfterEnd_;
    }
    rules_.Fail(RULE_LEFT_BEHIND, static_cast<std::int64_t>(outcome_.endMs + AFTER_END_WATCH_MS),
                fault + (left.empty() ? "" : ": ended by the bench"));
}

bool PluginRun::Finish() {
    PluginStarts().Leave(this);
    const std::uint64_t endMs = outcome_.endMs;
    rules_.Pass(RULE_BOUNDS);
    if (outcome_.ended && !killed_) {
        JudgeLeftBehind();
    }
    // Nothing it started outlives the run; then the last of its output comes through.
    program_.EndAll();
    outcome_.output = program_.output(OUTPUT_DRAIN_MS);
    if (!plan_.moment.empty() && !momentSettled_) {
        rules_.NotReached(RULE_MOMENT, "the run ended before " + plan_.moment);
    }
    RunEnd end;
    end.ended = outcome_.ended && !killed_;
    end.endedBeforeStop = outcome_.ended && !outcome_.stopped;
    end.exitCode = outcome_.exitCode;
    end.exitBoundSeconds = ExitBoundMs() / 1000.0;
    end.killedWhy = outcome_.killedWhy;
    end.startedAs = outcome_.commandLine;
    check_->Finish(endMs, look_, host_, tailAtEnd_, end);
    if (!check_->published()) {
        rules_.NotReached(RULE_BOUNDS, "the plugin never published its initial state");
    }
    outcome_.last = look_;
    outcome_.errorsSeen = check_->errorRiseCount();
    outcome_.errorRises = check_->errorRises();
    if (plan_.judge) {
        plan_.judge(outcome_, pace_);
    }
    status_.reset();
    finished_ = true;
    return true;
}
