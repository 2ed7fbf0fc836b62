// conformance.h: the rules of the interface, checked on what the host saw of the block.
#pragma once

#include <cstdint>
#include <string>

#include "interface_block.h"

enum Rule {
    RULE_VERSION,
    RULE_TEXTS,
    RULE_STATES,
    RULE_FINAL_STATE,
    RULE_MONOTONIC,
    RULE_ERROR_COUNT,
    RULE_ERROR_WHILE_PENDING,
    RULE_EXIT,
    RULE_COUNT
};

struct RuleResult {
    bool checked = false;
    bool failed = false;
    std::string firstFault; // the first offending observation
};

class ConformanceCheck {
  public:
    explicit ConformanceCheck(bool gui) : gui_(gui) {}

    // One look at the block at `ms`; `stopRequested` tells whether the host has asked for the
    // stop, after which a plugin publishes its last errors without waiting.
    void Observe(std::uint64_t ms, const PluginInterfaceBlock& block, bool stopRequested);

    // The host cleared errorPending: the next error may come.
    void ErrorTaken() {
        holdingError_ = false;
        last_.errorPending = 0;
    }

    // The end of the run: the last look at the block and how the plugin ended.
    void Finish(std::uint64_t ms, const PluginInterfaceBlock& block, bool ended,
                std::uint32_t exitCode, double exitTimeoutSeconds);

    const RuleResult& result(Rule rule) const { return results_[rule]; }
    bool AllPassed() const;
    static const char* Name(Rule rule);

  private:
    void Fail(Rule rule, std::uint64_t ms, const std::string& what);
    void Pass(Rule rule) { results_[rule].checked = true; }

    bool gui_;
    RuleResult results_[RULE_COUNT];
    bool seenAny_ = false;
    PluginInterfaceBlock last_{};
    // A text fault must be seen twice alike, so a text caught while the plugin rewrites it is
    // not taken for a fault.
    std::string suspectText_[32];
    bool holdingError_ = false;
    std::int32_t countAtLastRise_ = 0;
    bool sawClosed_ = false;
};
