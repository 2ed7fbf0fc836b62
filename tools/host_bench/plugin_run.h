// plugin_run.h: one run of a plugin against the bench's side of the block: the block made, the
// plugin started, its errors and captions taken as planned, stopped, watched within time bounds
// and checked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "conformance.h"
#include "interface_block.h"
#include "options.h"
#include "program_under_test.h"
#include "rule_book.h"
#include "test_cycle.h"

class LiveView;
class PlotRecorder;
class TraceWriter;

extern const char RULE_BOUNDS[];

// Among a plan's tokens, the one that stands for the block's name.
constexpr char BLOCK_TOKEN[] = "{block}";

// How the host takes a flag from a cycle on (the last step whose cycle has been reached holds).
struct AckStep {
    std::int32_t fromCycle;
    AckPolicy policy;
};

// What a scenario's hooks see at each look and may do.
struct RunContext {
    std::uint64_t ms = 0;
    PluginInterfaceBlock look{};
    std::uint64_t stateSinceMs = 0;  // when `state` last changed
    std::uint64_t changeSinceMs = 0; // when the block last changed
    bool errorHeld = false;          // errorPending is set and the host has not taken it
    bool stopped = false;            // the host asked for the stop or the window to close
    ProgramUnderTest* program = nullptr;
    ConformanceCheck* check = nullptr;
    RuleBook* rules = nullptr;
    bool stopNow = false; // set by a hook: the host stops the plugin
    bool closing = false; // set by a hook that closed the window itself (Exit, the close box)
};

struct PluginPlan {
    std::string program;
    std::vector<std::string> tokens{BLOCK_TOKEN};
    bool gui = false;
    bool poison = false;
    int loadLevel = 100;
    std::vector<AckStep> errors{{0, {}}};
    std::vector<AckStep> labels{{0, {}}};
    int stopAfterCycles = 3;     // 0: not by cycles
    double stopAfterSeconds = 0; // 0: not by time
    std::function<void(RunContext&)> onLook;
    double exitBoundSeconds = 10;
    // A scenario's moment of stop must come within this long (0: no such bound); past it the
    // bench fails the time bounds, saying what it waited for, and stops the plugin.
    double runBoundSeconds = 0;
    std::string waitingFor;
    bool spin = false; // look as often as the machine allows, for short windows
    bool keepErrorRises = false;
};

struct RunOutcome {
    bool benchFailed = false;
    std::string benchError;
    PluginInterfaceBlock last{};
    int errorsTaken = 0;
    int errorsSeen = 0;
    int cycleRises = 0;
    std::uint64_t firstCycleMs = 0;
    std::uint64_t lastCycleMs = 0;
    bool stopped = false;
    std::uint64_t stopMs = 0;
    std::uint64_t endMs = 0;
    bool ended = false;
    std::uint32_t exitCode = 0;
    std::string killedWhy;
    std::vector<ErrorRise> errorRises;
};

// Runs the plan; `plot`, `trace` and `view` may be null.
RunOutcome RunPlugin(const PluginPlan& plan, RuleBook& rules, PlotRecorder* plot,
                     TraceWriter* trace, LiveView* view);

// The ideal length of a cycle at this load level: 200 steps of 10 ms and the pause.
double IdealCycleMs(int loadLevel);
