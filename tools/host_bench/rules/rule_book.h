// rule_book.h: the rules checked in one run, in the order they were first named, each with its
// result: passed, failed with the first offending observation, or not reached with the reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RuleResult {
    std::string name;
    bool checked = false;
    bool failed = false;
    // The run never came to the moment this rule is about (the plugin has no such phase, button
    // or caption set): neither a pass nor a fault.
    bool notReached = false;
    std::string fault;         // the first offending observation, or why it was not reached
    std::int64_t faultMs = -1; // when the fault was seen, or -1
};

class RuleBook {
  public:
    // Names a rule without a result yet, so that it is listed even when nothing checked it.
    void Name(const std::string& rule);
    void Pass(const std::string& rule);
    // Keeps only the first fault of each rule; a fault outweighs a pass and a not reached.
    void Fail(const std::string& rule, std::int64_t ms, const std::string& what);
    void Fail(const std::string& rule, const std::string& what) { Fail(rule, -1, what); }
    // The rule's moment never came; `why` says what the plugin did not show. Ignored for a rule
    // that has failed.
    void NotReached(const std::string& rule, const std::string& why);

    const std::vector<RuleResult>& results() const { return results_; }
    bool failed(const std::string& rule) const;
    int passedCount() const;
    int failedCount() const;
    int notReachedCount() const;
    // The moment of the earliest fault, or -1.
    std::int64_t firstFaultMs() const;

  private:
    RuleResult& Find(const std::string& rule);
    std::vector<RuleResult> results_;
};
