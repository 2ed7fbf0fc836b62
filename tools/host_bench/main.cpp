// main.cpp: the host bench: plays the host for a plugin or an external program and checks it.
#include <cstdio>
#include <string>

#include "default_run.h"
#include "exit_codes.h"
#include "external_run.h"
#include "options.h"
#include "program_under_test.h"
#include "suite.h"
#include "verdict.h"

namespace {

int RunExternalOnce(const BenchOptions& options) {
    std::printf("host_bench: running %s\n", options.program.c_str());
    std::fflush(stdout);
    ExternalPlan plan;
    plan.program = options.program;
    plan.exitBoundSeconds = options.exitTimeout;
    RuleBook rules;
    std::string error;
    if (!RunExternal(plan, rules, &error)) {
        std::fprintf(stderr, "host_bench: the bench failed: %s\n", error.c_str());
        return EXIT_BENCH_FAILED;
    }
    std::printf("\nConformance\n");
    PrintRules(rules, "  ");
    PrintVerdict(rules.passedCount(), rules.failedCount(), rules.notReachedCount());
    return rules.failedCount() == 0 ? EXIT_PASSED : EXIT_RULE_FAILED;
}

} // namespace

int main(int argc, char** argv) {
    BenchOptions options;
    std::string message;
    switch (ParseOptions(argc, argv, &options, &message)) {
    case ParseResult::Help:
        std::fputs(USAGE, stdout);
        return EXIT_PASSED;
    case ParseResult::Error:
        std::fprintf(stderr, "host_bench: %s\nTry host_bench --help.\n", message.c_str());
        return EXIT_BAD_COMMAND;
    case ParseResult::Run:
        break;
    }
    if (options.list) {
        return ListScenarios(options);
    }
    std::string path;
    if (!ResolveProgram(options.program, &path)) {
        std::fprintf(stderr, "host_bench: the bench failed: cannot find %s\n",
                     options.program.c_str());
        return EXIT_BENCH_FAILED;
    }
    options.program = path;
    if (options.suite) {
        return RunSuite(options);
    }
    return options.external ? RunExternalOnce(options) : RunDefault(options);
}
