// rule_book.cpp: the rules checked in one run and their results.
#include "rules/rule_book.h"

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
    Find(rule).checked = true;
}

void RuleBook::Fail(const std::string& rule, std::int64_t ms, const std::string& what) {
    RuleResult& result = Find(rule);
    result.checked = true;
    if (!result.failed) {
        result.failed = true;
        result.notReached = false;
        result.faultMs = ms;
        result.fault = ms >= 0 ? "at " + std::to_string(ms) + " ms: " + what : what;
    }
}

void RuleBook::NotReached(const std::string& rule, const std::string& why) {
    RuleResult& result = Find(rule);
    if (!result.failed && !result.notReached) {
        result.notReached = true;
        result.fault = why;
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

int RuleBook::passedCount() const {
    int count = 0;
    for (const RuleResult& result : results_) {
        count += result.checked && !result.failed && !result.notReached;
    }
    return count;
}

int RuleBook::failedCount() const {
    int count = 0;
    for (const RuleResult& result : results_) {
        count += result.failed;
    }
    return count;
}

int RuleBook::notReachedCount() const {
    int count = 0;
    for (const RuleResult& result : results_) {
        count += result.notReached;
    }
    return count;
}

std::int64_t RuleBook::firstFaultMs() const {
    std::int64_t first = -1;
    for (const RuleResult& result : results_) {
        if (result.failed && result.faultMs >= 0 && (first < 0 || result.faultMs < first)) {
            first = result.faultMs;
        }
    }
    return first;
}
