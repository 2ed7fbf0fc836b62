// left_behind.cpp: the processes a program leaves running after its end.
#include "runs/left_behind.h"

// Finds the processes that still run after a program's end, words them for a fault and ends them.
// JudgeNothingLeft does not wait itself: its caller lets AFTER_END_WATCH_MS pass first.
const char RULE_NOTHING_LEFT[] = "it leaves no process behind when it ends";

std::string ProcessesLeft(const ProgramUnderTest& program) {
    const std::vector<StartedProcess> left = program.StillRunning();
    std::string text;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Three processes read as "1 (a), 2 (b) and 3 (c)": a comma between, "and" before the
        // last.
        text += i == 0 ? "" : i + 1 == left.size() ? " and " : ", ";
        text += std::to_string(left[i].id) + " (" +
                (left[i].program.empty() ? "its name unknown" : left[i].program) + ")";
    }
    return text.empty() ? "" : (left.size() == 1 ? "process " : "processes ") + text;
}

void JudgeNothingLeft(RuleBook& rules, ProgramUnderTest& program, const std::string& whose) {
    const std::string left = ProcessesLeft(program);
    if (!left.empty()) {
        rules.Fail(RULE_NOTHING_LEFT, left + ", started by " + whose + ", still ran " +
                                          std::to_string(AFTER_END_WATCH_MS) + " ms after " +
                                          whose + " had ended: ended by the bench");
    }
    rules.Pass(RULE_NOTHING_LEFT);
    // Ended only after the list was taken, or there would be nothing left to report.
    program.EndAll();
}
