// scenarios.h: the conformance suite's scenarios: each makes a new block (or a new folder) and a
// new run of the program, and checks its rules. Every moment a scenario waits for is found from
// what any plugin shows; one that a plugin does not have ends the scenario as not reached.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/stepped_run.h"
#include "record/result_files.h"

enum ProgramKind : unsigned { CONSOLE_PLUGIN = 1, GUI_PLUGIN = 2, EXTERNAL_PROGRAM = 4 };

// The ids of the sample GUI plugin's buttons, which the GUI scenarios press unless they are told
// the window's own.
constexpr int SAMPLE_EXIT_ID = 1000;
constexpr int SAMPLE_ACTION_1_ID = 1007;
constexpr int SAMPLE_ACTION_2_ID = 1008;

// The buttons of a GUI plugin's window that the GUI scenarios press, by their ids.
struct WindowButtons {
    int exit = SAMPLE_EXIT_ID;
    std::vector<int> actions{SAMPLE_ACTION_1_ID, SAMPLE_ACTION_2_ID};
    // Given on the command line, rather than the sample's.
    bool exitNamed = false;
    bool actionsNamed = false;
};

// What a scenario runs: the program, its kind, and for a GUI plugin the buttons to press.
struct ScenarioTarget {
    std::string program;
    ProgramKind kind = CONSOLE_PLUGIN;
    WindowButtons buttons;
};

struct Scenario {
    const char* name;
    const char* summary;
    unsigned kinds; // the kinds of program it applies to
    // The scenario's run, for the bench's loop to start and step; its results go into `result`
    // as it ends.
    std::unique_ptr<SteppedRun> (*make)(const ScenarioTarget& target, ScenarioResult* result);
};

// Whether the scenarios' plugin runs go under the tracer, where the system lets them (the
// default), or are looked at only.
void TraceScenarioRuns(bool trace);

// The scenarios for that kind of program, in the order the suite lists them.
std::vector<const Scenario*> ScenariosFor(ProgramKind kind);
