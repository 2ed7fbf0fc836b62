// options.h: the host bench's command line.
#pragma once

#include <string>
#include <vector>

#include "runs/ack_policy.h"
#include "scenarios/scenarios.h"

struct BenchOptions {
    int loadLevel = 100;
    int cycles = 3;          // stop after this many cycles, unless `seconds` is set
    double seconds = 0;      // stop after this long; 0: stop by cycles
    double exitTimeout = 10; // seconds a stopped plugin has to end before it is killed
    AckPolicy errors;
    AckPolicy labels;
    std::string traceFile;
    std::string plotFile;
    bool quiet = false;
    bool strict = false;  // advice beyond the host's contract fails the verdict too
    bool noTrace = false; // the plugin looked at only, not traced
    bool gui = false;
    bool external = false;
    bool suite = false;     // the full conformance run
    bool list = false;      // list the suite's scenarios and end
    bool watch = false;     // list the blocks there are, or watch one in another host
    std::string watchName;  // the block to watch; empty: list them
    std::string scenario;   // run only this scenario of the suite
    int jobs = 0;           // how many of the suite's scenarios run at once; 0: all of them
    std::string junitFile;  // the suite's results as JUnit XML
    std::string reportFile; // the suite's results as one HTML page
    WindowButtons buttons;  // what the GUI scenarios press in the plugin's window
    std::string program;
    std::vector<std::string> extraTokens; // after "--": more tokens for the plugin's command line
};

enum class ParseResult { Run, Help, Error };

// Parses argv[1..]; on Error, `message` says what was wrong.
ParseResult ParseOptions(int argc, const char* const* argv, BenchOptions* options,
                         std::string* message);

extern const char USAGE[];
