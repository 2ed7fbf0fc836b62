// default_run.cpp: one run of a plugin as the command line asks.
#include "commands/default_run.h"

#include "commands/suite.h"

#include <cstdio>

#include "host/built_as.h"
#include "host/live_view.h"
#include "host/output_files.h"
#include "host/run_loop.h"
#include "record/recording.h"
#include "rules/block_fields.h"
#include "rules/command_line.h"
#include "rules/exit_codes.h"
#include "rules/exit_status.h"
#include "rules/verdict.h"
#include "runs/external_run.h"
#include "runs/plugin_run.h"

namespace {

// The lines of the plugin's output that the summary shows, the last ones.
constexpr std::size_t SHOWN_LINES = 10;

void PrintSummary(const RunOutcome& outcome) {
    std::printf("\nSummary\n");
    std::printf("  cycles          %s\n", Int32Shown(outcome.last.cycleCount).c_str());
    std::printf("  errors          %d reported, %d taken by the host\n", outcome.errorsSeen,
                outcome.errorsTaken);
    // The plugin's own period: a plugin of its own design has its own, and nothing to compare it
    // with.
    if (outcome.cycleRises >= 2) {
        const double period = static_cast<double>(outcome.lastCycleMs - outcome.firstCycleMs) /
                              (outcome.cycleRises - 1);
        std::printf("  cycle period    %.1f ms over %d cycles\n", period, outcome.cycleRises - 1);
    } else {
        std::printf("  cycle period    not measured: fewer than two cycles ended\n");
    }
    if (!outcome.stopped) {
        std::printf("  stop to end     %s\n", outcome.ended
                                                  ? "the plugin ended before the stop request"
                                                  : "the bench killed it before the stop");
    } else {
        std::printf("  stop to end     %llu ms%s\n",
                    static_cast<unsigned long long>(outcome.endMs - outcome.stopMs),
                    outcome.ended ? "" : " (killed)");
    }
    if (outcome.ended) {
        std::printf("  exit code       %s\n", ExitCodeText(outcome.exitCode).c_str());
        if (outcome.cycleRises == 0 && !outcome.stopped) {
            std::printf("  started as      %s\n", outcome.commandLine.c_str());
        }
    } else {
        std::printf("  exit code       none: killed (%s)\n", outcome.killedWhy.c_str());
    }
    if (outcome.traced) {
        std::printf("  trace           %llu events of the plugin's: each store to its flags and to "
                    "running, each wait it made\n",
                    static_cast<unsigned long long>(outcome.traceEvents));
    }
    if (!outcome.untraced.empty()) {
        std::printf("  %s %s\n", outcome.traced ? "               " : "trace          ",
                    EscapedLine(outcome.untraced).c_str());
    }
    if (!outcome.fastChanges.empty()) {
        std::printf("  too fast        %s: more than %u changes a second, faster than any host "
                    "reads, shown in summary\n",
                    FastText(outcome.fastChanges).c_str(), FieldRates::FAST_PER_SECOND);
    }
    std::printf("  output          %s",
                OutputShown(outcome.output, SHOWN_LINES, "the plugin's", "    ").c_str());
}

} // namespace

// The burn-in check: the same stepped run as the suite's, on the same poisoned block, with every
// rule of its first scenario, for as long as it is asked to run.
int RunDefault(const BenchOptions& options) {
    PluginPlan plan;
    plan.program = options.program;
    plan.tokens = options.gui ? std::vector<std::string>{options.program, BLOCK_TOKEN}
                              : std::vector<std::string>{BLOCK_TOKEN};
    plan.tokens.insert(plan.tokens.end(), options.extraTokens.begin(), options.extraTokens.end());
    plan.gui = options.gui;
    plan.trace = !options.noTrace;
    plan.loadLevel = options.loadLevel;
    plan.errors = {{0, options.errors}};
    plan.labels = {{0, options.labels}};
    plan.stopAfterCycles = options.seconds > 0 ? 0 : options.cycles;
    plan.stopAfterSeconds = options.seconds;
    plan.exitBoundSeconds = options.exitTimeout;
    // The name is chosen now, so that the command line is known whole before anything runs.
    plan.blockName = FreshBlockName();
    const std::size_t length = Utf16Length(PluginCommandLine(plan, plan.blockName));
    if (length >= COMMAND_LINE_LIMIT) {
        std::fprintf(stderr,
                     "host_bench: the plugin's command line would be %zu characters long, and the "
                     "system takes at most %zu with its terminating zero\nTry host_bench --help.\n",
                     length, COMMAND_LINE_LIMIT);
        return EXIT_BAD_COMMAND;
    }

    TraceWriter trace;
    if (!options.traceFile.empty() && !trace.Open(options.traceFile)) {
        return EndWithoutRun(options, "cannot write " + options.traceFile);
    }
    if (!options.quiet) {
        std::printf("host_bench: load level %d, starting %s\n", options.loadLevel,
                    options.program.c_str());
    }
    // Whatever --quiet says: a plugin run as the other kind fails in ways that do not say so.
    const std::string hint = KindHint(options.program, options.gui);
    if (!hint.empty()) {
        std::printf("host_bench: note: %s\n", hint.c_str());
    }
    std::fflush(stdout);
    // Made after the heading, so that a view redrawn in place starts below it.
    LiveView view(options.quiet, options.cycles, options.seconds);
    PlotRecorder plot;
    RuleBook rules;
    PluginRun run(plan, rules, options.plotFile.empty() ? nullptr : &plot,
                  trace.open() ? &trace : nullptr, &view);
    std::string error;
    if (!RunOne(run, &error)) {
        if (trace.open()) {
            trace.Close();
            RemoveFile(options.traceFile);
        }
        return EndWithoutRun(options, error);
    }
    view.Flush();
    const RunOutcome& outcome = run.outcome();
    PrintSummary(outcome);
    std::string unwritten;
    if (trace.open()) {
        Written(trace.Close(), options.traceFile, &unwritten);
    }
    if (!options.plotFile.empty()) {
        Written(WriteTextFile(options.plotFile, plot.Svg(options.loadLevel, rules.firstFaultMs())),
                options.plotFile, &unwritten);
    }
    return PrintConformance(rules, options.strict, unwritten, hint, outcome.traceContexts);
}

// An external program run once, as the host runs it, and the sub-script it leaves judged.
int RunExternal(const BenchOptions& options) {
    std::printf("host_bench: running %s\n", options.program.c_str());
    std::fflush(stdout);
    ExternalPlan plan;
    plan.program = options.program;
    plan.exitBoundSeconds = options.exitTimeout;
    RuleBook rules;
    ExternalRun run(plan, rules);
    std::string error;
    if (!RunOne(run, &error)) {
        return EndWithoutRun(options, error);
    }
    return PrintConformance(rules, options.strict);
}
