// suite.h: the conformance run: the scenarios one after the other, a progress line for each,
// then every rule per scenario, the verdict, and the results as JUnit XML and as a page.
#pragma once

#include "commands/options.h"

// Returns the bench's exit code.
int RunSuite(const BenchOptions& options);

// The scenarios for the kind of program the options name, one a line.
int ListScenarios(const BenchOptions& options);
