// recording.h: what the host bench saw during a run, as a CSV trace and as an SVG timeline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface_block.h"

struct Sample {
    std::uint64_t ms;
    PluginInterfaceBlock block;
};

struct RunRecord {
    std::vector<Sample> samples; // one for each look at which something had changed
    std::uint64_t stopMs = 0;
    std::uint64_t endMs = 0;
    bool ended = false;
    int loadLevel = 100;
};

// One line a change: ms,field,value. False when the file cannot be written.
bool WriteTrace(const std::string& path, const RunRecord& record);

// A timeline: states as coloured bands, the counters and cycleCount as lines, a mark at each
// error, the stop request and the end. False when the file cannot be written.
bool WritePlot(const std::string& path, const RunRecord& record);
