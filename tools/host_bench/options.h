// options.h: the host bench's command line.
#pragma once

#include <string>

enum class AckMode { Ack, Never, Delay };

struct AckPolicy {
    AckMode mode = AckMode::Ack;
    unsigned delayMs = 0;
};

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
    bool gui = false;
    bool external = false;
    std::string program;
};

enum class ParseResult { Run, Help, Error };

// Parses argv[1..]; on Error, `message` says what was wrong.
ParseResult ParseOptions(int argc, const char* const* argv, BenchOptions* options,
                         std::string* message);

extern const char USAGE[];
