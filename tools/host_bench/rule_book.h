// rule_book.h: the rules checked in one run, in the order they were first named, each with its
// result and the first offending observation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RuleResult {
    std::string name;
    bool checked = false;
    bool failed = false;
    std::string fault;         // the first offending observation
    std::int64_t faultMs = -1; // when it was seen, or -1
};

class RuleBook {
  public:
    // Names a rule without a result yet, so that it is listed even when nothing checked it.
    void Name(const std::string& rule);
    void Pass(const std::string& rule);
    // Keeps only the first fault of each rule.
    void Fail(const std::string& rule, std::int64_t ms, const std::string& what);
    void Fail(const std::string& rule, const std::string& what) { Fail(rule, -1, what); }

    const std::vector<RuleResult>& results() const { return results_; }
    bool failed(const std::string& rule) const;
    int passedCount() const;
    int failedCount() const;
    // The moment of the earliest fault, or -1.
    std::int64_t firstFaultMs() const;

  private:
    RuleResult& Find(const std::string& rule);
    std::vector<RuleResult> results_;
};
