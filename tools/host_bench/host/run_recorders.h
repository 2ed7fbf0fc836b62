// run_recorders.h: where a run's looks go as it runs: the trace, the timeline and the live view,
// each of them optional.
#pragma once

#include <cstdint>
#include <string>

#include "interface_block.h"
#include "record/field_rates.h"

class LiveView;
class PlotRecorder;
class TraceWriter;

struct RunRecorders {
    RunRecorders(PlotRecorder* plot, TraceWriter* trace, LiveView* view)
        : plot(plot), trace(trace), view(view) {}

    PlotRecorder* plot = nullptr;
    TraceWriter* trace = nullptr;
    LiveView* view = nullptr;
    // How fast each field changed over the whole run, for its summary.
    FieldRates rates;

    // A look that changed: counted, into the trace and onto the timeline as it comes, and, when
    // `show`, onto the live view (`stopped`: the host has asked for the stop).
    void Change(std::uint64_t ms, const PluginInterfaceBlock& before,
                const PluginInterfaceBlock& now, bool show, bool force, bool stopped);
    // What the host did besides taking flags, in the trace and on the timeline.
    void Event(std::uint64_t ms, const std::string& what) const;
    // A line for the live view alone.
    void Say(const std::string& text) const;
};
