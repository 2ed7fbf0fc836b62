// cycle_scenarios.cpp: the scenarios that run a plugin's cycles: a host that takes everything at
// once, a slow one, one that holds a flag long, stops in every phase, load levels that change, an
// odd host, and load levels the host never writes.
#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "rules/announced.h"
#include "scenarios/scenario_moments.h"
#include "test_cycle.h"

namespace {

const char RULE_PAUSE_BOUNDED[] = "each pause lasts 0 to 2000 ms, whatever loadLevel holds";

// The pause a load level can ask for at the most, and what a machine's timing adds to it.
constexpr std::uint64_t LONGEST_PAUSE_MS = PAUSE_BASE * PAUSE_STEP_MS;
constexpr std::uint64_t PAUSE_SLACK_MS = 250;

// How far a scenario waits for a moment that a plugin's design need not have.
constexpr std::int32_t SEARCH_CYCLES = 14;

// The stop part of the way into a phase. Under the trace it is written at the plugin's wait of
// that step of the phase, counted by the waits of the same phase before; looked at only, at that
// point of the phase's time.
std::unique_ptr<SteppedRun> StopInPhase(const char* name, const std::string& program,
                                        ProgramKind kind, ScenarioResult* result,
                                        std::int32_t state, double fraction, int loadLevel) {
    return ScenarioRun(
        [=]() {
            PluginPlan plan = ScenarioPlan(name, program, kind, loadLevel);
            plan.moment = std::to_string(static_cast<int>(fraction * 100 + 0.5)) +
                          " % of the way into a " + PhaseName(state) + ", timed by the one before";
            plan.director = [state, fraction](RunContext& run) {
                std::string why;
                if (run.traced) {
                    if (PhaseStepDue(run, state, fraction, &why)) {
                        run.placeStop = StopPlacement{StopPlace::PhaseStep, 0, state,
                                                      PhaseStep(run, state, fraction)};
                    } else if (!why.empty()) {
                        run.notReached = why;
                    }
                } else if (PhasePointDue(run, state, fraction, &why)) {
                    run.stopNow = true;
                } else if (!why.empty()) {
                    run.notReached = why;
                }
            };
            return plan;
        },
        result);
}

} // namespace

std::unique_ptr<SteppedRun> FirstCycles(const std::string& program, ProgramKind kind,
                                        ScenarioResult* result) {
    return ScenarioRun(
        [=]() {
            PluginPlan plan = ScenarioPlan("first-cycles", program, kind);
            if (kind == GUI_PLUGIN) {
                // The name among other tokens, as a host may pass it.
                plan.tokens = {program, "--before", BLOCK_TOKEN, "--after"};
            }
            plan.moment = "the end of cycle 2";
            plan.director = [](RunContext& run) {
                if (run.pace.cycles() >= 2) {
                    run.stopNow = true;
                }
            };
            return plan;
        },
        result);
}

std::unique_ptr<SteppedRun> SlowHost(const std::string& program, ProgramKind kind,
                                     ScenarioResult* result) {
    return ScenarioRun(
        [=]() {
            PluginPlan plan = ScenarioPlan("slow-host", program, kind);
            plan.errors = {
                {0, {AckMode::Delay, 2500}}, {2, {AckMode::Ack, 0}}, {11, {AckMode::Never, 0}}};
            plan.labels = {{0, {AckMode::Delay, 2500}}};
            plan.moment = "the plugin waiting for the error slot after cycle 11";
            // Past the caption switch of a plugin that has one; then the error slot is never given
            // back. Once the held error is older than the plugin's own time from one error to the
            // next, it waits for the slot. A plugin whose errors come a few cycles apart has its
            // next one due some cycles after the hold began: the search goes on for HOLD_CYCLES
            // more once the host holds one.
            constexpr std::int32_t HOLD_CYCLES = 6;
            auto heldFrom = std::make_shared<std::int32_t>(-1); // the cycle the hold began in
            plan.director = [heldFrom](RunContext& run) {
                const Pace& pace = run.pace;
                if (*heldFrom < 0 && pace.cycles() >= 11 && run.errorHeld) {
                    *heldFrom = pace.cycles();
                }
                if (pace.cycles() >= 11 && run.errorHeld && pace.errors() >= 1 &&
                    run.ms - pace.lastErrorMs() >= pace.lastErrorIntervalMs() + 700) {
                    run.stopNow = true;
                } else if (*heldFrom < 0 && pace.cycles() >= SEARCH_CYCLES) {
                    run.notReached = "no error to hold after cycle 11 within " +
                                     std::to_string(SEARCH_CYCLES) + " cycles";
                } else if (*heldFrom >= 0 && pace.cycles() >= *heldFrom + HOLD_CYCLES) {
                    run.notReached =
                        "the host held an error from cycle " + std::to_string(*heldFrom) +
                        " on, and in the " + std::to_string(HOLD_CYCLES) +
                        " cycles after it the plugin did not come to wait for the slot (no "
                        "next error of its own came due, or it let it go)";
                }
            };
            return plan;
        },
        result);
}

namespace {

// The plugin waits for a flag the host holds, for longer than any give-up timer of its own might
// run (8 s past the moment it began to wait), and goes on once the host takes it.
const char RULE_GOES_ON[] =
    "a plugin waits for a held flag as long as the host holds it, and goes on once it is taken";
constexpr std::uint64_t LONG_HOLD_MS = 8000;

// What a scenario that holds a flag saw of it.
struct Hold {
    // 0 waiting for the moment, -1 ready to hold what comes, 1 holding, 2 taken, 3 the plugin
    // went on
    int phase = 0;
    std::uint64_t waitingSinceMs = 0;
    std::uint64_t takenMs = 0;
    int risesAtTake = 0;
    std::int32_t cyclesAtTake = 0;
    std::uint64_t boundMs = 0; // how long after the take it may take the plugin to go on
    std::string what;

    // Holding: once the plugin has waited long enough, true: the host takes the flag now.
    // `rises` counts the flag's rises so far.
    bool Take(RunContext& run, int rises) {
        if (run.ms < waitingSinceMs + LONG_HOLD_MS) {
            return false;
        }
        run.waitsOnHold = false;
        phase = 2;
        takenMs = run.ms;
        risesAtTake = rises;
        cyclesAtTake = run.pace.cycles();
        return true;
    }
    // Taken: the plugin goes on (a new rise of the flag, or a cycle of its own; one that gave up
    // waiting published already, and is judged for that by the rule of its data), or the bound
    // passes; either way the run stops.
    void WatchGoingOn(RunContext& run, int rises) {
        if (rises > risesAtTake || run.pace.cycles() > cyclesAtTake) {
            phase = 3;
            run.stopNow = true;
        } else if (run.ms - takenMs > boundMs) {
            run.stopNow = true;
        }
    }
};

void JudgeHold(const Hold& hold, RuleBook& rules) {
    if (hold.phase <= 0) {
        return; // the host held nothing yet: the scenario's own rule says why
    }
    if (hold.phase < 2) {
        rules.NotReached(RULE_GOES_ON,
                         "the run ended before the host took the " + hold.what + " it held");
    } else if (hold.phase == 2) {
        rules.Fail(RULE_GOES_ON, static_cast<std::int64_t>(hold.takenMs),
                   "the host took the " + hold.what + " it had held for " +
                       std::to_string((hold.takenMs - hold.waitingSinceMs) / 1000) +
                       " s after the plugin began to wait, and then neither a new one nor another "
                       "cycle came within " +
                       std::to_string(hold.boundMs) + " ms");
    }
    rules.Pass(RULE_GOES_ON);
}

} // namespace

std::unique_ptr<SteppedRun> CaptionSlot(const std::string& program, ProgramKind kind,
                                        ScenarioResult* result) {
    return ScenarioRun(
        [=]() {
            PluginPlan plan = ScenarioPlan("caption-slot", program, kind);
            plan.moment = "the plugin waiting for the caption slot to publish another caption set";
            plan.holdLabelsAtStart = true;
            result->rules.Name(RULE_GOES_ON);
            // Captions held from the start: a plugin that wants to publish a new set waits, and its
            // block stays still for longer than it ever does in its cycles. Held 8 s more, then
            // taken: the new set must come, and none before.
            auto hold = std::make_shared<Hold>();
            hold->what = "captions";
            hold->boundMs = CAPTION_SLOT_POLL_MS + 3000;
            plan.director = [hold](RunContext& run) {
                const Pace& pace = run.pace;
                switch (hold->phase) {
                case 0: {
                    std::uint64_t wait =
                        std::max<std::uint64_t>(1500, 2 * pace.longestGapMs() + 500);
                    if (pace.firstCycleMs() == 0) {
                        wait = std::max<std::uint64_t>(wait, 3000);
                    }
                    // Two cycles first, so that the plugin's own still times, its pause among them,
                    // are known before a still block is taken for a wait. Under the trace the
                    // wait is the plugin's own: its first after it found the flag set.
                    if (pace.cycles() >= 2 && run.look.labelsChanged == 1 &&
                        (run.labelsWaitMs > 0 || run.ms - pace.changeSinceMs() >= wait)) {
                        hold->phase = 1;
                        hold->waitingSinceMs =
                            run.labelsWaitMs > 0 ? run.labelsWaitMs : pace.changeSinceMs();
                        run.waitsOnHold = true;
                    } else if (pace.cycles() >= SEARCH_CYCLES) {
                        run.notReached = "no second caption set within " +
                                         std::to_string(SEARCH_CYCLES) + " cycles";
                    }
                    break;
                }
                case 1:
                    if (hold->Take(run, run.check.labelsRiseCount())) {
                        run.holdLabels = false;
                    }
                    break;
                case 2:
                    hold->WatchGoingOn(run, run.check.labelsRiseCount());
                    break;
                }
            };
            plan.judge = [hold, result](const RunOutcome&, const Pace&) {
                JudgeHold(*hold, result->rules);
            };
            return plan;
        },
        result);
}

// An error held while the plugin waits for the slot, for longer than any give-up timer of its own
// might run, then taken: no new error while it is held, and the next comes once it is taken. A
// plugin's errors may come up to HOLD_SEARCH_CYCLES apart: its first within as many cycles, each
// next one within as many after the one before.
std::unique_ptr<SteppedRun> ErrorHold(const std::string& program, ProgramKind kind,
                                      ScenarioResult* result) {
    return ScenarioRun(
        [=]() {
            constexpr std::int32_t HOLD_SEARCH_CYCLES = 6;
            PluginPlan plan = ScenarioPlan("error-hold", program, kind);
            plan.moment = "the plugin waiting for the error slot, an error held for 8 s";
            result->rules.Name(RULE_GOES_ON);
            auto hold = std::make_shared<Hold>();
            hold->what = "error";
            // The cycle (counted from 1) of the plugin's last error, and the errors and cycles seen
            // so far. A cycle's error comes before its end: one seen at the look that shows its
            // cycle ended belongs to the cycle that ended there.
            struct Errors {
                std::int32_t lastInCycle = 0;
                int seen = 0;
                std::int32_t cycles = 0;
            };
            auto errors = std::make_shared<Errors>();
            plan.director = [hold, errors](RunContext& run) {
                const Pace& pace = run.pace;
                if (pace.errors() != errors->seen) {
                    errors->seen = pace.errors();
                    errors->lastInCycle = pace.cycles() + (pace.cycles() > errors->cycles ? 0 : 1);
                }
                errors->cycles = pace.cycles();
                // The cycle HOLD_SEARCH_CYCLES after the last error's has ended without one.
                const bool overdue = pace.cycles() >= errors->lastInCycle + HOLD_SEARCH_CYCLES;
                const std::string within = std::to_string(HOLD_SEARCH_CYCLES) + " cycles";
                // The plugin's own time from one error to the next: it waits once that has passed.
                const std::uint64_t interval =
                    std::max<std::uint64_t>(pace.lastErrorIntervalMs(), 200);
                switch (hold->phase) {
                case 0:
                    // Once its own time from one error to the next is known, the next error is
                    // held.
                    if (pace.cycles() >= 2 && pace.errors() >= 2 && !run.errorHeld) {
                        run.holdErrors = true;
                        hold->phase = -1;
                    } else if (overdue) {
                        run.notReached = pace.errors() == 0
                                             ? "no error of its own within " + within
                                             : "its second error did not come within " + within +
                                                   " of its first";
                    }
                    break;
                case -1:
                    if (run.errorHeld) {
                        hold->phase = 1;
                        hold->waitingSinceMs = run.ms + interval;
                        run.waitsOnHold = true;
                    } else if (overdue) {
                        run.notReached =
                            "no error to hold: none came within " + within + " of its last";
                    }
                    break;
                case 1:
                    if (hold->Take(run, run.check.errorRiseCount())) {
                        run.holdErrors = false;
                        hold->boundMs = interval + ERROR_SLOT_POLL_MS + 3000;
                    }
                    break;
                case 2:
                    hold->WatchGoingOn(run, run.check.errorRiseCount());
                    break;
                }
            };
            plan.judge = [hold, result](const RunOutcome&, const Pace&) {
                JudgeHold(*hold, result->rules);
            };
            return plan;
        },
        result);
}

std::unique_ptr<SteppedRun> StopWriteEarly(const std::string& program, ProgramKind kind,
                                           ScenarioResult* result) {
    return StopInPhase("stop-write-early", program, kind, result, STATE_WRITING, 0.05, 100);
}

std::unique_ptr<SteppedRun> StopWriteLate(const std::string& program, ProgramKind kind,
                                          ScenarioResult* result) {
    return StopInPhase("stop-write-late", program, kind, result, STATE_WRITING, 0.95, 100);
}

// At load level 50: the pause that would follow the read phase is one that a plugin stopped in it
// must leave out, where at level 100 there is none to leave out.
std::unique_ptr<SteppedRun> StopRead(const std::string& program, ProgramKind kind,
                                     ScenarioResult* result) {
    return StopInPhase("stop-read", program, kind, result, STATE_READING, 0.5, 50);
}

// Load level 50: the stop written as the plugin pauses, at the wait of its pause under the trace
// (it then reads running at the end of its cycle), or 40 % of the way into the pause looked at.
std::unique_ptr<SteppedRun> StopPause(const std::string& program, ProgramKind kind,
                                      ScenarioResult* result) {
    return ScenarioRun(
        [=]() {
            PluginPlan plan = ScenarioPlan("stop-pause", program, kind, 50);
            plan.moment = "the plugin's pause (state 6, or its waits after a read phase)";
            plan.director = [](RunContext& run) {
                std::string why;
                if (run.traced) {
                    // After a first cycle, whose pause is judged whole.
                    if (run.pace.cycles() >= 1) {
                        run.placeStop = StopPlacement{StopPlace::Pause};
                    }
                } else if (PhasePointDue(run, STATE_SLEEPING, 0.4, &why)) {
                    run.stopNow = true;
                } else if (!why.empty()) {
                    run.notReached = why;
                }
            };
            return plan;
        },
        result);
}

// The stop written at the store that ends the initial state: the plugin finds running 0 at its
// first look and leaves at once, without a phase.
std::unique_ptr<SteppedRun> StopAtStart(const std::string& program, ProgramKind kind,
                                        ScenarioResult* result) {
    return ScenarioRun(
        [=]() {
            PluginPlan plan = ScenarioPlan("stop-at-start", program, kind);
            plan.moment = "the store of labelsChanged that ends the initial state";
            plan.placeAtStart = StopPlacement{StopPlace::InitialState};
            return plan;
        },
        result);
}

// The stop written while the plugin waits for the error slot: an error held from cycle 2 on, and
// the stop at the plugin's first wait after it found it held.
std::unique_ptr<SteppedRun> StopErrorWait(const std::string& program, ProgramKind kind,
                                          ScenarioResult* result) {
    return ScenarioRun(
        [=]() {
            PluginPlan plan = ScenarioPlan("stop-error-wait", program, kind);
            plan.moment = "the plugin waiting for the error slot, an error held";
            auto holding = std::make_shared<bool>(false);
            plan.director = [holding](RunContext& run) {
                const Pace& pace = run.pace;
                if (!run.traced) {
                    run.notReached =
                        "the stop is written at the plugin's own wait for the slot, which "
                        "only the trace sees";
                } else if (!*holding && pace.cycles() >= 2 && pace.errors() >= 1 &&
                           !run.errorHeld) {
                    *holding = true;
                    run.holdErrors = true;
                    run.placeStop = StopPlacement{StopPlace::SlotWait, BY_ERROR};
                } else if (pace.cycles() >= 6) {
                    run.notReached = "no wait for a held error slot within 6 cycles";
                }
            };
            return plan;
        },
        result);
}

// The stop written while the plugin waits to publish new captions: labelsChanged held from the
// start, and the stop at the plugin's first wait after it found it held.
std::unique_ptr<SteppedRun> StopCaptionWait(const std::string& program, ProgramKind kind,
                                            ScenarioResult* result) {
    return ScenarioRun(
        [=]() {
            PluginPlan plan = ScenarioPlan("stop-caption-wait", program, kind);
            plan.moment = "the plugin waiting for the caption slot, labelsChanged held";
            plan.holdLabelsAtStart = true;
            plan.placeAtStart = StopPlacement{StopPlace::SlotWait, BY_LABELS};
            plan.director = [](RunContext& run) {
                if (run.pace.cycles() >= SEARCH_CYCLES) {
                    run.notReached = "no second caption set within " +
                                     std::to_string(SEARCH_CYCLES) +
                                     " cycles, so no wait for the caption slot";
                }
            };
            return plan;
        },
        result);
}

namespace {

// The host's values changed in the write phases, one set a cycle from the second on: each pause
// must follow the load level of its own cycle.
struct HostStage {
    std::int32_t running;
    std::int32_t loadLevel;
};

std::unique_ptr<SteppedRun> StagedHost(const char* name, const std::string& program,
                                       ProgramKind kind, ScenarioResult* result,
                                       std::vector<HostStage> stages, const std::string& moment) {
    return ScenarioRun(
        [=]() {
            PluginPlan plan = ScenarioPlan(name, program, kind, stages[0].loadLevel);
            plan.running = stages[0].running;
            plan.moment = moment;
            plan.director = [stages](RunContext& run) {
                const std::int32_t cycles = run.pace.cycles();
                if (cycles >= static_cast<std::int32_t>(stages.size())) {
                    run.stopNow = true;
                } else if (cycles >= 2 && run.pace.SpansBegun(STATE_WRITING) == 0) {
                    run.notReached = "no write phase (state 3) to change the host's values in";
                } else if (cycles > 0 && run.pace.state() == STATE_WRITING) {
                    run.running = stages[cycles].running;
                    run.loadLevel = stages[cycles].loadLevel;
                }
            };
            return plan;
        },
        result);
}

} // namespace

// Values of running other than 1, which mean go on as much as 1 does, and load levels changed
// within 0..100.
std::unique_ptr<SteppedRun> OddHost(const std::string& program, ProgramKind kind,
                                    ScenarioResult* result) {
    return StagedHost("odd-host", program, kind, result, {{2, 0}, {-1, 100}, {2, 60}, {-1, 100}},
                      "cycle 4, the host having written running 2 and -1 and loadLevel 0, 100, "
                      "60 and 100");
}

std::unique_ptr<SteppedRun> LoadLevels(const std::string& program, ProgramKind kind,
                                       ScenarioResult* result) {
    return StagedHost("load-levels", program, kind, result, {{1, 100}, {1, 0}, {1, 60}, {1, 100}},
                      "cycle 4, the host having written loadLevel 0, 60 and 100 in write phases");
}

// Load levels the host never writes (outside 0..100), from the first write phase on: what a plugin
// makes of them is left to it, so what they can bring about (a pause of any length, a plugin that
// cannot end in time or crashes on them) is advice; every other rule holds here as anywhere, and a
// fault before the first such level is a fault. A plugin that clamps the level keeps its pauses
// within 0..2000 ms whatever it finds there.
std::unique_ptr<SteppedRun> LoadOutOfRange(const std::string& program, ProgramKind kind,
                                           ScenarioResult* result) {
    return ScenarioRun(
        [=]() {
            static const std::int32_t LEVELS[] = {-1, 101, INT_MIN, INT_MAX};
            constexpr std::int32_t STAGE_COUNT = sizeof LEVELS / sizeof LEVELS[0];
            result->rules.AdviseOnly(
                {RULE_PAUSE_BOUNDED, RULE_PAUSE, RULE_BOUNDS, RULE_FINAL_STATE, RULE_EXIT});
            PluginPlan plan = ScenarioPlan("load-out-of-range", program, kind);
            plan.moment = "cycle " + std::to_string(STAGE_COUNT) +
                          ", the host having written loadLevel -1, 101, -2147483648 and 2147483647";
            // The longest pause, and the load level it was made at.
            struct Pauses {
                std::uint64_t longest = 0;
                std::int32_t loadLevel = 0;
            };
            auto pauses = std::make_shared<Pauses>();
            // The next level once a cycle has ended and the next one has begun, well before its
            // pause; a pause past the longest any level in 0..100 asks for ends the run at once.
            plan.director = [pauses, result](RunContext& run) {
                if (run.pace.state() == STATE_SLEEPING &&
                    run.ms - run.pace.stateSinceMs() > pauses->longest) {
                    pauses->longest = run.ms - run.pace.stateSinceMs();
                    pauses->loadLevel = run.look.loadLevel;
                }
                const std::int32_t cycles = run.pace.cycles();
                if (cycles >= STAGE_COUNT || pauses->longest > LONGEST_PAUSE_MS + PAUSE_SLACK_MS) {
                    run.stopNow = true;
                    return;
                }
                if ((cycles > 0 && run.pace.state() != STATE_SLEEPING) ||
                    run.pace.state() == STATE_WRITING) {
                    run.loadLevel = LEVELS[cycles];
                    result->rules.AdviseFrom(static_cast<std::int64_t>(run.ms));
                }
            };
            result->rules.Name(RULE_PAUSE_BOUNDED);
            plan.judge = [result, pauses](const RunOutcome& outcome, const Pace& pace) {
                std::uint64_t longest =
                    std::max(pace.LongestSpanMs(STATE_SLEEPING), pauses->longest);
                if (pace.state() == STATE_SLEEPING) {
                    longest = std::max(longest, outcome.endMs - pace.stateSinceMs());
                }
                if (pace.SpansBegun(STATE_SLEEPING) == 0) {
                    result->rules.NotReached(RULE_PAUSE_BOUNDED, "no pause (state 6) was seen");
                } else if (longest > LONGEST_PAUSE_MS + PAUSE_SLACK_MS) {
                    result->rules.Fail(
                        RULE_PAUSE_BOUNDED,
                        "a pause (state 6) lasted " + std::to_string(longest) +
                            " ms, at loadLevel " + std::to_string(pauses->loadLevel) +
                            ", a level the host never writes: a level taken as the "
                            "nearer end of 0..100 keeps every pause within 0..2000 ms");
                }
                result->rules.Pass(RULE_PAUSE_BOUNDED);
            };
            return plan;
        },
        result);
}
