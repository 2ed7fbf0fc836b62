// exit_codes.h: what the host bench's exit code says.
#pragma once

constexpr int EXIT_PASSED = 0;       // every rule passed
constexpr int EXIT_RULE_FAILED = 1;  // the program broke a rule
constexpr int EXIT_BAD_COMMAND = 2;  // the bench's own command line was wrong
constexpr int EXIT_BENCH_FAILED = 3; // the bench could not do its part (start, block, files)
