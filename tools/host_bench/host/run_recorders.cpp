// run_recorders.cpp: where a run's looks go as it runs.
#include "host/run_recorders.h"

#include "host/live_view.h"
#include "record/recording.h"

void RunRecorders::Change(std::uint64_t ms, const PluginInterfaceBlock& before,
                          const PluginInterfaceBlock& now, bool show, bool force, bool stopped) {
    rates.Count(ms, now);
    if (trace != nullptr) {
        trace->Change(ms, now);
    }
    if (plot != nullptr) {
        plot->Add(ms, now);
    }
    if (show && view != nullptr) {
        view->Show(ms, before, now, force, stopped);
    }
}

// The live view gets nothing from here; a caller that wants the event there too must also call
// Say.
void RunRecorders::Event(std::uint64_t ms, const std::string& what) const {
    if (trace != nullptr) {
        trace->Event(ms, what.c_str());
    }
    if (plot != nullptr) {
        plot->Event(ms, what);
    }
}

void RunRecorders::Say(const std::string& text) const {
    if (view != nullptr) {
        view->Say(text.c_str());
    }
}
