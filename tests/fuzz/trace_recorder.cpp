// trace_recorder.cpp: a host of its own on the bench's tracer, which runs a plugin once and writes
// every event the tracer reports as a recording (trace_recording.h): the real stores, looks and
// waits of a real plugin, for the seeds of the trace rules' fuzzer. It plays the host as the
// bench's default run does: every flag taken the moment it rises, and after the cycles asked for
// running 0 written at once, or placed on the plugin's events as the suite's stop scenarios place
// it; a GUI plugin's window is then asked to close, which ends the trace as it does in the bench.
//
//   trace_recorder OUT.txt [--gui] [--load N] [--cycles N] [--then-load N]
//                  [--place initial|pause|error-wait] PLUGIN.exe
//
// --then-load writes the level in the second cycle's write phase; --place error-wait holds
// errorPending from the stop's cycle on and stops the plugin at its wait for the error's slot.
// Exit code 0 with the recording written, 1 when the trace could not be had whole (the tracer
// stood still, the plugin never ended), 2 for a bad command line.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host_region.h"
#include "host/program_under_test.h"
#include "host/run_status.h"
#include "host/tracer.h"
#include "rules/announced.h"
#include "rules/command_line.h"
#include "test_cycle.h"
#include "trace_recording.h"

namespace {

// How long a recorded run may take: a few cycles of a few seconds each.
constexpr std::uint64_t RUN_LIMIT_MS = 60000;
// How long a GUI plugin's window has, after the stop, to finish its cycle before it is asked to
// close; and how often it is asked again.
constexpr std::uint64_t CLOSE_AFTER_MS = 500;
constexpr std::uint64_t CLOSE_REPEAT_MS = 500;
constexpr unsigned ALL_FLAGS = BY_LABELS | BY_ERROR | BY_STATE | BY_USER1 | BY_USER2;

struct Options {
    std::string out;
    std::string program;
    bool gui = false;
    std::int32_t load = 100;
    std::int32_t cycles = 2;
    bool thenLoad = false;
    std::int32_t thenLevel = 0;
    StopPlace place = StopPlace::None;
};

bool Parse(int argc, char** argv, Options* options) {
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const bool valued =
            arg == "--load" || arg == "--cycles" || arg == "--then-load" || arg == "--place";
        if (valued && a + 1 == argc) {
            return false;
        }
        if (arg == "--gui") {
            options->gui = true;
        } else if (arg == "--load") {
            options->load = std::atoi(argv[++a]);
        } else if (arg == "--cycles") {
            options->cycles = std::atoi(argv[++a]);
        } else if (arg == "--then-load") {
            options->thenLoad = true;
            options->thenLevel = std::atoi(argv[++a]);
        } else if (arg == "--place") {
            const std::string place = argv[++a];
            if (place == "initial") {
                options->place = StopPlace::InitialState;
            } else if (place == "pause") {
                options->place = StopPlace::Pause;
            } else if (place == "error-wait") {
                options->place = StopPlace::SlotWait;
            } else {
                return false;
            }
        } else if (options->out.empty()) {
            options->out = arg;
        } else if (options->program.empty()) {
            options->program = arg;
        } else {
            return false;
        }
    }
    return !options->program.empty();
}

// The recording as it is written: each event's line, its block given against the one before.
class Recorder {
  public:
    Recorder(std::FILE* file, std::int32_t loadLevel)
        : file_(file), before_(RecordingStart(loadLevel)) {}
    void Write(const std::string& text) {
        failed_ = std::fputs(text.c_str(), file_) < 0 || failed_;
    }
    void Event(const TraceEvent& event) {
        Write(RecordingLine(event, before_));
        before_ = event.block;
    }
    bool failed() const { return failed_; }

  private:
    std::FILE* file_;
    PluginInterfaceBlock before_;
    bool failed_ = false;
};

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, &options)) {
        std::fprintf(stderr, "usage: trace_recorder OUT.txt [--gui] [--load N] [--cycles N] "
                             "[--then-load N] [--place initial|pause|error-wait] PLUGIN.exe\n");
        return 2;
    }
    std::string path;
    if (!ResolveProgram(options.program, &path)) {
        std::fprintf(stderr, "trace_recorder: no program %s\n", options.program.c_str());
        return 2;
    }
    if (options.gui && !DisplayUsable()) {
        std::fprintf(stderr, "trace_recorder: no window can be made here\n");
        return 1;
    }
    HostRegion region(FreshBlockName(), POISONED_REGION_SIZE);
    if (!region.ok()) {
        std::fprintf(stderr, "trace_recorder: %s\n", region.error().c_str());
        return 1;
    }
    region.Poison(1, options.load);
    Tracer tracer(region.block(), region.size());
    ProgramUnderTest program;
    const std::vector<std::string> tokens = options.gui
                                                ? std::vector<std::string>{path, region.name()}
                                                : std::vector<std::string>{region.name()};
    std::string error;
    if (!program.Start(path, JoinTokens(tokens), "", &error, true, &tracer) ||
        !program.traceRefused().empty()) {
        std::fprintf(stderr, "trace_recorder: %s%s\n", error.c_str(),
                     program.traceRefused().c_str());
        return 1;
    }
    std::FILE* file = std::fopen(options.out.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "trace_recorder: cannot write %s\n", options.out.c_str());
        program.Kill();
        return 1;
    }
    Recorder recorder(file, options.load);
    recorder.Write(RecordingHeader(options.gui, options.load, options.program));
    if (options.place == StopPlace::InitialState) {
        tracer.PlaceStop({StopPlace::InitialState, 0, 0, 0});
    }
    const std::uint64_t startedAt = BenchNowMs();
    program.Resume();

    unsigned held = 0;
    bool stopped = options.place == StopPlace::InitialState;
    bool levelWritten = !options.thenLoad;
    std::uint64_t stopMs = 0;
    std::uint64_t closeAskedMs = 0;
    bool closeAsked = false;
    std::vector<TraceEvent> events;
    for (;;) {
        const bool ended = program.Ended();
        tracer.TakeAtOnce(ALL_FLAGS & ~held);
        PluginInterfaceBlock look;
        const std::uint64_t now = tracer.Drain(&events, &look,
                                               [&](const PluginInterfaceBlock& seen) {
                                                   unsigned flags = 0;
                                                   for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
                                                       if (seen.*BLOCK_FLAGS[f].member != 0) {
                                                           flags |= 1u << f;
                                                       }
                                                   }
                                                   return flags & ~held;
                                               }) -
                                  startedAt;
        for (TraceEvent& event : events) {
            event.ms = event.ms > startedAt ? event.ms - startedAt : 0;
            recorder.Event(event);
        }
        events.clear();
        const Tracer::Status status = tracer.status();
        if (ended || status == Tracer::Status::Stuck || now > RUN_LIMIT_MS) {
            const bool whole =
                ended && (status == Tracer::Status::Ended || status == Tracer::Status::Tracing);
            const bool had =
                ended && status != Tracer::Status::Stuck && status != Tracer::Status::Looking;
            if (!ended) {
                program.Kill();
            }
            recorder.Write(RecordingEnd(whole, whole ? "" : "the trace ended " + tracer.why()));
            const bool written = std::fclose(file) == 0 && !recorder.failed();
            if (!had || !written) {
                std::fprintf(stderr, "trace_recorder: %s\n",
                             !written ? "the recording could not be written"
                             : status == Tracer::Status::Stuck
                                 ? ("the trace stood still: " + tracer.why()).c_str()
                                 : "the plugin did not end traced in time");
                return 1;
            }
            std::printf("trace_recorder: %s, exit code %lu, trace %s\n", options.out.c_str(),
                        static_cast<unsigned long>(program.exitCode()),
                        whole ? "whole" : ("ended " + tracer.why()).c_str());
            return 0;
        }
        if (!levelWritten && look.cycleCount >= 1 && look.state == STATE_WRITING) {
            tracer.SetLoadLevel(options.thenLevel);
            levelWritten = true;
        }
        if (!stopped && look.cycleCount >= options.cycles) {
            stopped = true;
            stopMs = now;
            if (options.place == StopPlace::None) {
                tracer.SetRunning(0);
            } else {
                if (options.place == StopPlace::SlotWait) {
                    held = BY_ERROR;
                }
                tracer.PlaceStop({options.place, held, 0, 0});
            }
        }
        if (options.gui && stopped && look.running == 0 && now - stopMs >= CLOSE_AFTER_MS &&
            now - closeAskedMs >= CLOSE_REPEAT_MS) {
            if (!closeAsked) {
                tracer.CloseAsked();
                closeAsked = true;
            }
            program.AskToClose();
            closeAskedMs = now;
        }
        Sleep(1);
    }
}
