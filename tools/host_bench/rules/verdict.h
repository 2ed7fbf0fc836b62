// verdict.h: the rules of a run as the bench prints them, and its verdict: the last line, which
// the JUnit file and the exit code agree with, since all three are made from one Verdict.
#pragma once

#include <string>
#include <vector>

#include "rules/rule_book.h"
#include "rules/trace_check.h"

// Each rule with PASS, FAIL and its first offending observation, ADVISORY and the advice, NOT
// REACHED and why, or SKIP, indented.
void PrintRules(const RuleBook& rules, const char* indent);
// The trace before the first fault of each rule that the trace judged and that failed, the last
// events before it a line each, indented.
void PrintTraceContexts(const std::vector<TraceCheck::Context>& contexts, const char* indent);

// A scenario's or a run's result in a word: FAIL, ADVISORY, NOT REACHED or PASS.
const char* OutcomeWord(const RuleCounts& counts);
// "12 passed, 0 failed", with ", K not reached" and ", A advisory" where there are some.
std::string CountsText(const RuleCounts& counts);

// True when the counts fail the run: a rule failed, or, with `strict`, one gave advice.
bool VerdictFails(const RuleCounts& counts, bool strict);

enum class VerdictKind { Pass, Fail, Error };

// What the bench says of a run or a suite, and the exit code that says the same.
struct Verdict {
    VerdictKind kind;
    std::string reason; // for an ERROR: what kept the bench from judging; else empty
    std::string line;   // "Verdict: PASS (12 passed, 0 failed)", without a line end
    int exitCode;
};

// ERROR when the bench could not do its part (`error`: what it could not do, in its words: a
// program it could not start, a file it could not write) or judged nothing at all (no rule
// passed, failed or gave advice: PASS needs a judged run); else FAIL when a rule failed (or,
// with `strict`, gave advice); else PASS. The counts follow in each.
Verdict JudgeVerdict(const RuleCounts& counts, bool strict, const std::string& error);

// The verdict's line, after an empty one. A note (the program run as the other kind than it is
// built as) goes on the line just above it, where whoever reads the verdict sees it.
void PrintVerdict(const Verdict& verdict, const std::string& note = "");

// One run's rules under "Conformance", the trace before their faults, its verdict line (with the
// note above it), and the bench's exit code for them; `error` as for JudgeVerdict.
int PrintConformance(const RuleBook& rules, bool strict, const std::string& error = "",
                     const std::string& note = "",
                     const std::vector<TraceCheck::Context>& contexts = {});

// "first; second", or either alone when the other is empty: errors put together.
std::string JoinErrors(const std::string& first, const std::string& second);
