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

struct Scenario {
    const char* name;
    const char* summary;
    unsigned kinds; // the kinds of program it applies to
    // The scenario's run, for the bench's loop to start and step; its results go into `result`
    // as it ends.
    std::unique_ptr<SteppedRun> (*make)(const std::string& program, ProgramKind kind,
                                        ScenarioResult* result);
};

// The scenarios for that kind of program, in the order the suite lists them.
std::vector<const Scenario*> ScenariosFor(ProgramKind kind);
