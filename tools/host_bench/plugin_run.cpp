// plugin_run.cpp: one run of a plugin against the bench's side of the block.
#include "plugin_run.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "bench_clock.h"
#include "host_region.h"
#include "live_view.h"
#include "recording.h"

// Plays the host through one run of a plugin: sets up the block, starts the program, and polls
// until the program ends or is killed. Each pass copies the block once, passes it to the
// conformance check if it changed or an idle interval has gone by, records changes, takes flags as
// the plan's policies say, and then decides on stopping, closing or killing. `last` is the copy
// the next look is compared with, and `host` tells the check what the host itself has done. A
// final look after the loop completes the outcome.
const char RULE_BOUNDS[] = "the plugin keeps to the time bounds";

namespace {

using FlagMember = std::uint8_t PluginInterfaceBlock::*;

// Applies until the check sees the initial state published, and only while no stop or closing is
// under way.
constexpr std::uint64_t START_BOUND_MS = 5000;
// Between two looks at an unchanged block, so that the pending-announcement bound is seen.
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

// The last step in the list whose cycle has been reached wins, so the steps must be in rising
// order. With ack from 0 and never from 2, cycle 1 is acknowledged and cycle 2 onwards is not.
// Before the first step, or with no steps, the flag is acknowledged at once.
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

// Taken over the whole plan, whichever cycle a step starts at, so one set of bounds serves for the
// entire run.
std::uint64_t LongestDelay(const std::vector<AckStep>& steps) {
    std::uint64_t longest = 0;
    for (const AckStep& step : steps) {
        if (step.policy.mode == AckMode::Delay) {
            longest = std::max<std::uint64_t>(longest, step.policy.delayMs);
        }
    }
    return longest;
}

// The host's side of one of the two flags the plugin waits on.
class Acknowledger {
  public:
    // True when the flag, set now, is to be cleared now.
    bool Due(bool set, std::uint64_t now, const AckPolicy& policy) {
        if (!set) {
            // A flag seen down ends the wait, so its next rise gets the full delay again.
            seen_ = false;
            return false;
        }
        if (!seen_) {
            seen_ = true;
            // The delay runs from the look that first saw the flag, not from the plugin's write.
            // With a delay of 100 first seen at 500, looks up to 599 say no and one at 600 says
            // yes.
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
        // The caller clears the flag now. Should the plugin raise it again before the next look,
        // that counts as a new rise.
        seen_ = false;
        return true;
    }
    // A delayed flag is not withheld: it will be cleared, and its delay is already part of the
    // time bounds.
    bool Withholding(bool set, const AckPolicy& policy) const {
        return set && policy.mode == AckMode::Never;
    }

  private:
    bool seen_ = false;
    std::uint64_t seenAt_ = 0;
};

std::string CommandLine(const PluginPlan& plan, const std::string& name) {
    std::vector<std::string> tokens;
    for (const std::string& token : plan.tokens) {
        // Only a token equal to the placeholder as a whole is replaced; one that merely contains
        // it is passed on unchanged.
        tokens.push_back(token == BLOCK_TOKEN ? name : token);
    }
    return JoinTokens(tokens);
}

std::string Seconds(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

} // namespace

double IdealCycleMs(int loadLevel) {
    // Counts pauses only, not the plugin's own work, so it is a lower estimate; the cycle bound
    // takes it three times and adds slack.
    return 2.0 * ITERATIONS_PER_PHASE * STEP_PAUSE_MS + CyclePauseMs(loadLevel);
}

// Blocks until the run is over. `plot`, `trace` and `view` may each be null. When `benchFailed` is
// set in the result, the program never ran and the other results mean nothing.
RunOutcome RunPlugin(const PluginPlan& plan, RuleBook& rules, PlotRecorder* plot,
                     TraceWriter* trace, LiveView* view) {
    RunOutcome outcome;
    HostRegion region(FreshBlockName("bench"),
                      plan.poison ? POISONED_REGION_SIZE : sizeof(PluginInterfaceBlock));
    if (!region.ok()) {
        outcome.benchFailed = true;
        outcome.benchError = "cannot create the block " + region.name();
        return outcome;
    }
    if (plan.poison) {
        region.Poison(plan.loadLevel);
    } else {
        region.Clear(plan.loadLevel);
    }
    HostView host;
    host.loadLevel = plan.loadLevel;
    PluginInterfaceBlock initial;
    // Taken before the program starts: it is the baseline for the check and for the first
    // comparison, so the plugin's very first write counts as a change.
    region.Look(&initial);
    ConformanceCheck check(rules, plan.gui, plan.poison, initial);
    if (plan.keepErrorRises) {
        check.KeepErrorRises();
    }
    rules.Name(RULE_BOUNDS);

    // The bounds, from the ideal timings and the waits the host itself imposes.
    const double ideal = IdealCycleMs(plan.loadLevel);
    const std::uint64_t errorDelay = LongestDelay(plan.errors);
    const std::uint64_t labelDelay = LongestDelay(plan.labels);
    // The host's own delays are added, so the plugin is not blamed for waits the host imposes: an
    // error delay of 500 ms adds 1500 ms here and 500 ms to the stall bound.
    const std::uint64_t cycleBoundMs = static_cast<std::uint64_t>(3 * ideal) +
                                       3 * (errorDelay + ERROR_SLOT_POLL_MS) + labelDelay +
                                       CAPTION_SLOT_POLL_MS + 2000;
    const std::uint64_t stallBoundMs =
        CyclePauseMs(plan.loadLevel) + errorDelay + labelDelay + 3000;
    const std::uint64_t exitBoundMs = static_cast<std::uint64_t>(plan.exitBoundSeconds * 1000);

    if (plan.gui) {
        HoldDesktop();
    }
    ProgramUnderTest program;
    // Without this, Sleep(1) can last a whole default timer tick, many times longer, and
    // short-lived changes would be missed. Each call needs its timeEndPeriod, on the failed start
    // below too.
    timeBeginPeriod(1);
    const BenchClock clock;
    std::string error;
    if (!program.Start(plan.program, CommandLine(plan, region.name()), "", false, &error)) {
        timeEndPeriod(1);
        outcome.benchFailed = true;
        outcome.benchError = error;
        return outcome;
    }

    Acknowledger errors, labels;
    RunContext context;
    context.program = &program;
    context.check = &check;
    context.rules = &rules;
    PluginInterfaceBlock last = initial, look;
    std::uint64_t lastObserved = 0, lastCloseAsk = 0, lastCycleRise = 0, publishedMs = 0;
    std::uint64_t closeMs = 0;
    std::int32_t cycleAtStop = 0;
    bool killed = false;

    auto stop = [&](std::uint64_t ms, const char* why) {
        // The first stop stands: later calls change neither its time nor its reason.
        if (outcome.stopped) {
            return;
        }
        outcome.stopped = true;
        outcome.stopMs = ms;
        // Kept so that the GUI closing below can tell whether the cycle under way at the stop has
        // ended since.
        cycleAtStop = look.cycleCount;
        host.running = 0;
        host.stopRequested = true;
        // `last` is left alone, so the next look sees `running` change, records it and restarts
        // the time since the last change.
        region.SetRunning(0);
        if (trace != nullptr) {
            trace->Event(ms, "stop requested");
        }
        if (view != nullptr) {
            view->Say(why);
        }
    };
    auto kill = [&](std::uint64_t ms, const std::string& why) {
        // For bounds broken before a stop: the failure is booked against the bounds rule here. A
        // program that overstays its stop is handled apart, through `killedWhy` and the check's
        // Finish.
        rules.Fail(RULE_BOUNDS, static_cast<std::int64_t>(ms), why);
        outcome.killedWhy = why;
        program.Kill();
        killed = true;
        if (view != nullptr) {
            view->Say(("host_bench: " + why + ": killed").c_str());
        }
    };
    // A change seen: into the trace and the plot as it comes, and onto the live view.
    auto record = [&](std::uint64_t ms, const PluginInterfaceBlock& before,
                      const PluginInterfaceBlock& now, bool show, bool force) {
        if (trace != nullptr) {
            trace->Change(ms, now);
        }
        if (plot != nullptr) {
            plot->Add(ms, now);
        }
        if (show && view != nullptr) {
            view->Show(ms, before, now, force, outcome.stopped);
        }
    };
    // The host's clear is a change of the block like any other: traced and plotted at its time.
    auto take = [&](FlagMember flag, std::uint64_t ms) {
        region.ClearFlag(flag);
        PluginInterfaceBlock after;
        // Looked at again because the plugin may have written between the pass's look and the
        // clear.
        region.Look(&after);
        check.Cleared(flag, after);
        record(ms, last, after, false, false);
        // Only the flag is brought up to date. Anything else the plugin changed meanwhile still
        // differs from `last`, so the next pass observes it as a change.
        last.*flag = 0;
    };

    for (;;) {
        const std::uint64_t ms = clock.Ms();
        region.Look(&look);
        const bool changed = std::memcmp(&look, &last, sizeof look) != 0;
        if (changed || ms - lastObserved >= IDLE_LOOK_MS) {
            // The tail is tested only in a poisoned run; otherwise the region ends with the
            // record, and -1 stands for no fault.
            check.Observe(ms, look, host, plan.poison ? region.TailFault() : -1);
            lastObserved = ms;
        }
        if (changed) {
            record(ms, last, look, true, false);
            if (look.state != last.state) {
                context.stateSinceMs = ms;
            }
            // Before the initial state is published, a change of the count is the plugin setting
            // the block up, not the end of a cycle.
            if (check.published() && look.cycleCount != last.cycleCount) {
                if (outcome.cycleRises++ == 0) {
                    outcome.firstCycleMs = ms;
                }
                outcome.lastCycleMs = ms;
                lastCycleRise = ms;
            }
            context.changeSinceMs = ms;
            // Must follow the recording and the comparisons above, which need the earlier copy.
            last = look;
        }

        const AckPolicy& errorPolicy = PolicyAt(plan.errors, look.cycleCount);
        const AckPolicy& labelPolicy = PolicyAt(plan.labels, look.cycleCount);
        context.ms = ms;
        context.look = look;
        context.errorHeld = look.errorPending == 1;
        context.stopped = outcome.stopped || context.closing;
        // Called before the host takes any flag, so the callback finds them as the plugin left
        // them. What it sets in `stopNow` or `closing` is acted on in this same pass.
        if (plan.onLook) {
            plan.onLook(context);
        }
        if (context.closing) {
            host.closeRequested = true;
        }

        // Only the value 1 counts as set; any other byte is neither taken nor timed.
        if (errors.Due(look.errorPending == 1, ms, errorPolicy)) {
            take(&PluginInterfaceBlock::errorPending, ms);
            ++outcome.errorsTaken;
        }
        if (labels.Due(look.labelsChanged == 1, ms, labelPolicy)) {
            take(&PluginInterfaceBlock::labelsChanged, ms);
        }
        // The three flags the plugin never waits on are taken as soon as they are seen.
        for (FlagMember flag :
             {&PluginInterfaceBlock::stateChanged, &PluginInterfaceBlock::user1ValueChanged,
              &PluginInterfaceBlock::user2ValueChanged}) {
            if (look.*flag == 1) {
                take(flag, ms);
            }
        }

        // Tested before the stop decisions, so a plugin that ended by itself is not marked as
        // stopped by a condition met in the same pass.
        if (program.Ended()) {
            outcome.ended = true;
            break;
        }

        const bool withheld = errors.Withholding(look.errorPending == 1, errorPolicy) ||
                              labels.Withholding(look.labelsChanged == 1, labelPolicy);
        // The first condition that holds gives the stop its reason. The cycle count is trusted
        // only once the initial state is published, and only the overrun of the run's bound also
        // fails a rule.
        if (!outcome.stopped) {
            if (context.stopNow) {
                stop(ms, "host_bench: stop requested (running = 0)");
            } else if (plan.stopAfterSeconds > 0 && ms >= plan.stopAfterSeconds * 1000) {
                stop(ms, "host_bench: stop requested (running = 0)");
            } else if (plan.stopAfterCycles > 0 && look.cycleCount >= plan.stopAfterCycles &&
                       check.published()) {
                stop(ms, "host_bench: stop requested (running = 0)");
            } else if (plan.runBoundSeconds > 0 && ms > plan.runBoundSeconds * 1000 &&
                       !context.closing) {
                rules.Fail(RULE_BOUNDS, static_cast<std::int64_t>(ms),
                           "waited " + Seconds(ms) + " for " + plan.waitingFor);
                stop(ms, "host_bench: the run's moment did not come: stop requested");
            } else if (withheld && ms - context.changeSinceMs > WITHHELD_STOP_MS &&
                       !context.closing) {
                stop(ms, "host_bench: the plugin waits for a flag that this host never clears: "
                         "stop requested (running = 0)");
            }
        }
        if (context.closing && closeMs == 0) {
            closeMs = ms;
        }
        // A GUI plugin ends with its window, as when the user closes it: asked until it ends.
        const std::uint64_t stillFor = ms - std::max(outcome.stopMs, context.changeSinceMs);
        // Stillness counts from the later of the stop and the last change, so quiet before the
        // stop does not help. Stopped at count 2 and now at 3, the window is asked after 100 ms
        // unchanged; still at 2, it takes the full GUI_QUIET_MS.
        if (plan.gui && outcome.stopped && !host.closeRequested &&
            (stillFor >= GUI_QUIET_MS ||
             (look.cycleCount != cycleAtStop && stillFor >= GUI_CYCLE_DONE_QUIET_MS))) {
            host.closeRequested = true;
            if (trace != nullptr) {
                trace->Event(ms, "window asked to close");
            }
        }
        if (host.closeRequested && outcome.stopped && ms - lastCloseAsk >= CLOSE_REPEAT_MS) {
            program.AskToClose();
            lastCloseAsk = ms;
        }
        if (check.published() && publishedMs == 0) {
            publishedMs = ms;
        }

        // Once a stop or closing is under way only the exit bound applies; the start, cycle and
        // stall bounds no longer do. If both happened, the time runs from the stop.
        if (outcome.stopped || context.closing) {
            const std::uint64_t since = outcome.stopped ? outcome.stopMs : closeMs;
            if (ms - since > exitBoundMs) {
                outcome.killedWhy = "did not end within " + Seconds(exitBoundMs) + " of the " +
                                    (outcome.stopped ? "stop request" : "window's closing");
                program.Kill();
                killed = true;
                break;
            }
        } else if (!check.published()) {
            if (ms > START_BOUND_MS) {
                kill(ms, "waited " + Seconds(START_BOUND_MS) +
                             " for the plugin's initial state (labelsChanged to rise)");
                // Leaves the loop with `ended` still false, which is how the code after it tells a
                // kill from a normal end.
                break;
            }
        } else if (!withheld) {
            // The first cycle has no earlier rise to count from, so it is timed from the published
            // state.
            const std::uint64_t cycleFrom = lastCycleRise > 0 ? lastCycleRise : publishedMs;
            if (ms - cycleFrom > cycleBoundMs) {
                kill(ms, "waited " + Seconds(cycleBoundMs) + " for cycle " +
                             std::to_string(look.cycleCount + 1) + " to end");
                break;
            }
            if (ms - context.changeSinceMs > stallBoundMs) {
                kill(ms, "the block has not changed for " + Seconds(stallBoundMs) +
                             ": waiting for the plugin's next step");
                break;
            }
        }
        if (plan.spin) {
            // Gives up only the rest of the time slice, so looks follow each other as closely as
            // possible at the cost of a busy processor.
            Sleep(0);
        } else {
            Sleep(1);
        }
    }
    if (context.closing && !outcome.stopped) {
        // Closed through its window: the end counts as asked for.
        outcome.stopped = true;
        outcome.stopMs = closeMs;
    }
    timeEndPeriod(1);
    const std::uint64_t endMs = clock.Ms();
    outcome.endMs = endMs;
    outcome.exitCode = program.exitCode();
    rules.Pass(RULE_BOUNDS);

    // Catches what the plugin wrote between the loop's last look and its end.
    region.Look(&look);
    if (std::memcmp(&look, &last, sizeof look) != 0) {
        record(endMs, last, look, true, true);
    }
    if (trace != nullptr) {
        trace->Event(endMs, outcome.ended ? "plugin ended" : "plugin killed");
    }
    if (plot != nullptr) {
        plot->Stop(outcome.stopMs);
        plot->End(endMs, outcome.ended);
    }
    RunEnd end;
    end.ended = outcome.ended && !killed;
    // A plugin closed through its window was marked as stopped above, so it does not count as
    // ending too early.
    end.endedBeforeStop = outcome.ended && !outcome.stopped;
    end.exitCode = outcome.exitCode;
    end.exitBoundSeconds = plan.exitBoundSeconds;
    end.killedWhy = outcome.killedWhy;
    // Gets the final copy with the host's final state, since the rules about the end depend on
    // both.
    check.Finish(endMs, look, host, plan.poison ? region.TailFault() : -1, end);
    outcome.last = look;
    outcome.errorsSeen = check.errorRiseCount();
    outcome.errorRises = check.errorRises();
    return outcome;
}
