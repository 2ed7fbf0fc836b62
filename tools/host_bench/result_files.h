// result_files.h: the suite's results as JUnit XML and as one self-contained HTML page.
#pragma once

#include <string>
#include <vector>

#include "scenarios.h"

struct ScenarioRecord {
    std::string name;
    std::string summary;
    double seconds;
    ScenarioResult result;
};

// One test suite per scenario, one test case per rule; a failure carries the first offending
// observation. False when the file cannot be written.
bool WriteJUnit(const std::string& path, const std::string& program,
                const std::vector<ScenarioRecord>& records);

// Each scenario with its rules, PASS or FAIL, the first offending observation and its timeline.
bool WriteReport(const std::string& path, const std::string& program,
                 const std::vector<ScenarioRecord>& records);
