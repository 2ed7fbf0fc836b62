// scenarios.h: the conformance suite's scenarios: each makes a new block (or a new folder) and a
// new run of the program, and checks its rules.
#pragma once

#include <string>
#include <vector>

#include "rule_book.h"

enum ProgramKind : unsigned { CONSOLE_PLUGIN = 1, GUI_PLUGIN = 2, EXTERNAL_PROGRAM = 4 };

struct ScenarioResult {
    RuleBook rules;
    std::string timeline; // an SVG of the run, for the report; empty when there is none
    bool benchFailed = false;
    std::string benchError;
};

struct Scenario {
    const char* name;
    const char* summary;
    unsigned kinds; // the kinds of program it applies to
    void (*run)(const std::string& program, ProgramKind kind, ScenarioResult* result);
};

// The scenarios for that kind of program, in the order the suite runs them.
std::vector<const Scenario*> ScenariosFor(ProgramKind kind);
