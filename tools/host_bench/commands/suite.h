// suite.h: the conformance run: the scenarios one after the other, a progress line for each,
// then every rule per scenario, the verdict, and the results as JUnit XML and as a page.
#pragma once

#include "commands/options.h"

// Returns the bench's exit code.
int RunSuite(const BenchOptions& options);

// The scenarios for the kind of program the options name, one a line.
int ListScenarios(const BenchOptions& options);

// What the bench says when it cannot do its part before any run, or instead of one (the program
// cannot be found or started, a file cannot be written, no display): `why` on standard error, a
// verdict line `Verdict: ERROR (why; …)`, and with --junit a results file that says the same, each
// scenario the suite would have run an error. Returns the bench's exit code for it.
int EndWithoutRun(const BenchOptions& options, const std::string& why);
