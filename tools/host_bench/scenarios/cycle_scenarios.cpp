// cycle_scenarios.cpp: the scenarios that run a plugin's cycles: a host that takes everything at
// once, a slow one, one that never takes the captions, stops in every phase, an odd host.
#include <algorithm>
#include <climits>
#include <memory>

#include "scenarios/scenario_moments.h"
#include "test_cycle.h"

namespace {

const char RULE_PAUSE[] = "each pause lasts 0 to 2000 ms, whatever loadLevel holds";

// The pause a load level can ask for at the most, and what a machine's timing adds to it.
constexpr std::uint64_t LONGEST_PAUSE_MS = PAUSE_BASE * PAUSE_STEP_MS;
constexpr std::uint64_t PAUSE_SLACK_MS = 250;

// How far a scenario waits for a moment that a plugin's design need not have.
constexpr std::int32_t SEARCH_CYCLES = 14;

std::unique_ptr<SteppedRun> StopInPhase(const char* name, const std::string& program,
                                        ProgramKind kind, ScenarioResult* result,
                                        std::int32_t state, double fraction, int loadLevel) {
    PluginPlan plan = ScenarioPlan(name, program, kind, loadLevel);
    plan.moment = std::to_string(static_cast<int>(fraction * 100 + 0.5)) + " % of the way into a " +
                  PhaseName(state) + ", timed by the one before";
    plan.director = [state, fraction](RunContext& run) {
        std::string why;
        if (PhasePointDue(run, state, fraction, &why)) {
            run.stopNow = true;
        } else if (!why.empty()) {
            run.notReached = why;
        }
    };
    return ScenarioRun(std::move(plan), result);
}

} // namespace

std::unique_ptr<SteppedRun> FirstCycles(const std::string& program, ProgramKind kind,
                                        ScenarioResult* result) {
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
    return ScenarioRun(std::move(plan), result);
}

std::unique_ptr<SteppedRun> SlowHost(const std::string& program, ProgramKind kind,
                                     ScenarioResult* result) {
    PluginPlan plan = ScenarioPlan("slow-host", program, kind);
    plan.errors = {{0, {AckMode::Delay, 2500}}, {2, {AckMode::Ack, 0}}, {11, {AckMode::Never, 0}}};
    plan.labels = {{0, {AckMode::Delay, 2500}}};
    plan.moment = "the plugin waiting for the error slot after cycle 11";
    // Past the caption switch of a plugin that has one; then the error slot is never given back.
    // Once the held error is older than the plugin's own time from one error to the next, it
    // waits for the slot.
    auto held = std::make_shared<bool>(false);
    plan.director = [held](RunContext& run) {
        const Pace& pace = run.pace;
        *held = *held || (pace.cycles() >= 11 && run.errorHeld);
        if (pace.cycles() >= 11 && run.errorHeld && pace.errors() >= 1 &&
            run.ms - pace.lastErrorMs() >= pace.lastErrorIntervalMs() + 700) {
            run.stopNow = true;
        } else if (pace.cycles() >= SEARCH_CYCLES) {
            run.notReached =
                *held ? "the plugin went on reporting errors while the host held one, rather than "
                        "wait for the slot, up to cycle " +
                            std::to_string(SEARCH_CYCLES)
                      : "no error to hold after cycle 11 within " + std::to_string(SEARCH_CYCLES) +
                            " cycles";
        }
    };
    return ScenarioRun(std::move(plan), result);
}

std::unique_ptr<SteppedRun> CaptionSlot(const std::string& program, ProgramKind kind,
                                        ScenarioResult* result) {
    PluginPlan plan = ScenarioPlan("caption-slot", program, kind);
    plan.labels = {{0, {AckMode::Never, 0}}};
    plan.moment = "the plugin waiting for the caption slot to publish another caption set";
    // Captions are never taken: a plugin that wants to publish a new set waits, and its block
    // stays still for longer than it ever does in its cycles.
    plan.director = [](RunContext& run) {
        const Pace& pace = run.pace;
        std::uint64_t wait = std::max<std::uint64_t>(1500, 2 * pace.longestGapMs() + 500);
        if (pace.firstCycleMs() == 0) {
            wait = std::max<std::uint64_t>(wait, 3000);
        }
        if (run.look.labelsChanged == 1 && run.ms - pace.changeSinceMs() >= wait) {
            run.stopNow = true;
        } else if (pace.cycles() >= SEARCH_CYCLES) {
            run.notReached =
                "no second caption set within " + std::to_string(SEARCH_CYCLES) + " cycles";
        }
    };
    return ScenarioRun(std::move(plan), result);
}

std::unique_ptr<SteppedRun> StopWriteEarly(const std::string& program, ProgramKind kind,
                                           ScenarioResult* result) {
    return StopInPhase("stop-write-early", program, kind, result, STATE_WRITING, 0.05, 100);
}

std::unique_ptr<SteppedRun> StopWriteLate(const std::string& program, ProgramKind kind,
                                          ScenarioResult* result) {
    return StopInPhase("stop-write-late", program, kind, result, STATE_WRITING, 0.95, 100);
}

std::unique_ptr<SteppedRun> StopRead(const std::string& program, ProgramKind kind,
                                     ScenarioResult* result) {
    return StopInPhase("stop-read", program, kind, result, STATE_READING, 0.5, 100);
}

std::unique_ptr<SteppedRun> StopPause(const std::string& program, ProgramKind kind,
                                      ScenarioResult* result) {
    return StopInPhase("stop-pause", program, kind, result, STATE_SLEEPING, 0.4, 50);
}

// A host that writes load levels outside 0..100 and other non-zero values of running: the plugin
// must go on as for any non-zero running, and pause within 0..2000 ms whatever the level.
std::unique_ptr<SteppedRun> OddHost(const std::string& program, ProgramKind kind,
                                    ScenarioResult* result) {
    static const struct {
        std::int32_t running;
        std::int32_t loadLevel;
    } STAGES[] = {{2, -1}, {-1, 101}, {2, INT_MIN}, {-1, INT_MAX}};
    constexpr std::int32_t STAGE_COUNT = sizeof STAGES / sizeof STAGES[0];
    PluginPlan plan = ScenarioPlan("odd-host", program, kind, STAGES[0].loadLevel);
    plan.running = STAGES[0].running;
    plan.moment = "cycle " + std::to_string(STAGE_COUNT) +
                  ", the host having written loadLevel -1, 101, -2147483648 and 2147483647";
    // The longest pause, and the load level it was made at.
    struct Pauses {
        std::uint64_t longest = 0;
        std::int32_t loadLevel = 0;
    };
    auto pauses = std::make_shared<Pauses>();
    // The next values once a cycle has ended and the next one has begun, well before its pause.
    plan.director = [pauses](RunContext& run) {
        if (run.pace.state() == STATE_SLEEPING &&
            run.ms - run.pace.stateSinceMs() > pauses->longest) {
            pauses->longest = run.ms - run.pace.stateSinceMs();
            pauses->loadLevel = run.look.loadLevel;
        }
        const std::int32_t cycles = run.pace.cycles();
        if (cycles >= STAGE_COUNT) {
            run.stopNow = true;
            return;
        }
        if (cycles > 0 && run.pace.state() != STATE_SLEEPING) {
            run.running = STAGES[cycles].running;
            run.loadLevel = STAGES[cycles].loadLevel;
        }
    };
    result->rules.Name(RULE_PAUSE);
    plan.judge = [result, pauses](const RunOutcome& outcome, const Pace& pace) {
        std::uint64_t longest = std::max(pace.LongestSpanMs(STATE_SLEEPING), pauses->longest);
        if (pace.state() == STATE_SLEEPING) {
            longest = std::max(longest, outcome.endMs - pace.stateSinceMs());
        }
        if (pace.SpansBegun(STATE_SLEEPING) == 0) {
            result->rules.NotReached(RULE_PAUSE, "no pause (state 6) was seen");
        } else if (longest > LONGEST_PAUSE_MS + PAUSE_SLACK_MS) {
            result->rules.Fail(RULE_PAUSE, "a pause (state 6) lasted " + std::to_string(longest) +
                                               " ms, at loadLevel " +
                                               std::to_string(pauses->loadLevel));
        }
        result->rules.Pass(RULE_PAUSE);
    };
    return ScenarioRun(std::move(plan), result);
}
