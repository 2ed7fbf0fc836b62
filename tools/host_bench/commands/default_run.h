// default_run.h: one run of a plugin as the command line asks, with the live view, a summary and
// the verdict.
#pragma once

#include "commands/options.h"

// Returns the bench's exit code.
int RunDefault(const BenchOptions& options);
