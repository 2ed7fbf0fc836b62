// plugin_start.cpp: the start of a plugin's run: its block made and poisoned, its checks and
// recorders set up, its program made to be let run at its turn.
#include "host/live_view.h"
#include "host/start_gate.h"
#include "rules/command_line.h"
#include "runs/plugin_run.h"
#include "runs/plugin_run_parts.h"
#include "test_cycle.h"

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

PluginRun::PluginRun(PluginPlan plan, RuleBook& rules, PlotRecorder* plot, TraceWriter* trace,
                     LiveView* view)
    : plan_(std::move(plan)), rules_(rules), record_{plot, trace, view} {}

PluginRun::~PluginRun() {
    PluginStarts().Leave(this);
}

bool PluginRun::Start(std::string* benchError) {
    rulesAtStart_ = rules_;
    status_ = std::make_unique<RunStatus>(plan_.name);
    region_ = std::make_unique<HostRegion>(
        plan_.blockName.empty() ? FreshBlockName() : plan_.blockName, POISONED_REGION_SIZE);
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
    tracedHost_ = host_;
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
    // Made now, run at the first step: the runs that the loop starts together then begin
    // together, and their starts fall within the quick looks that follow, not within the making
    // of the next run's process.
    startedAt_ = BenchNowMs();
    block_ = region_.get();
    if (plan_.trace) {
        tracer_ = std::make_unique<Tracer>(region_->block(), region_->size());
    }
    if (!program_.Start(plan_.program, line, "", benchError, true, tracer_.get())) {
        return false;
    }
    outcome_.untraced = untracedWhy_;
    if (tracer_ != nullptr && !program_.traceRefused().empty()) {
        outcome_.untraced =
            "the system refused to start it under the trace: " + program_.traceRefused();
        tracer_.reset();
    }
    if (tracer_ != nullptr) {
        block_ = tracer_.get();
        traceCheck_ = std::make_unique<TraceCheck>(rules_, plan_.gui, plan_.loadLevel);
        check_->LeaveToTrace(true);
        outcome_.traced = true;
    }
    Report(0);
    return true;
}
