// scenario_moments.cpp: what the scenarios' plugin runs share.
#include "scenarios/scenario_moments.h"

#include "record/recording.h"
#include "test_cycle.h"

namespace {

// How many cycles a scenario looks for a phase before it says the plugin has none.
constexpr std::int32_t PHASE_SEARCH_CYCLES = 3;
// A phase shorter than this has no inside to stop in.
constexpr std::uint64_t SHORTEST_PHASE_MS = 20;

// A plugin run with its timeline, for the report.
class ScenarioPluginRun : public SteppedRun {
  public:
    // The result is borrowed and must outlive the run, since its rules are handed on here and its
    // fields are filled in later.
    ScenarioPluginRun(PluginPlan plan, ScenarioResult* result)
        : result_(result), run_(std::move(plan), result->rules, &plot_, nullptr, nullptr) {}

    bool Start(std::string* benchError) override { return run_.Start(benchError); }
    int QuickLooksWanted(std::uint64_t benchMs) const override {
        return run_.QuickLooksWanted(benchMs);
    }
    bool QuickLook() override { return run_.QuickLook(); }
    void QuickLooksDone() override { run_.QuickLooksDone(); }
    // False means the run goes on and the result is still untouched; the outcome is copied only on
    // the step that returns true.
    bool Step() override {
        if (!run_.Step()) {
            return false;
        }
        result_->timeline = plot_.Svg(run_.plan().loadLevel, result_->rules.firstFaultMs());
        result_->output = run_.outcome().output;
        result_->fastChanges = run_.outcome().fastChanges;
        result_->untraced = run_.outcome().untraced;
        result_->traceContexts = run_.outcome().traceContexts;
        return true;
    }
    bool AfterItsEnd() override {
        if (!run_.AfterItsEnd()) {
            return false;
        }
        // Drawn again over the timeline from Step, so that it shows what the recorder and the
        // rules hold by now; the other fields keep what Step gave them.
        result_->timeline = plot_.Svg(run_.plan().loadLevel, result_->rules.firstFaultMs());
        return true;
    }

  private:
    ScenarioResult* result_;
    PlotRecorder plot_;
    // Declared after plot_, whose address it is given: members are built in this order and
    // destroyed in reverse, so the recorder outlives the run.
    PluginRun run_;
};

bool traceRuns = true;

} // namespace

// Read each time ScenarioPlan makes a plan, so a change counts for later plans, remade ones
// included, and not for those already made.
void TraceScenarioRuns(bool trace) {
    traceRuns = trace;
}

PluginPlan ScenarioPlan(const char* name, const std::string& program, ProgramKind kind,
                        int loadLevel) {
    PluginPlan plan;
    plan.name = name;
    plan.program = program;
    plan.gui = kind == GUI_PLUGIN;
    plan.trace = traceRuns;
    plan.tokens = plan.gui ? std::vector<std::string>{program, BLOCK_TOKEN}
                           : std::vector<std::string>{BLOCK_TOKEN};
    plan.loadLevel = loadLevel;
    return plan;
}

std::unique_ptr<SteppedRun> ScenarioRun(const std::function<PluginPlan()>& make,
                                        ScenarioResult* result) {
    PluginPlan plan = make();
    // Kept so that a run beginning again calls it anew; whatever `make` captured must therefore
    // stay valid as long as the run.
    plan.remake = make;
    return std::make_unique<ScenarioPluginRun>(std::move(plan), result);
}

std::string PhaseName(std::int32_t state) {
    switch (state) {
    case STATE_WRITING:
        return "write phase (state 3)";
    case STATE_READING:
        return "read phase (state 4)";
    case STATE_VERIFYING:
        return "verify step (state 5)";
    case STATE_SLEEPING:
        return "pause (state 6)";
    default:
        return "state " + std::to_string(state);
    }
}

// `why` is left alone when the answer is only "not yet", so the caller passes an empty string and
// gives up only if it comes back filled.
bool PhasePointDue(const RunContext& run, std::int32_t state, double fraction, std::string* why) {
    const Pace& pace = run.pace;
    if (pace.SpansEnded(state) == 0) {
        if (pace.cycles() >= PHASE_SEARCH_CYCLES) {
            *why = "no " + PhaseName(state) + " ended within " +
                   std::to_string(PHASE_SEARCH_CYCLES) + " cycles";
        }
        return false;
    }
    const std::uint64_t length = pace.LastSpanMs(state);
    if (length < SHORTEST_PHASE_MS) {
        *why = "its " + PhaseName(state) + " lasted " + std::to_string(length) +
               " ms: too short to be in for a while";
        return false;
    }
    // The state is tested first because stateSinceMs belongs to the current state, whichever that
    // is. With a last phase of 400 ms and a fraction of 0.5, the point is due from 200 ms into
    // this one.
    return pace.state() == state &&
           static_cast<double>(run.ms - pace.stateSinceMs()) >= fraction * length;
}

bool PhaseStepDue(const RunContext& run, std::int32_t state, double fraction, std::string* why) {
    const int before = run.phaseWaits != nullptr ? run.phaseWaits[state] : 0;
    if (before == 0) {
        if (run.pace.cycles() >= PHASE_SEARCH_CYCLES) {
            *why = "no " + PhaseName(state) + " with waits of its own ended within " +
                   std::to_string(PHASE_SEARCH_CYCLES) + " cycles";
        }
        return false;
    }
    // Only a single wait gets here: at 0.5 it has no point part of the way in, while a fraction of
    // 0 or 1 can still be placed.
    if (fraction * before < 1 && fraction > 0 && before < 2) {
        *why = "its " + PhaseName(state) + " made " + std::to_string(before) +
               " wait: too few to stop part of the way into";
        return false;
    }
    return run.pace.state() != state;
}

int PhaseStep(const RunContext& run, std::int32_t state, double fraction) {
    const int before = run.phaseWaits != nullptr ? run.phaseWaits[state] : 0;
    // Rounded to the nearest wait, counted from 1: 0.5 of 7 waits is 3.5 and gives 4, while 0.05
    // of 8 is 0.4 and would give 0, so it is raised to 1. No earlier waits also give 1.
    const int step = static_cast<int>(fraction * before + 0.5);
    return step < 1 ? 1 : step;
}
