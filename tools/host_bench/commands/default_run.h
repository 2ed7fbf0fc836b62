// default_run.h: one run of a plugin as the command line asks, with the live view, a summary and
// the verdict; and one run of an external program.
#pragma once

#include "commands/options.h"

// Returns the bench's exit code.
int RunDefault(const BenchOptions& options);

// `--external` without `--suite`: the program run once, its sub-script judged; the exit code.
int RunExternal(const BenchOptions& options);
