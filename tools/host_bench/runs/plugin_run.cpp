// plugin_run.cpp: the host's side of one run of a plugin, stepped one look at a time.
#include "runs/plugin_run.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "host/live_view.h"
#include "host/process_cpu.h"
#include "host/run_loop.h"
#include "host/start_gate.h"
#include "record/recording.h"
#include "rules/block_fields.h"
#include "rules/command_line.h"
#include "rules/exit_status.h"
#include "runs/left_behind.h"
#include "runs/plugin_run_parts.h"
#include "test_cycle.h"

const char RULE_BOUNDS[] = "the plugin keeps to the time bounds: its initial state within 5 s, "
                           "and its block never still for long while it runs";
const char RULE_MOMENT[] = "the run comes to the moment its scenario is about";
const char RULE_LEFT_BEHIND[] =
    "the plugin leaves no process behind, and nothing writes its block after its end";

namespace {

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
constexpr std::uint64_t REPORT_EVERY_MS = 100;
// The longest a scenario holds a flag the plugin waits on, for the watchdog's deadline.
constexpr std::uint64_t DIRECTOR_HOLD_MS = 30000;

} // namespace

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

bool PluginRun::Step() {
    if (again_) {
        return again_->Step();
    }
    if (finished_) {
        return true;
    }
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
        // Made suspended, the program has used no processor time yet: nothing to ask the system
        // for at the busiest moment of a suite.
        startBound_.Begin(LoopWakes(), CpuUse{0, true});
        if (plan_.placeAtStart) {
            PlaceAtStart();
        }
        // The flags the host takes the moment they rise are taken from the plugin's first event
        // on, however late this thread comes to its first look: on a machine whose every core is
        // busy the plugin may publish and step before it.
        if (TraceLive()) {
            TakeAtOnce();
        }
        program_.Resume();
    }
    QuickLooksDone();
    std::uint64_t ms = BenchNowMs() - startedAt_;
    if (endMarked_) {
        return WatchAfterEnd(ms);
    }
    // The end is seen before the last look: under the trace, every event of a plugin that has
    // ended (the host's writes at them among them) is then in the drain that follows.
    const bool endSeen = program_.EndSeen();
    if (TraceLive()) {
        TracedLook(&ms);
        if (tracer_->status() == Tracer::Status::Stuck) {
            RunAgain(tracer_->why(), !heldBefore_);
            return false;
        }
    } else {
        Look(ms);
    }
    if (pace_.published()) {
        PluginStarts().Leave(this);
    }
    Direct(ms);
    if (Held()) {
        heldUntilMs_ = ms;
    }
    if (endSeen) {
        if (tracer_ != nullptr && !pace_.published() && !killed_) {
            // It may be one that leaves at once under a debugger: looked at only, it tells.
            RunAgainUntraced("it ended before its initial state under the trace (exit code " +
                             ExitCodeText(program_.exitCode()) + ")");
            return false;
        }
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

void PluginRun::ReadLook(std::uint64_t ms, const TakenFlags& taken) {
    block_->Look(&look_);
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
        // Under the trace, the host as of the look: its writes come in their place among the
        // plugin's events, and a look from before a write is checked against what came before it.
        HostView& host = TraceLive() ? tracedHost_ : host_;
        host.quickLook = quick && takenCount > 0;
        host.wakes = LoopWakes();
        check_->Observe(ms, look_, host, region_->TailFault(), region_->TailLast());
        host.quickLook = false;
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

// The scenario's director: its moment, and what the host writes at it.
void PluginRun::Direct(std::uint64_t ms) {
    if (!plan_.director || !pace_.published() || outcome_.stopped || closing_) {
        return;
    }
    RunContext context(look_, pace_, *check_, program_);
    context.ms = ms;
    context.errorHeld = look_.errorPending == 1;
    context.traced = Traced();
    context.phaseWaits = phaseWaits_;
    context.labelsWaitMs = labelsWaitMs_;
    bool closeAsked = false;
    context.closeAsked = [this, &closeAsked] {
        if (tracer_ != nullptr && !closeAsked) {
            tracer_->CloseAsked();
        }
        closeAsked = true;
    };
    plan_.director(context);
    if (!context.event.empty()) {
        record_.Event(ms, context.event);
    }
    if (context.running && *context.running != 0 && *context.running != host_.running) {
        host_.running = *context.running;
        block_->SetRunning(host_.running);
        record_.Event(ms, "running = " + std::to_string(host_.running));
    }
    if (context.loadLevel && *context.loadLevel != host_.loadLevel) {
        host_.loadLevel = *context.loadLevel;
        block_->SetLoadLevel(host_.loadLevel);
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
        endBound_.Begin(LoopWakes(), CpuNow());
        host_.closeRequested = true;
        context.closeAsked();
        momentSettled_ = true;
        rules_.Pass(RULE_MOMENT);
    } else if (!context.notReached.empty()) {
        MomentNotReached(ms, context.notReached);
    } else if (context.placeStop) {
        PlaceStop(ms, *context.placeStop);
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
    endBound_.Begin(LoopWakes(), CpuNow());
    cycleAtStop_ = look_.cycleCount;
    host_.running = 0;
    host_.stopRequested = true;
    if (placing_) {
        placing_ = false;
        tracer_->PlaceStop({});
    }
    block_->SetRunning(0);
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
        if (tracer_ != nullptr) {
            tracer_->CloseAsked();
        }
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
        if (!endBound_.Passed(ms - EndAskedMs(), ExitBoundMs(), LoopWakes(),
                              [this] { return CpuNow(); })) {
            return false;
        }
        outcome_.killedWhy = "did not end within " + Seconds(ExitBoundMs()) + " of the " +
                             EndAsked() + endBound_.Text();
        if (tracer_ != nullptr && tracer_->FollowedTheClose()) {
            // Its threads end one after another as the window closes, and under Wine a thread
            // that a watch of the trace stops as another's event stops the process can wait for
            // ever: where the trace followed the close, so held a thread may be.
            RunAgain("it " + outcome_.killedWhy +
                         ", its close followed by the trace, under which Wine can hold a thread "
                         "for ever",
                     !heldBefore_);
            return false;
        }
        program_.Kill();
        killed_ = true;
        return true;
    }
    if (!pace_.published()) {
        if (!startBound_.Passed(ms, START_BOUND_MS, LoopWakes(), [this] { return CpuNow(); })) {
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

CpuUse PluginRun::CpuNow() const {
    return CpuUseOf(program_.ProcessIds());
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
        return outcome_.endMs + AFTER_END_WRITES_MS + OUTPUT_DRAIN_MS + KILL_WAIT_MS;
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
