// verdict.cpp: the rules of a run as the bench prints them.
#include "rules/verdict.h"

#include <cstdio>

#include "rules/exit_codes.h"

void PrintRules(const RuleBook& rules, const char* indent) {
    for (const RuleResult& result : rules.results()) {
        if (result.failed) {
            std::printf("%sFAIL  %s: %s\n", indent, result.name.c_str(), result.fault.c_str());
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

void PrintVerdict(int passed, int failed, int notReached) {
    char apart[48] = "";
    if (notReached > 0) {
        std::snprintf(apart, sizeof apart, ", %d not reached", notReached);
    }
    std::printf("\nVerdict: %s (%d passed, %d failed%s)\n", failed ? "FAIL" : "PASS", passed,
                failed, apart);
    std::fflush(stdout);
}

int PrintConformance(const RuleBook& rules, bool filesWritten) {
    std::printf("\nConformance\n");
    PrintRules(rules, "  ");
    PrintVerdict(rules.passedCount(), rules.failedCount(), rules.notReachedCount());
    if (!filesWritten) {
        return EXIT_BENCH_FAILED;
    }
    return rules.failedCount() == 0 ? EXIT_PASSED : EXIT_RULE_FAILED;
}
