// sibling_bench.h: the bench of the other processor kind, shipped beside this one. A bench traces
// plugins of its own kind only (debug_cpu.h): given a plugin of the other kind, it hands the whole
// run to its sibling, with the same arguments, and ends with the sibling's exit code.
#pragma once

#include <string>
#include <vector>

struct HandOver {
    bool handed = false; // the sibling ran: its exit code is the run's
    int exitCode = 0;
    std::string refused; // the plugin needs the sibling, which cannot run here, and why
};

// The run of the plugin at `program` (resolved) with the bench's own `arguments` (argv[1] on, in
// UTF-8): nothing to do (neither handed nor refused) for a plugin of this bench's kind, or of no
// kind it knows; otherwise the sibling's run, in this console with these standard handles, which
// unless `quiet` a line announces.
HandOver HandToSiblingBench(const std::string& program, const std::vector<std::string>& arguments,
                            bool quiet);
