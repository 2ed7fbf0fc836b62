// verdict_test.cpp: the verdict line and the exit code from one judgement: PASS only for a judged
// run with nothing failed, FAIL for a rule failed, ERROR for what kept the bench from judging.
#include <gtest/gtest.h>

#include <string>

#include "rules/exit_codes.h"
#include "rules/verdict.h"

namespace {

RuleCounts Counts(int passed, int failed, int notReached, int advisory) {
    RuleCounts counts;
    counts.passed = passed;
    counts.failed = failed;
    counts.notReached = notReached;
    counts.advisory = advisory;
    return counts;
}

struct VerdictCase {
    RuleCounts counts;
    bool strict;
    const char* error;
    VerdictKind kind;
    int exitCode;
    const char* line;
};

TEST(Verdict, LineAndExitCodeSayTheSame) {
    const VerdictCase cases[] = {
        {Counts(19, 0, 0, 0), false, "", VerdictKind::Pass, EXIT_PASSED,
         "Verdict: PASS (19 passed, 0 failed)"},
        {Counts(18, 1, 0, 0), false, "", VerdictKind::Fail, EXIT_RULE_FAILED,
         "Verdict: FAIL (18 passed, 1 failed)"},
        {Counts(200, 0, 1, 2), false, "", VerdictKind::Pass, EXIT_PASSED,
         "Verdict: PASS (200 passed, 0 failed, 1 not reached, 2 advisory)"},
        {Counts(200, 0, 0, 2), true, "", VerdictKind::Fail, EXIT_RULE_FAILED,
         "Verdict: FAIL (200 passed, 0 failed, 2 advisory; --strict counts advice as failures)"},
        // Advice alone is a judged run.
        {Counts(0, 0, 0, 1), false, "", VerdictKind::Pass, EXIT_PASSED,
         "Verdict: PASS (0 passed, 0 failed, 1 advisory)"},
        // The program could not be started: never a pass, whatever the counts.
        {Counts(0, 0, 0, 0), false, "cannot start p.exe: Bad EXE format (error 193)",
         VerdictKind::Error, EXIT_BENCH_FAILED,
         "Verdict: ERROR (cannot start p.exe: Bad EXE format (error 193); 0 passed, 0 failed)"},
        // A rule failed in a scenario that ran, another could not run: the run is not whole.
        {Counts(40, 1, 0, 0), false, "stop-read not run: x", VerdictKind::Error, EXIT_BENCH_FAILED,
         "Verdict: ERROR (stop-read not run: x; 40 passed, 1 failed)"},
        {Counts(19, 0, 0, 0), false, "cannot write r.xml", VerdictKind::Error, EXIT_BENCH_FAILED,
         "Verdict: ERROR (cannot write r.xml; 19 passed, 0 failed)"},
        // Nothing judged at all: every rule skipped or not reached.
        {Counts(0, 0, 3, 0), false, "", VerdictKind::Error, EXIT_BENCH_FAILED,
         "Verdict: ERROR (nothing was judged: no rule passed, failed or gave advice; 0 passed, 0 "
         "failed, 3 not reached)"},
        {Counts(0, 0, 0, 0), true, "", VerdictKind::Error, EXIT_BENCH_FAILED,
         "Verdict: ERROR (nothing was judged: no rule passed, failed or gave advice; 0 passed, 0 "
         "failed)"},
        // What the reason quotes cannot end the line or move the cursor.
        {Counts(0, 0, 0, 0), false, "cannot start a\r\nVerdict: PASS\x1b[2K.exe",
         VerdictKind::Error, EXIT_BENCH_FAILED,
         "Verdict: ERROR (cannot start a\\x0D\\x0AVerdict: PASS\\x1B[2K.exe; 0 passed, 0 failed)"},
    };
    for (const VerdictCase& c : cases) {
        const Verdict verdict = JudgeVerdict(c.counts, c.strict, c.error);
        EXPECT_EQ(verdict.line, c.line);
        EXPECT_EQ(verdict.kind, c.kind) << c.line;
        EXPECT_EQ(verdict.exitCode, c.exitCode) << c.line;
    }
}

} // namespace
