// watch.h: a plugin watched inside another host, the real one: `host_bench --watch` lists the
// blocks there are, `host_bench --watch NAME` attaches to one for reading only and checks every
// rule that holds whoever the host is.
#pragma once

#include "commands/options.h"

// Returns the bench's exit code.
int RunWatch(const BenchOptions& options);
