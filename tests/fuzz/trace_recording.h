// trace_recording.h: a traced run of a real plugin kept as text, one event of the tracer's a line,
// from which the trace rules' fuzzer takes its seeds. Written by trace_recorder (a host of its own
// on the bench's tracer, under Wine), read wherever the seeds are made.
//
//   # a comment
//   run gui=0 level=95 program="plugin.exe"
//   MS KIND THREAD [flags=N] [taken=N] [call=CALL] [wait=UNITS] [unsure=N] [placed] [CHANGE]...
//   end whole=1 why=""
//
// KIND is one of store, read, running-store, wait, thread-start, thread-end, state-store,
// host-running, host-load-level, host-close; CALL one of sleep, object, objects, signal-and-wait; a wait without
// wait= had no time-out. The block of each event is given by its bytes that differ from the block
// of the event before (the first: from the block as the host left it before the start), a CHANGE
// a field: FIELD=NUMBER, or FIELD="TEXT" for a text field, its bytes up to its last non-zero one
// with '"', '\' and every byte outside 32..126 as \xNN; and bytes outside the fields (the gaps)
// as @OFFSET=HEX.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rules/trace_event.h"

struct TraceRecording {
    bool gui = false;
    std::int32_t loadLevel = 100;
    std::string program;
    std::vector<TraceEvent> events;
    // How the trace ended, as TraceCheck::Finish takes it.
    bool whole = true;
    std::string why;
};

// The block as the host leaves it before the plugin starts: its pattern everywhere but running
// (1), the level, and the two flags only the host clears (0).
PluginInterfaceBlock RecordingStart(std::int32_t loadLevel);

std::string RecordingHeader(bool gui, std::int32_t loadLevel, const std::string& program);
// The event's line, its block given as its changes from `before`.
std::string RecordingLine(const TraceEvent& event, const PluginInterfaceBlock& before);
std::string RecordingEnd(bool whole, const std::string& why);

// False, with the line and what is wrong with it, for a file that is not a recording.
bool ReadRecording(const std::string& path, TraceRecording* recording, std::string* error);
