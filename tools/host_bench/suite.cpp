// suite.cpp: the conformance run.
#include "suite.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "bench_clock.h"
#include "exit_codes.h"
#include "result_files.h"
#include "verdict.h"

namespace {

// Lists the scenarios that fit a program, or runs them one after another and reports on them. The
// options settle the kind of program, the kind settles the candidate scenarios, and a name in the
// options narrows a run to that one. Each finished scenario leaves a record, and the rule details,
// the totals and the optional result files are all made from those records after the last one. The
// exit code keeps a failure of the bench apart from a rule the program broke.
ProgramKind KindOf(const BenchOptions& options) {
    // External is tested first, so it wins if both options are set; with neither, the program is a
    // console plugin.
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
    return "";
}

} // namespace

int ListScenarios(const BenchOptions& options) {
    const ProgramKind kind = KindOf(options);
    std::printf("Scenarios for a %s:\n", KindName(kind));
    for (const Scenario* scenario : ScenariosFor(kind)) {
        std::printf("  %-18s %s\n", scenario->name, scenario->summary);
    }
    return EXIT_PASSED;
}

int RunSuite(const BenchOptions& options) {
    const ProgramKind kind = KindOf(options);
    std::vector<const Scenario*> chosen;
    for (const Scenario* scenario : ScenariosFor(kind)) {
        // The match is exact and only within this kind: close-box asked for a console plugin finds
        // nothing and ends as a bad command.
        if (options.scenario.empty() || options.scenario == scenario->name) {
            chosen.push_back(scenario);
        }
    }
    if (chosen.empty()) {
        std::fprintf(stderr, "host_bench: no scenario %s for a %s\nTry host_bench --list%s.\n",
                     options.scenario.c_str(), KindName(kind),
                     kind == GUI_PLUGIN         ? " --gui"
                     : kind == EXTERNAL_PROGRAM ? " --external"
                                                : "");
        return EXIT_BAD_COMMAND;
    }
    std::printf("host_bench --suite: %zu scenario%s for the %s %s\n", chosen.size(),
                chosen.size() == 1 ? "" : "s", KindName(kind), options.program.c_str());
    // Output to a pipe or file is buffered, so without the flush the heading could appear long
    // after the first scenario began.
    std::fflush(stdout);

    const BenchClock clock;
    std::vector<ScenarioRecord> records;
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const Scenario& scenario = *chosen[i];
        const std::uint64_t begun = clock.Ms();
        ScenarioRecord record{scenario.name, scenario.summary, 0, {}};
        scenario.run(options.program, kind, &record.result);
        record.seconds = (clock.Ms() - begun) / 1000.0;
        // A bench failure ends the whole suite at once, with no summary and no result files; a
        // failed rule is only recorded, and the next scenario runs.
        if (record.result.benchFailed) {
            std::fprintf(stderr, "host_bench: the bench failed in scenario %s: %s\n", scenario.name,
                         record.result.benchError.c_str());
            return EXIT_BENCH_FAILED;
        }
        const RuleBook& rules = record.result.rules;
        // PASS means that no rule failed. Rules not reached are not counted on this line; their
        // total goes to the verdict.
        std::printf("[%2zu/%zu] %-18s %s  %d passed, %d failed  %.1f s\n", i + 1, chosen.size(),
                    scenario.name, rules.failedCount() ? "FAIL" : "PASS", rules.passedCount(),
                    rules.failedCount(), record.seconds);
        std::fflush(stdout);
        // The move comes last because `rules` refers into the record.
        records.push_back(std::move(record));
    }

    int passed = 0, failed = 0, notReached = 0;
    std::printf("\nConformance\n");
    for (const ScenarioRecord& record : records) {
        std::printf("  %s\n", record.name.c_str());
        PrintRules(record.result.rules, "    ");
        passed += record.result.rules.passedCount();
        failed += record.result.rules.failedCount();
        notReached += record.result.rules.notReachedCount();
    }
    std::printf("\nTotal time %.1f s\n", clock.Ms() / 1000.0);

    bool written = true;
    // An empty file name skips the file. A failed write is only noted, so the other file and the
    // verdict still come out.
    if (!options.junitFile.empty() && !WriteJUnit(options.junitFile, options.program, records)) {
        std::fprintf(stderr, "host_bench: the bench failed: cannot write %s\n",
                     options.junitFile.c_str());
        written = false;
    }
    if (!options.reportFile.empty() && !WriteReport(options.reportFile, options.program, records)) {
        std::fprintf(stderr, "host_bench: the bench failed: cannot write %s\n",
                     options.reportFile.c_str());
        written = false;
    }
    PrintVerdict(passed, failed, notReached);
    // An unwritten file outranks failed rules in the exit code. Rules not reached do not change
    // it.
    if (!written) {
        return EXIT_BENCH_FAILED;
    }
    return failed == 0 ? EXIT_PASSED : EXIT_RULE_FAILED;
}
