// verdict.h: the rules of a run as the bench prints them, and the last line.
#pragma once

#include <string>

#include "rules/rule_book.h"

// Each rule with PASS, FAIL and its first offending observation, ADVISORY and the advice, NOT
// REACHED and why, or SKIP, indented.
void PrintRules(const RuleBook& rules, const char* indent);

// A scenario's or a run's result in a word: FAIL, ADVISORY, NOT REACHED or PASS.
const char* OutcomeWord(const RuleCounts& counts);
// "12 passed, 0 failed", with ", K not reached" and ", A advisory" where there are some.
std::string CountsText(const RuleCounts& counts);

// True when the counts fail the run: a rule failed, or, with `strict`, one gave advice.
bool VerdictFails(const RuleCounts& counts, bool strict);
// "Verdict: PASS (N passed, M failed, K not reached, A advisory)"; FAIL when a rule failed, or
// under --strict when one gave advice. A note (the program run as the other kind than it is built
// as) goes on the line just above it, where whoever reads the verdict sees it.
void PrintVerdict(const RuleCounts& counts, bool strict, const std::string& note = "");

// One run's rules under "Conformance", its verdict line (with the note above it), and the bench's
// exit code for them: the bench's own failure when a file it was to write was not written.
int PrintConformance(const RuleBook& rules, bool strict, bool filesWritten = true,
                     const std::string& note = "");
