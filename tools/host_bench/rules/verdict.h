// verdict.h: the rules of a run as the bench prints them, and the last line.
#pragma once

#include <string>

#include "rules/rule_book.h"

// Each rule with PASS, FAIL and its first offending observation, NOT REACHED and why, or SKIP,
// indented.
void PrintRules(const RuleBook& rules, const char* indent);
// "Verdict: PASS (N passed, M failed)", with ", K not reached" when some were not; FAIL when a
// rule failed.
void PrintVerdict(int passed, int failed, int notReached);

// One run's rules under "Conformance", its verdict line, and the bench's exit code for them: the
// bench's own failure when a file it was to write was not written.
int PrintConformance(const RuleBook& rules, bool filesWritten = true);
