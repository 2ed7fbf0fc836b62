// external_run.h: one run of an external program as the host runs it, and the checks of the
// sub-script it leaves beside its executable.
#pragma once

#include <string>

#include "rule_book.h"

constexpr char SCRIPT_FILE_NAME[] = "cdx-script-input.txt";

struct ExternalPlan {
    std::string program;           // full path
    bool olderFileInPlace = true;  // an older, longer file of that name left where it goes
    bool directoryInPlace = false; // a directory of that name in its place: it cannot be written
    double exitBoundSeconds = 10;
    bool show = true; // print the program's output, its exit code and the commands found
};

// Runs the program from an empty directory of the bench's own, so that one that writes into
// its working directory instead of beside itself shows. False, with `benchError`, when the bench
// could not set the run up.
bool RunExternal(const ExternalPlan& plan, RuleBook& rules, std::string* benchError);
