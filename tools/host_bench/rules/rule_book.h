// rule_book.h: the rules checked in one run, in the order they were first named, each with its
// result: passed, failed with the first offending observation, advisory, or not reached with the
// reason.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct RuleResult {
    std::string name;
    bool checked = false;
    bool failed = false;
    // A finding about what the host's contract leaves open (a value the host never writes, a
    // pattern a watch cannot tell from a fast host): advice to the plugin's author, never a fault.
    bool advisory = false;
    // The run never came to the moment this rule is about (the plugin has no such phase, button
    // or caption set): neither a pass nor a fault.
    bool notReached = false;
    std::string fault;         // the first offending observation, the advice, or why not reached
    std::int64_t faultMs = -1; // when the fault was seen, or -1
};

// How the rules of one or more runs came out.
struct RuleCounts {
    int passed = 0;
    int failed = 0;
    int notReached = 0;
    int advisory = 0;

    RuleCounts& operator+=(const RuleCounts& other) {
        passed += other.passed;
        failed += other.failed;
        notReached += other.notReached;
        advisory += other.advisory;
        return *this;
    }
};

class RuleBook {
  public:
    // Names a rule without a result yet, so that it is listed even when nothing checked it.
    void Name(const std::string& rule);
    void Pass(const std::string& rule);
    // Keeps only the first fault of each rule; a fault outweighs every other result. In a book
    // that only advises, it is kept as advice.
    void Fail(const std::string& rule, std::int64_t ms, const std::string& what);
    void Fail(const std::string& rule, const std::string& what) { Fail(rule, -1, what); }
    // A finding beyond the host's contract: kept as the rule's advice (the first one), unless the
    // rule has failed; it outweighs a pass and a not reached.
    void Advise(const std::string& rule, std::int64_t ms, const std::string& what);
    void Advise(const std::string& rule, const std::string& what) { Advise(rule, -1, what); }
    // A run that asks for what the host's contract leaves open: a fault of one of `rules` (those
    // that what it asks for can bring about) is advice once the host has begun to ask for it
    // (AdviseFrom); every other fault, and one that came before, is a fault.
    void AdviseOnly(std::vector<std::string> rules) { advisedRules_ = std::move(rules); }
    // The host asks for it from `ms` on (the first call counts).
    void AdviseFrom(std::int64_t ms) {
        if (adviseFromMs_ < 0) {
            adviseFromMs_ = ms;
        }
    }
    // The rule's moment never came; `why` says what the plugin did not show. Ignored for a rule
    // that has failed or has advice.
    void NotReached(const std::string& rule, const std::string& why);

    const std::vector<RuleResult>& results() const { return results_; }
    bool failed(const std::string& rule) const;
    int passedCount() const;
    int failedCount() const;
    int notReachedCount() const;
    int advisoryCount() const;
    RuleCounts counts() const;
    // The moment of the earliest fault, or -1.
    std::int64_t firstFaultMs() const;

  private:
    RuleResult& Find(const std::string& rule);
    std::vector<RuleResult> results_;
    bool Advised(const std::string& rule, std::int64_t ms) const;
    std::vector<std::string> advisedRules_;
    std::int64_t adviseFromMs_ = -1;
};
