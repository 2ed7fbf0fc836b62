// left_behind.h: what a program leaves when it ends: the processes it started, directly or not,
// that still run a moment after its end. Each run looks for that bound after the end, then ends
// all of it.
#pragma once

#include <cstdint>
#include <string>

#include "host/program_under_test.h"
#include "rules/rule_book.h"

// How long after a program's end a run still looks at what it left: long enough for a helper
// that ends with it to have gone, and for something left writing every 100 ms to be seen.
constexpr std::uint64_t AFTER_END_WATCH_MS = 300;

// For a run without a block of its own: none of the program's processes outlives it.
extern const char RULE_NOTHING_LEFT[];

// The processes the program left running, in words for a rule's fault ("process 340
// (helper.exe)", "processes 340 (a.exe) and 352 (b.exe)"), or "" when there are none.
std::string ProcessesLeft(const ProgramUnderTest& program);

// For a run without a block: once AFTER_END_WATCH_MS has passed since the program ended, the rule
// judged on what it left, and all of it ended.
void JudgeNothingLeft(RuleBook& rules, ProgramUnderTest& program, const std::string& whose);
