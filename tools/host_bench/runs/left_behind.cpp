// left_behind.cpp: the processes a program leaves running after its end, and what else holds its
// block.
#include "runs/left_behind.h"

#include "host/section_holders.h"

// The extern declaration in the header gives this array external linkage; without it a const at
// namespace scope would be visible in this file only.
const char RULE_NOTHING_LEFT[] = "it leaves no process behind when it ends";

std::string ProcessesLeft(ProgramUnderTest& program) {
    return ProcessesText(program.StillRunning());
}

std::string ProcessesText(const std::vector<StartedProcess>& left) {
    std::string text;
    for (std::size_t i = 0; i < left.size(); ++i) {
        // The separator depends on the position: none before the first, " and " before the last, a
        // comma otherwise. Three processes read "processes 340 (a.exe), 352 (b.exe) and 360
        // (c.exe)".
        text += i == 0 ? "" : i + 1 == left.size() ? " and " : ", ";
        text += std::to_string(left[i].id) + " (" +
                (left[i].program.empty() ? "its name unknown" : left[i].program) + ")";
    }
    return text.empty() ? "" : (left.size() == 1 ? "process " : "processes ") + text;
}

std::string BlockHeldBy(const HostRegion& region, const std::vector<StartedProcess>& known) {
    const long handles = OtherHandleCount(region.mapping());
    // A count of zero or below gives "" without a search for holders.
    if (handles <= 0) {
        return "";
    }
    std::vector<StartedProcess> others;
    for (const StartedProcess& holder : OtherHolders(region.mapping(), true)) {
        bool theirs = false;
        // Processes are matched by id. With an empty `known` every holder is reported, and so are
        // handles without a named holder; with a known process, such handles are put down to it
        // and give "".
        for (const StartedProcess& process : known) {
            theirs = theirs || process.id == holder.id;
        }
        if (!theirs) {
            others.push_back(holder);
        }
    }
    if (!others.empty()) {
        return ProcessesText(others);
    }
    // The system names no holder: the handles are those of the program's own processes, or of
    // processes it cannot list.
    return known.empty()
               ? std::to_string(handles) + (handles == 1 ? " handle, whose" : " handles, whose") +
                     " the system does not say,"
               : "";
}

void JudgeNothingLeft(RuleBook& rules, ProgramUnderTest& program, const std::string& whose) {
    // The list is taken before EndAll, which would leave nothing to name. EndAll runs whatever the
    // verdict.
    const std::string left = ProcessesLeft(program);
    if (!left.empty()) {
        rules.Fail(RULE_NOTHING_LEFT, left + ", started by " + whose + ", still ran " +
                                          std::to_string(AFTER_END_WATCH_MS) + " ms after " +
                                          whose + " had ended: ended by the bench");
    }
    rules.Pass(RULE_NOTHING_LEFT);
    program.EndAll();
}
