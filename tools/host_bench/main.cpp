// main.cpp: the host bench: plays the host for a plugin or an external program and checks it.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "commands/default_run.h"
#include "commands/options.h"
#include "commands/suite.h"
#include "commands/watch.h"
#include "host/bench_crash.h"
#include "host/console_text.h"
#include "host/output_files.h"
#include "host/process_start.h"
#include "host/program_under_test.h"
#include "host/sibling_bench.h"
#include "host/watchdog.h"
#include "host/watchdog_process.h"
#include "record/win32/wide_text.h"
#include "rules/exit_codes.h"

namespace {

// What the bench needs before a run: every file it is to write (an earlier one of its name
// removed, whatever else is missing), the program, a display for a GUI plugin. Empty when all is
// there.
std::string Missing(BenchOptions* options) {
    std::string why;
    for (const std::string* file :
         {&options->junitFile, &options->reportFile, &options->traceFile, &options->plotFile}) {
        if (!file->empty() && !MakeRoomFor(*file, &why)) {
            return why;
        }
    }
    std::string path;
    if (IsDirectory(options->program)) {
        return options->program + " is a directory, not a program";
    }
    if (!ResolveProgram(options->program, &path)) {
        return "cannot find " + options->program;
    }
    options->program = path;
    if (options->gui && !DisplayUsable()) {
        return "no display: no window can be shown here, so a GUI plugin cannot run (under Wine, "
               "DISPLAY must name a running X server)";
    }
    return "";
}

} // namespace

// The arguments come wide, as the system holds them, so that any name reaches the bench whole; it
// holds them, as all its text, in UTF-8.
int wmain(int argc, wchar_t** wideArgv) {
    if (argc == 4 && std::wcscmp(wideArgv[1], WATCHDOG_OPTION) == 0) {
        return RunWatchdogProcess(wideArgv[2], wideArgv[3]);
    }
    EndAtOnceOnCrash();
    KeepStandardHandlesToItself();
    UseUtf8Console();
    std::vector<std::string> arguments;
    std::vector<const char*> argv;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(Utf8(wideArgv[i]));
    }
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    BenchOptions options;
    std::string message;
    switch (ParseOptions(argc, argv.data(), &options, &message)) {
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
    if (options.watch) {
        return RunWatch(options);
    }
    const std::string missing = Missing(&options);
    if (!missing.empty()) {
        return EndWithoutRun(options, missing);
    }
    // A plugin of the other processor kind is traced by the bench of its kind.
    if (!options.external) {
        const HandOver handOver = HandToSiblingBench(
            options.program, std::vector<std::string>(arguments.begin() + 1, arguments.end()),
            options.quiet);
        if (handOver.handed) {
            return handOver.exitCode;
        }
        if (!handOver.refused.empty()) {
            return EndWithoutRun(options, handOver.refused);
        }
    }
    if (!StartWatchdog()) {
        return EndWithoutRun(options, "cannot start its watchdog");
    }
    if (options.suite) {
        return RunSuite(options);
    }
    return options.external ? RunExternal(options) : RunDefault(options);
}
