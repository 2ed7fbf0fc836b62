// result_files.h: the suite's results as JUnit XML and as one self-contained HTML page.
#pragma once

#include <string>
#include <vector>

#include "record/field_rates.h"
#include "record/program_output.h"
#include "rules/rule_book.h"
#include "rules/trace_check.h"
#include "rules/verdict.h"

// What one scenario leaves: its rules, its timeline for the report, and what the program wrote.
struct ScenarioResult {
    // What kept the bench from running the scenario (the program could not be started, a block
    // could not be made): then the scenario is an error, and its rules were not judged.
    std::string benchError;
    RuleBook rules;
    std::string timeline; // an SVG of the run, for the report; empty when there is none
    // When the scenario was not reached for want of something the bench can be told (the id of a
    // button of the plugin's own window): the option that tells it. Empty otherwise.
    std::string wanted;
    ProgramOutput output; // its standard output and error
    // The fields it changed faster than any host reads them (record/field_rates.h).
    std::vector<FastField> fastChanges;
    // Why the plugin was looked at only, where it was to be traced; empty when it was traced or
    // was not to be.
    std::string untraced;
    // The trace before the first fault of each rule it judged that failed.
    std::vector<TraceCheck::Context> traceContexts;
};

struct ScenarioRecord {
    std::string name;
    std::string summary;
    double seconds;
    ScenarioResult result;
};

// The rules' counts of every scenario the bench ran.
RuleCounts TotalCounts(const std::vector<ScenarioRecord>& records);
// The scenarios the bench could not run, with why, the scenarios of one reason together:
// "15 of 15 scenarios not run: cannot start …"; empty when it ran them all.
std::string ScenarioErrors(const std::vector<ScenarioRecord>& records);
// The verdict on the records, with `error` besides the scenarios' own (a file not written).
Verdict RecordsVerdict(const std::vector<ScenarioRecord>& records, bool strict,
                       const std::string& error = "");

// One test suite per scenario, one test case per rule; a failure carries the first offending
// observation, a rule not reached is skipped with its reason, advice is the test case's output
// (with `strict`, a failure). A scenario the bench could not run is one test case with an
// error, and so is, in a test suite "host_bench" of its own, any other reason of an ERROR
// verdict (`error`, or nothing judged at all): the file fails where the verdict line does.
std::string JUnitXml(const std::string& program, const std::vector<ScenarioRecord>& records,
                     bool strict = false, const std::string& error = "");
// False when the file cannot be written.
bool WriteJUnit(const std::string& path, const std::string& program,
                const std::vector<ScenarioRecord>& records, bool strict = false,
                const std::string& error = "");

// Under `heading` (the command that made it), the verdict with the time it all took, a table of
// every scenario against every rule, each cell linking to its scenario; then each scenario with
// its summary, what was not a plain pass and its timeline.
std::string ReportHtml(const std::string& heading, const std::vector<ScenarioRecord>& records,
                       double seconds, bool strict = false);
// False when the file cannot be written.
bool WriteReport(const std::string& path, const std::string& heading,
                 const std::vector<ScenarioRecord>& records, double seconds, bool strict = false);
