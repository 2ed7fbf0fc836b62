// verdict.cpp: the rules of a run as the bench prints them.
#include "rules/verdict.h"

#include <cstdio>

#include "rules/exit_codes.h"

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

void PrintVerdict(const RuleCounts& counts, bool strict, const std::string& note) {
    const bool strictMatters = strict && counts.advisory > 0;
    std::printf("\n");
    if (!note.empty()) {
        std::printf("host_bench: note: %s\n", note.c_str());
    }
    std::printf("Verdict: %s (%s%s)\n", VerdictFails(counts, strict) ? "FAIL" : "PASS",
                CountsText(counts).c_str(),
                strictMatters ? "; --strict counts advice as failures" : "");
    std::fflush(stdout);
}

int PrintConformance(const RuleBook& rules, bool strict, bool filesWritten,
                     const std::string& note) {
    std::printf("\nConformance\n");
    PrintRules(rules, "  ");
    PrintVerdict(rules.counts(), strict, note);
    if (!filesWritten) {
        return EXIT_BENCH_FAILED;
    }
    return VerdictFails(rules.counts(), strict) ? EXIT_RULE_FAILED : EXIT_PASSED;
}
