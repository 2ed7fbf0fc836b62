// trace_seeds.cpp: the trace rules fuzzer's seed corpus made from real traced runs: the
// recordings committed beside this file (trace_events/, written by trace_recorder), each put in
// the fuzzer's own form (trace_fuzz_input.h).
//
//   trace_seeds OUT_DIR RECORDING.txt...
//
// Each recording gives the whole run, where it fits the length the fuzzer runs with, and inputs
// about its moments, each within a shorter length: its start, and a moment before the first pause
// that ends, the first error and the stop, each of these after the initial state, so that the
// rules judge the run from there as they would a plugin that went on from its start.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "rules/announced.h"
#include "seed_file.h"
#include "test_cycle.h"
#include "trace_fuzz_input.h"
#include "trace_recording.h"

namespace {

// Within the length limit the fuzzer runs with (-max_len), with room to grow.
constexpr std::size_t WHOLE_BYTES = 30 * 1024;
constexpr std::size_t MOMENT_BYTES = 6 * 1024;
// How many events before a moment an input about it begins.
constexpr std::size_t LEAD_EVENTS = 24;

// The events from `from` on, after the first `head`, for as long as they fit in `limit`; then
// the recording's end.
// `cut`: not all of them fitted.
std::string InputOf(const TraceRecording& recording, std::size_t head, std::size_t from,
                    std::size_t limit, bool* cut) {
    std::string input;
    PutSetUp(&input, recording.gui, false, recording.loadLevel);
    PluginInterfaceBlock block = RecordingStart(recording.loadLevel);
    std::uint64_t ms = 0;
    *cut = false;
    const std::vector<TraceEvent>& events = recording.events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (i >= head && i < from) {
            continue;
        }
        std::string record;
        PutChanges(&record, block, events[i].block);
        PutEvent(&record, events[i], events[i].ms - ms);
        if (input.size() + record.size() > limit) {
            *cut = true;
            break;
        }
        input += record;
        block = AfterEvent(events[i]);
        ms = events[i].ms;
    }
    // A run cut short here ends as a trace that the tracer left does: judged on what it saw.
    PutEnd(&input, *cut ? false : recording.whole, *cut ? "the seed's length" : recording.why);
    return input;
}

// The events up to and including the store that ends the initial state.
std::size_t InitialState(const std::vector<TraceEvent>& events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (events[i].kind == TraceKind::FlagStore && (events[i].flags & BY_LABELS)) {
            return i + 1;
        }
    }
    return 0;
}

// LEAD_EVENTS before the first event that `is` finds after the initial state; none past the end.
template <typename Is>
std::size_t LeadInto(const std::vector<TraceEvent>& events, std::size_t head, Is is) {
    for (std::size_t i = head; i < events.size(); ++i) {
        if (is(events[i])) {
            return i > head + LEAD_EVENTS ? i - LEAD_EVENTS : head;
        }
    }
    return events.size();
}

// The file's name without its folder and its extension.
std::string Stem(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: trace_seeds OUT_DIR RECORDING.txt...\n");
        return 2;
    }
    const std::string out = argv[1];
    int written = 0;
    for (int a = 2; a < argc; ++a) {
        TraceRecording recording;
        std::string error;
        if (!ReadRecording(argv[a], &recording, &error)) {
            std::fprintf(stderr, "trace_seeds: %s\n", error.c_str());
            return 1;
        }
        const std::vector<TraceEvent>& events = recording.events;
        const std::size_t head = InitialState(events);
        // The first write phase that follows a read phase and something else between them.
        std::int32_t lastState = -1;
        bool read = false;
        const std::size_t pauseEnds = LeadInto(events, head, [&](const TraceEvent& event) {
            const std::int32_t state = event.block.state;
            const bool ends = read && lastState != STATE_READING && lastState != STATE_WRITING &&
                              state == STATE_WRITING;
            if (event.thread != 0) {
                read = read || state == STATE_READING;
                lastState = state;
            }
            return ends;
        });
        const std::size_t errorRises = LeadInto(events, head, [](const TraceEvent& event) {
            return event.kind == TraceKind::FlagStore && (event.flags & BY_ERROR);
        });
        const std::size_t stop = LeadInto(events, head, [](const TraceEvent& event) {
            return (event.kind == TraceKind::HostRunning && event.block.running == 0) ||
                   event.kind == TraceKind::HostClose;
        });
        struct Cut {
            const char* what;
            std::size_t from;
            std::size_t limit;
        };
        const Cut cuts[] = {{"whole", head, WHOLE_BYTES},
                            {"start", head, MOMENT_BYTES},
                            {"pause", pauseEnds, MOMENT_BYTES},
                            {"error", errorRises, MOMENT_BYTES},
                            {"stop", stop, MOMENT_BYTES}};
        for (const Cut& cut : cuts) {
            if (head == 0 || cut.from >= events.size()) {
                continue;
            }
            bool cutShort = false;
            const std::string input = InputOf(recording, head, cut.from, cut.limit, &cutShort);
            if (cut.limit == WHOLE_BYTES && cutShort) {
                continue; // longer than the fuzzer takes: the moments stand for it
            }
            const std::string seed = out + "/" + Stem(argv[a]) + "-" + cut.what;
            if (!WriteSeed(seed, input)) {
                std::fprintf(stderr, "trace_seeds: cannot write %s\n", seed.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("trace_seeds: %d inputs from %d recordings in %s\n", written, argc - 2,
                out.c_str());
    return written > 0 ? 0 : 1;
}
