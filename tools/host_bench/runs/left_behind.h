// left_behind.h: what a program leaves when it ends: the processes it started, directly or not,
// that still run a moment after its end, and whatever else holds its block. Each run looks for
// that bound after the end, then ends all of it.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_region.h"
#include "host/program_under_test.h"
#include "rules/rule_book.h"

// How long after a program's end a run looks for the processes it left: long enough for a helper
// that ends with it to have gone, and for something left writing every 100 ms to be seen.
constexpr std::uint64_t AFTER_END_WATCH_MS = 300;
// How long after a plugin's end its block is watched for writes at the least: something left
// behind that waits a second before it writes is seen. In a suite it is watched until the last
// scenario has ended.
constexpr std::uint64_t AFTER_END_WRITES_MS = 1500;

// For a run without a block of its own: none of the program's processes outlives it.
extern const char RULE_NOTHING_LEFT[];

// The processes the program left running, in words for a rule's fault ("process 340
// (helper.exe)", "processes 340 (a.exe) and 352 (b.exe)"), or "" when there are none.
std::string ProcessesLeft(ProgramUnderTest& program);
// The same for these processes.
std::string ProcessesText(const std::vector<StartedProcess>& processes);

// What holds the block besides the host, other than the processes `known` (those the program
// started), in words for a rule's fault ("process 612 (svc.exe)", or "2 handles, whose the system
// does not say,"), each such process ended; "" when nothing else holds it.
std::string BlockHeldBy(const HostRegion& region, const std::vector<StartedProcess>& known);

// For a run without a block: once AFTER_END_WATCH_MS has passed since the program ended, the rule
// judged on what it left, and all of it ended.
void JudgeNothingLeft(RuleBook& rules, ProgramUnderTest& program, const std::string& whose);
