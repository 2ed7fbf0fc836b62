// suite.cpp: the conformance run: every scenario started at once (or as many as --jobs lets),
// stepped by one loop, a progress line as each ends, then every rule per scenario in the suite's
// order, the verdict, and the results as JUnit XML and as a page.
#include "commands/suite.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "host/built_as.h"
#include "host/output_files.h"
#include "host/run_loop.h"
#include "host/run_status.h"
#include "record/result_files.h"
#include "rules/exit_codes.h"
#include "rules/shown_text.h"
#include "rules/verdict.h"
#include "runs/plugin_run.h"
#include "scenarios/scenarios.h"

namespace {

// The lines of each scenario's output that the listing shows, the last ones; the report and the
// JUnit file have all that was kept.
constexpr std::size_t SHOWN_LINES = 3;

// external is tested first, but the order decides nothing for parsed options: ParseOptions does
// not return Run with both external and gui set.
ProgramKind KindOf(const BenchOptions& options) {
    return options.external ? EXTERNAL_PROGRAM : options.gui ? GUI_PLUGIN : CONSOLE_PLUGIN;
}

const char* KindName(ProgramKind kind) {
    switch (kind) {
    case CONSOLE_PLUGIN:
        return "console plugin";
    case GUI_PLUGIN:
        return "GUI plugin";
    case EXTERNAL_PROGRAM:
        return "external program";
    }
    // Reached for a value outside the three kinds; it gives the callers an empty text to print
    // where null would not do.
    return "";
}

// A scenario's run, timed from its start to its end.
class TimedRun : public SteppedRun {
  public:
    explicit TimedRun(std::unique_ptr<SteppedRun> run) : run_(std::move(run)) {}
    bool Start(std::string* benchError) override {
        // Taken before the inner Start, so the time that starting takes counts as part of the
        // scenario.
        startMs_ = BenchNowMs();
        return run_->Start(benchError);
    }
    bool Step() override {
        if (!run_->Step()) {
            return false;
        }
        // Set when the inner Step returns true, and 0 until then. A start at 3000 ms and an end at
        // 5250 ms give 2.25; dividing by 1000.0 keeps the fraction.
        seconds_ = (BenchNowMs() - startMs_) / 1000.0;
        return true;
    }
    std::string exclusiveKey() const override { return run_->exclusiveKey(); }
    int QuickLooksWanted(std::uint64_t benchMs) const override {
        return run_->QuickLooksWanted(benchMs);
    }
    bool QuickLook() override { return run_->QuickLook(); }
    void QuickLooksDone() override { run_->QuickLooksDone(); }
    bool AfterItsEnd() override { return run_->AfterItsEnd(); }
    double seconds() const { return seconds_; }

  private:
    std::unique_ptr<SteppedRun> run_;
    std::uint64_t startMs_ = 0;
    double seconds_ = 0;
};

// What a scenario's plugin was found to have left behind after the scenario had ended.
std::string LateFault(const RuleBook& rules) {
    for (const RuleResult& result : rules.results()) {
        if (result.name == RULE_LEFT_BEHIND && result.failed) {
            return "FAIL  " + result.name + ": " + result.fault;
        }
    }
    return "";
}

// The scenarios that a button's id given on the command line would have let the bench reach.
void PrintWanted(const std::vector<ScenarioRecord>& records) {
    // The heading waits for the first record that wants something, so nothing at all is printed
    // when no scenario does.
    bool any = false;
    for (const ScenarioRecord& record : records) {
        if (record.result.wanted.empty()) {
            continue;
        }
        if (!any) {
            std::printf(
                "\nNot reached for want of a button's id (the sample's ids were pressed):\n");
            any = true;
        }
        std::printf("  %-18s give %s\n", record.name.c_str(), record.result.wanted.c_str());
    }
}

} // namespace

int ListScenarios(const BenchOptions& options) {
    const ProgramKind kind = KindOf(options);
    std::printf("Scenarios for %s %s:\n", kind == EXTERNAL_PROGRAM ? "an" : "a", KindName(kind));
    for (const Scenario* scenario : ScenariosFor(kind)) {
        std::printf("  %-18s %s\n", scenario->name, scenario->summary);
    }
    return EXIT_PASSED;
}

// Reports a failure of the bench itself and gives the exit code for it. RunDefault and RunExternal
// end here when a run cannot be started or a trace file cannot be opened.
int EndWithoutRun(const BenchOptions& options, const std::string& why) {
    std::fprintf(stderr, "host_bench: the bench failed: %s\n", EscapedLine(why).c_str());
    std::vector<ScenarioRecord> records;
    if (options.suite) {
        for (const Scenario* scenario : ScenariosFor(KindOf(options))) {
            // The same choice as in RunSuite, so the results file names the scenarios that would
            // have run, each with the reason as its error. If none match, the records stay empty
            // and the reason is handed to WriteJUnit directly.
            if (options.scenario.empty() || options.scenario == scenario->name) {
                records.push_back({scenario->name, scenario->summary, 0, {}});
                records.back().result.benchError = why;
            }
        }
    }
    // Whatever made the file impossible to write may be the reason itself: then there is none.
    if (!options.junitFile.empty() && !WriteJUnit(options.junitFile, options.program, records,
                                                  options.strict, records.empty() ? why : "")) {
        RemoveFile(options.junitFile);
    }
    const Verdict verdict = JudgeVerdict({}, options.strict, why);
    PrintVerdict(verdict);
    return verdict.exitCode;
}

// Runs the chosen scenarios and reports them in two passes: progress lines in the order in which
// they end, then the full listing in the suite's order. Both work on the records, which the runs
// fill through pointers while RunAll steps them.
int RunSuite(const BenchOptions& options) {
    const ProgramKind kind = KindOf(options);
    std::vector<const Scenario*> chosen;
    for (const Scenario* scenario : ScenariosFor(kind)) {
        if (options.scenario.empty() || options.scenario == scenario->name) {
            chosen.push_back(scenario);
        }
    }
    // A misspelt --scenario shows up here and not in ParseOptions, which does not compare the name
    // with the suite's. The hint adds the switch that lists the same kind of program.
    if (chosen.empty()) {
        std::fprintf(stderr, "host_bench: no scenario %s for %s %s\nTry host_bench --list%s.\n",
                     options.scenario.c_str(), kind == EXTERNAL_PROGRAM ? "an" : "a",
                     KindName(kind),
                     kind == GUI_PLUGIN         ? " --gui"
                     : kind == EXTERNAL_PROGRAM ? " --external"
                                                : "");
        return EXIT_BAD_COMMAND;
    }
    // jobs may exceed the number of scenarios: --jobs 8 with 3 chosen is printed as 3 at a time,
    // while RunAll still gets 8.
    const std::size_t jobs =
        options.jobs > 0 ? static_cast<std::size_t>(options.jobs) : chosen.size();
    std::printf("host_bench --suite: %zu scenario%s for the %s %s, %zu at a time\n", chosen.size(),
                chosen.size() == 1 ? "" : "s", KindName(kind), options.program.c_str(),
                std::min(jobs, chosen.size()));
    const std::string hint =
        kind == EXTERNAL_PROGRAM ? "" : KindHint(options.program, kind == GUI_PLUGIN);
    if (!hint.empty()) {
        std::printf("host_bench: note: %s\n", hint.c_str());
    }
    std::fflush(stdout);

    const std::uint64_t begun = BenchNowMs();
    // Made at full size at once and not to be resized: each run below is given the address of its
    // record's result, and growing the vector would leave those pointers dangling. Being declared
    // before runs, the records also outlive them.
    std::vector<ScenarioRecord> records(chosen.size());
    std::vector<std::unique_ptr<TimedRun>> runs;
    std::vector<SteppedRun*> stepped;
    const ScenarioTarget target{options.program, kind, options.buttons};
    TraceScenarioRuns(!options.noTrace);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        records[i].name = chosen[i]->name;
        records[i].summary = chosen[i]->summary;
        runs.push_back(std::make_unique<TimedRun>(chosen[i]->make(target, &records[i].result)));
        // A plain pointer beside the owning one. It stays valid while runs grows, because the
        // vector moves the unique_ptr and not the TimedRun. Index i means the same scenario in
        // chosen, records, runs and stepped.
        stepped.push_back(runs.back().get());
    }

    std::size_t done = 0;
    RunAll(stepped, jobs, [&](const RunEnded& end) {
        ScenarioRecord& record = records[end.index];
        // A second notice for a scenario that may already have been counted, so it returns before
        // done is raised; counting it again could show 6 of 5 done.
        if (end.changedAfterEnd) {
            // What its plugin left behind showed only after the scenario had ended.
            std::printf("[after its end]          %-18s %s\n", record.name.c_str(),
                        LateFault(record.result.rules).c_str());
            std::fflush(stdout);
            return;
        }
        ++done;
        // Nothing ran, so the record gets the error, its time stays 0, and the listing below uses
        // that error to skip the rules.
        if (!end.started) {
            record.result.benchError = end.benchError;
            std::fprintf(stderr, "host_bench: the bench failed in scenario %s: %s\n",
                         record.name.c_str(), end.benchError.c_str());
            std::printf("[%2zu/%zu done, %2zu running] %-18s %-11s the bench could not run it\n",
                        done, chosen.size(), end.stillRunning, record.name.c_str(), "ERROR");
            std::fflush(stdout);
            return;
        }
        record.seconds = runs[end.index]->seconds();
        const RuleBook& rules = record.result.rules;
        std::printf("[%2zu/%zu done, %2zu running] %-18s %-11s %s  %.1f s\n", done, chosen.size(),
                    end.stillRunning, record.name.c_str(), OutcomeWord(rules.counts()),
                    CountsText(rules.counts()).c_str(), record.seconds);
        // Output to a pipe or a file is buffered in blocks, so without the flush a progress line
        // could appear long after the scenario ended.
        std::fflush(stdout);
    });

    std::printf("\nConformance\n");
    for (const ScenarioRecord& record : records) {
        std::printf("  %s\n", record.name.c_str());
        if (!record.result.benchError.empty()) {
            std::printf("    ERROR  the bench could not run it: %s\n",
                        EscapedLine(record.result.benchError).c_str());
            // A scenario that could not be run has no findings to show, so its rules and output
            // are passed over.
            continue;
        }
        if (!record.result.untraced.empty()) {
            std::printf("    %s\n", EscapedLine(record.result.untraced).c_str());
        }
        PrintRules(record.result.rules, "    ");
        PrintTraceContexts(record.result.traceContexts, "    ");
        if (!record.result.fastChanges.empty()) {
            std::printf("    changed faster than any host reads, shown in summary: %s\n",
                        FastText(record.result.fastChanges).c_str());
        }
        if (!record.result.output.empty()) {
            std::printf(
                "    output: %s",
                OutputShown(record.result.output, SHOWN_LINES, "the program's", "      ").c_str());
        }
    }
    PrintWanted(records);
    std::printf("\nTotal time %.1f s\n", (BenchNowMs() - begun) / 1000.0);

    // The report first, so that the results file can say that it was not written; the verdict
    // line last, with both.
    std::string unwritten;
    if (!options.reportFile.empty()) {
        Written(WriteReport(options.reportFile, "host_bench --suite " + options.program, records,
                            (BenchNowMs() - begun) / 1000.0, options.strict),
                options.reportFile, &unwritten);
    }
    if (!options.junitFile.empty()) {
        Written(WriteJUnit(options.junitFile, options.program, records, options.strict, unwritten),
                options.junitFile, &unwritten);
    }
    // Judged after both files were attempted, so that a failure to write either one, gathered in
    // unwritten, counts in the exit code. The hint from the start is given again here, beside the
    // verdict it may explain.
    const Verdict verdict = RecordsVerdict(records, options.strict, unwritten);
    PrintVerdict(verdict, hint);
    return verdict.exitCode;
}
