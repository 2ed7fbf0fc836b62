// rule_book.cpp: the rules checked in one run and their results.
#include "rules/rule_book.h"

#include "rules/shown_text.h"

namespace {

// What a rule's result says, its time first; escaped, since it may quote what the program wrote
// or named (a file, a process), and every report of the bench shows it.
std::string Shown(std::int64_t ms, const std::string& what) {
    // A negative time means none is known and adds no prefix, while 0 is a real time: 0 gives "at
    // 0 ms: ...", -1 gives the text alone.
    return EscapedLine(ms >= 0 ? "at " + std::to_string(ms) + " ms: " + what : what);
}

} // namespace

// Looks the rule up by its exact text and appends it on a miss, which keeps the order of first
// naming. The reference holds only until the next append, which may move the vector's elements.
RuleResult& RuleBook::Find(const std::string& rule) {
    for (RuleResult& result : results_) {
        if (result.name == rule) {
            return result;
        }
    }
    RuleResult result;
    result.name = rule;
    results_.push_back(result);
    return results_.back();
}

void RuleBook::Name(const std::string& rule) {
    Find(rule);
}

void RuleBook::Pass(const std::string& rule) {
    // Sets no other flag, so a pass never clears a fault, advice or not reached recorded earlier.
    Find(rule).checked = true;
}

void RuleBook::Fail(const std::string& rule, std::int64_t ms, const std::string& what) {
    // Decided before the entry is touched: a fault turned into advice leaves failed false, and
    // TraceCheck::Fail relies on that to tell the two apart.
    if (Advised(rule, ms)) {
        Advise(rule, ms, what);
        return;
    }
    RuleResult& result = Find(rule);
    result.checked = true;
    if (!result.failed) {
        result.failed = true;
        result.advisory = false;
        result.notReached = false;
        result.faultMs = ms;
        result.fault = Shown(ms, what);
    }
}

// A fault with no time of its own (one judged at the run's end) came after the host began.
bool RuleBook::Advised(const std::string& rule, std::int64_t ms) const {
    // With advice from 500 ms, a fault at 499 stays a fault, while one at 500 or at -1 goes on to
    // the list of advised rules.
    if (adviseFromMs_ < 0 || (ms >= 0 && ms < adviseFromMs_)) {
        return false;
    }
    for (const std::string& advised : advisedRules_) {
        if (advised == rule) {
            return true;
        }
    }
    return false;
}

void RuleBook::Advise(const std::string& rule, std::int64_t ms, const std::string& what) {
    RuleResult& result = Find(rule);
    result.checked = true;
    if (!result.failed && !result.advisory) {
        result.advisory = true;
        result.notReached = false;
        result.faultMs = ms;
        result.fault = Shown(ms, what);
    }
}

void RuleBook::NotReached(const std::string& rule, const std::string& why) {
    RuleResult& result = Find(rule);
    // Does not look at checked: a rule that has passed and is then reported not reached counts as
    // not reached.
    if (!result.failed && !result.advisory && !result.notReached) {
        result.notReached = true;
        result.fault = Shown(-1, why);
    }
}

bool RuleBook::failed(const std::string& rule) const {
    for (const RuleResult& result : results_) {
        if (result.name == rule) {
            return result.failed;
        }
    }
    return false;
}

RuleCounts RuleBook::counts() const {
    RuleCounts counts;
    for (const RuleResult& result : results_) {
        // The order of the tests is the ranking, and each rule adds to one count at most. A rule
        // that was only named adds to none, so the counts may sum to less than the number of
        // rules.
        if (result.failed) {
            ++counts.failed;
        } else if (result.advisory) {
            ++counts.advisory;
        } else if (result.notReached) {
            ++counts.notReached;
        } else if (result.checked) {
            ++counts.passed;
        }
    }
    return counts;
}

int RuleBook::passedCount() const {
    return counts().passed;
}

int RuleBook::failedCount() const {
    return counts().failed;
}

int RuleBook::notReachedCount() const {
    return counts().notReached;
}

int RuleBook::advisoryCount() const {
    return counts().advisory;
}

std::int64_t RuleBook::firstFaultMs() const {
    std::int64_t first = -1;
    for (const RuleResult& result : results_) {
        // Advice stores a time too, so failed must be tested. Faults at 900, -1 and 300 give 300.
        if (result.failed && result.faultMs >= 0 && (first < 0 || result.faultMs < first)) {
            first = result.faultMs;
        }
    }
    return first;
}
