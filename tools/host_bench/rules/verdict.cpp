// verdict.cpp: the rules of a run as the bench prints them.
#include "rules/verdict.h"

#include <cstdio>

#include "rules/exit_codes.h"
#include "rules/shown_text.h"

// Turns a run's rule results into printed lines and one Verdict, whose kind, line and exit code
// are set together so that they agree. PrintConformance is the path through it: it prints the
// rules, then the trace contexts, then passes the book's counts to JudgeVerdict and prints what
// comes back. Nothing is kept between calls. The order of the tests decides each rule's word: a
// failed rule prints FAIL even if it also gave advice, and SKIP is left for a rule with none of
// the four marks set.
void PrintRules(const RuleBook& rules, const char* indent) {
    for (const RuleResult& result : rules.results()) {
        if (result.failed) {
            std::printf("%sFAIL  %s: %s\n", indent, result.name.c_str(), result.fault.c_str());
        } else if (result.advisory) {
            std::printf("%sADVISORY  %s: %s\n", indent, result.name.c_str(), result.fault.c_str());
        } else if (result.notReached) {
            std::printf("%sNOT REACHED  %s: %s\n", indent, result.name.c_str(),
                        result.fault.c_str());
        } else if (result.checked) {
            std::printf("%sPASS  %s\n", indent, result.name.c_str());
        } else {
            std::printf("%sSKIP  %s: nothing in this run to check it on\n", indent,
                        result.name.c_str());
        }
    }
}

void PrintTraceContexts(const std::vector<TraceCheck::Context>& contexts, const char* indent) {
    for (const TraceCheck::Context& context : contexts) {
        std::printf("%sThe trace before the first fault of \"%s\":\n", indent,
                    context.rule.c_str());
        for (const std::string& line : context.lines) {
            std::printf("%s  %s\n", indent, EscapedLine(line).c_str());
        }
    }
}

// The worst outcome wins: 5 passed, 1 advisory and 2 not reached give ADVISORY. Counts that are
// all zero give PASS here, whereas JudgeVerdict makes an ERROR of them.
const char* OutcomeWord(const RuleCounts& counts) {
    return counts.failed       ? "FAIL"
           : counts.advisory   ? "ADVISORY"
           : counts.notReached ? "NOT REACHED"
                               : "PASS";
}

std::string CountsText(const RuleCounts& counts) {
    std::string text =
        std::to_string(counts.passed) + " passed, " + std::to_string(counts.failed) + " failed";
    if (counts.notReached > 0) {
        text += ", " + std::to_string(counts.notReached) + " not reached";
    }
    if (counts.advisory > 0) {
        text += ", " + std::to_string(counts.advisory) + " advisory";
    }
    return text;
}

bool VerdictFails(const RuleCounts& counts, bool strict) {
    return counts.failed > 0 || (strict && counts.advisory > 0);
}

Verdict JudgeVerdict(const RuleCounts& counts, bool strict, const std::string& error) {
    // The kind and the exit code have no defaults, so each branch below must set both.
    Verdict verdict;
    // Rules not reached don't count as judged: 0 passed, 0 failed and 3 not reached end in ERROR,
    // not PASS.
    const bool judged = counts.passed + counts.failed + counts.advisory > 0;
    const bool strictMatters = strict && counts.advisory > 0;
    std::string detail = CountsText(counts);
    // Tested before the failures, so an error outranks a failed rule; the counts still follow the
    // reason in the line.
    if (!error.empty() || !judged) {
        verdict.kind = VerdictKind::Error;
        verdict.reason = EscapedLine(!error.empty() ? error
                                                    : "nothing was judged: no rule passed, failed "
                                                      "or gave advice");
        verdict.exitCode = EXIT_BENCH_FAILED;
        detail = verdict.reason + "; " + detail;
    } else if (VerdictFails(counts, strict)) {
        verdict.kind = VerdictKind::Fail;
        verdict.exitCode = EXIT_RULE_FAILED;
    } else {
        verdict.kind = VerdictKind::Pass;
        verdict.exitCode = EXIT_PASSED;
    }
    const char* word = verdict.kind == VerdictKind::Error  ? "ERROR"
                       : verdict.kind == VerdictKind::Fail ? "FAIL"
                                                           : "PASS";
    // With strict, 11 passed and 1 advisory give "Verdict: FAIL (11 passed, 0 failed, 1 advisory;
    // --strict counts advice as failures)".
    verdict.line = std::string("Verdict: ") + word + " (" + detail +
                   (strictMatters && verdict.kind != VerdictKind::Error
                        ? "; --strict counts advice as failures"
                        : "") +
                   ")";
    return verdict;
}

void PrintVerdict(const Verdict& verdict, const std::string& note) {
    std::printf("\n");
    if (!note.empty()) {
        std::printf("host_bench: note: %s\n", note.c_str());
    }
    std::printf("%s\n", verdict.line.c_str());
    // Redirected output is usually buffered in full, so the flush hands the verdict on at once.
    std::fflush(stdout);
}

int PrintConformance(const RuleBook& rules, bool strict, const std::string& error,
                     const std::string& note, const std::vector<TraceCheck::Context>& contexts) {
    std::printf("\nConformance\n");
    PrintRules(rules, "  ");
    PrintTraceContexts(contexts, "  ");
    const Verdict verdict = JudgeVerdict(rules.counts(), strict, error);
    PrintVerdict(verdict, note);
    return verdict.exitCode;
}

// Two empty strings give an empty one, which JudgeVerdict takes as no error.
std::string JoinErrors(const std::string& first, const std::string& second) {
    return first.empty() ? second : second.empty() ? first : first + "; " + second;
}
