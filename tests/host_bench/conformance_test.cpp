// conformance_test.cpp: the conformance rules fed synthetic runs, look by look, as the bench sees a
// plugin: the order of data and flag judged by its pattern, the rules a watch judges in another
// host, and the plugin's own pace.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "rules/conformance.h"
#include "rules/pace.h"
#include "rules/poison.h"

namespace {

// The host's side of a synthetic run: its looks at the block, and its clears of the value flags
// as soon as it sees them, as the bench takes them.
class SyntheticHost {
  public:
    explicit SyntheticHost(CheckMode mode = CheckMode::Run) {
        std::memset(&block_, POISON_BYTE, sizeof block_);
        block_.running = 1;
        block_.loadLevel = 100;
        block_.labelsChanged = 0;
        block_.errorPending = 0;
        check_ = std::make_unique<ConformanceCheck>(rules_, false, mode, block_);
        Publish();
    }

    PluginInterfaceBlock& block() { return block_; }
    RuleBook& rules() { return rules_; }
    std::uint64_t ms() const { return ms_; }

    // A look at the block as it is now, at `ms`; the host then takes the value flags it saw.
    // `tailFirst` and `tailLast`: the bytes past the record written, or -1.
    void Look(std::uint64_t ms, bool takeFlags = true, long tailFirst = -1, long tailLast = -1) {
        ms_ = ms;
        check_->Observe(ms, block_, host_, tailFirst, tailLast);
        if (!takeFlags) {
            return;
        }
        for (auto flag :
             {&PluginInterfaceBlock::user1ValueChanged, &PluginInterfaceBlock::stateChanged,
              &PluginInterfaceBlock::errorPending, &PluginInterfaceBlock::labelsChanged}) {
            if (block_.*flag == 1) {
                block_.*flag = 0;
                check_->Cleared(flag);
            }
        }
    }
    void Finish(std::uint64_t ms) {
        RunEnd end;
        end.ended = true;
        host_.running = 0;
        host_.stopRequested = true;
        block_.running = 0;
        block_.state = STATE_STOPPED;
        check_->Finish(ms, block_, host_, -1, end);
    }

  private:
    void Publish() {
        block_.interfaceVersion = PLUGIN_INTERFACE_VERSION;
        block_.cycleCount = block_.errorCount = block_.errorRaised = block_.state = 0;
        block_.writeCount = block_.readCount = block_.verifyCount = 0;
        block_.user1Active = block_.user2Active = 1;
        block_.reserved = block_.stateChanged = 0;
        block_.user1ValueChanged = block_.user2ValueChanged = 0;
        for (char* text : {block_.testName, block_.stateText, block_.writeLabel, block_.readLabel,
                           block_.verifyLabel, block_.user1Label, block_.user1Value,
                           block_.user2Label, block_.user2Value}) {
            std::memset(text, 0, TEXT_WIDTH);
            std::memcpy(text, "x", 1);
        }
        std::memset(block_.errorText, 0, ERROR_TEXT_WIDTH);
        block_.labelsChanged = 1;
        Look(1);
    }

    PluginInterfaceBlock block_;
    RuleBook rules_;
    HostView host_;
    std::unique_ptr<ConformanceCheck> check_;
    std::uint64_t ms_ = 0;
};

void SetValue(PluginInterfaceBlock& block, int step) {
    std::memset(block.user1Value, 0, TEXT_WIDTH);
    std::snprintf(block.user1Value, TEXT_WIDTH, "%d writes", step);
    block.writeCount = step;
}

const RuleResult& Rule(const RuleBook& rules, const char* name) {
    for (const RuleResult& result : rules.results()) {
        if (result.name == name) {
            return result;
        }
    }
    static const RuleResult none;
    ADD_FAILURE() << "no rule " << name;
    return none;
}

// How a plugin writes user1Value and its flag at every 10 ms step, and where the looks fall.
struct StepCase {
    const char* what;
    int flagAfterValueMs; // < 0: the flag comes that long before the value
    int stalledSteps;     // steps at which a sound plugin is preempted for 8 ms between its writes
    bool faulty;
};

class DataBeforeFlag : public ::testing::TestWithParam<StepCase> {};

TEST_P(DataBeforeFlag, JudgedByThePatternOverTheRun) {
    const StepCase& c = GetParam();
    SyntheticHost host;
    PluginInterfaceBlock& block = host.block();
    std::uint64_t ms = 10;
    for (int step = 1; step <= 200; ++step, ms += 10) {
        // Looks every millisecond; the plugin's two writes land between two of them.
        const bool stalled = step % 25 == 0 && step / 25 <= c.stalledSteps;
        const int gap = stalled ? 8 : c.flagAfterValueMs;
        if (gap >= 0) {
            SetValue(block, step);
            for (int t = 0; t < gap; ++t) {
                host.Look(ms + t);
            }
            block.user1ValueChanged = 1;
            host.Look(ms + gap);
        } else {
            block.user1ValueChanged = 1;
            host.Look(ms);
            for (int t = 1; t < -gap; ++t) {
                host.Look(ms + t);
            }
            SetValue(block, step);
            host.Look(ms - gap);
        }
        for (int t = (gap < 0 ? -gap : gap) + 1; t < 10; ++t) {
            host.Look(ms + t);
        }
    }
    host.Finish(ms);
    const RuleResult& rule = Rule(host.rules(), RULE_DATA_BEFORE_FLAG);
    EXPECT_TRUE(rule.checked);
    EXPECT_EQ(rule.failed, c.faulty) << c.what << ": " << rule.fault;
    if (c.faulty) {
        const std::string after = "user1Value changed " + std::to_string(-c.flagAfterValueMs) +
                                  ".0 ms after user1ValueChanged rose";
        EXPECT_NE(rule.fault.find(after), std::string::npos) << rule.fault;
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, DataBeforeFlag,
                         ::testing::Values(StepCase{"value then flag at once", 0, 0, false},
                                           StepCase{"value then flag 1 ms later", 1, 0, false},
                                           StepCase{"value then flag, preempted 8 ms at 8 steps", 0,
                                                    8, false},
                                           StepCase{"flag 2 ms before the value", -2, 0, true},
                                           StepCase{"flag 3 ms before the value", -3, 0, true}));

// A fast host takes a flag before the bench sees it: in a watch, the error count only rises, and
// error data changing under a set flag counts only as a pattern.
TEST(WatchedRules, ErrorsJudgedOnlyOnWhatAWatcherCanSee) {
    struct Case {
        const char* what;
        int changesUnderFlag; // errors whose data changed while errorPending was still set
        bool faulty;
        bool unseen;  // the odd errors come and go between two looks: the count rises by two
        bool advised; // a count that rose by more than one between two looks: a fast host, or
                      // several errors on one rise
    } cases[] = {{"every error seen rising, some missed", 0, false, false, false},
                 {"every other error taken between two looks", 0, false, true, true},
                 {"one error written over a set flag: another host may have taken it", 1, false,
                  false, false},
                 {"every error written over a set flag", 12, true, false, false}};
    for (const Case& c : cases) {
        SyntheticHost host(CheckMode::Watch);
        PluginInterfaceBlock& block = host.block();
        std::uint64_t ms = 10;
        std::int32_t count = 0;
        for (int error = 1; error <= 12; ++error, ms += 100) {
            block.errorCount = ++count;
            block.errorRaised = 1;
            std::snprintf(block.errorText, ERROR_TEXT_WIDTH, "error %d", count);
            if (error <= c.changesUnderFlag) {
                // The next error written while the host has not yet taken this one.
                block.errorPending = 1;
                host.Look(ms, false);
                block.errorCount = ++count;
                std::snprintf(block.errorText, ERROR_TEXT_WIDTH, "error %d", count);
                host.Look(ms + 1, false);
            } else if (error % 2 == 0) {
                // Only every other rise is seen: the count goes up by two between those.
                block.errorPending = 1;
                host.Look(ms, false);
            }
            block.errorPending = 0;
            if (!c.unseen || error % 2 == 0) {
                host.Look(ms + 2, false);
            }
        }
        host.Finish(ms);
        const RuleResult& whilePending = Rule(host.rules(), RULE_ERROR_WHILE_PENDING);
        EXPECT_EQ(whilePending.failed, c.faulty) << c.what << ": " << whilePending.fault;
        EXPECT_EQ(whilePending.advisory, c.advised) << c.what << ": " << whilePending.fault;
        if (c.advised) {
            EXPECT_NE(whilePending.fault.find(
                          "of errorPending seen: either the plugin reported 2 errors"),
                      std::string::npos)
                << whilePending.fault;
        }
        EXPECT_FALSE(Rule(host.rules(), "each rise of errorPending comes with errorCount one "
                                        "higher and errorRaised 1")
                         .failed)
            << c.what;
        for (const RuleResult& rule : host.rules().results()) {
            EXPECT_NE(rule.name, RULE_HOST_FLAGS) << "a watch judges the host's clears";
            EXPECT_NE(rule.name, RULE_ANNOUNCED) << "a watch cannot see every flag";
        }
    }
}

// What outweighs what: a fault every other result; advice a pass and a not reached. In a run that
// asks for what the contract leaves open, a fault of the rules it names is advice from the moment
// it began to ask (a fault judged at the end, with no time, comes after it); a fault of another
// rule, or one before that moment, is a fault.
TEST(RuleBook, OutcomesOutweighInTheirOrder) {
    struct Case {
        const char* what;
        std::int64_t adviseFromMs; // -1: the run asks for nothing beyond the contract
        const char* rule;
        std::int64_t faultMs;
        const char* steps; // P pass, F fail, A advise, N not reached, in order
        bool failed, advisory, notReached;
    } cases[] = {
        {"pass then fail", -1, "pause", 5, "PF", true, false, false},
        {"fail then advise", -1, "pause", 5, "FA", true, false, false},
        {"advise then fail", -1, "pause", 5, "AF", true, false, false},
        {"advise then not reached", -1, "pause", 5, "AN", false, true, false},
        {"not reached then advise", -1, "pause", 5, "NA", false, true, false},
        {"pass then not reached", -1, "pause", 5, "PN", false, false, true},
        {"a named rule's fault once the run asks", 3, "pause", 5, "PF", false, true, false},
        {"a named rule's fault judged at the end", 3, "pause", -1, "PF", false, true, false},
        {"a named rule's fault before the run asks", 8, "pause", 5, "PF", true, false, false},
        {"a named rule, the run never asking", -1, "pause", 5, "PF", true, false, false},
        {"another rule's fault once the run asks", 3, "order", 5, "PF", true, false, false},
    };
    for (const Case& c : cases) {
        RuleBook rules;
        rules.AdviseOnly({"pause"});
        if (c.adviseFromMs >= 0) {
            rules.AdviseFrom(c.adviseFromMs);
            rules.AdviseFrom(c.adviseFromMs + 100); // the first moment counts
        }
        for (const char* step = c.steps; *step != '\0'; ++step) {
            switch (*step) {
            case 'P':
                rules.Pass(c.rule);
                break;
            case 'F':
                rules.Fail(c.rule, c.faultMs, "fault");
                break;
            case 'A':
                rules.Advise(c.rule, 6, "advice");
                break;
            case 'N':
                rules.NotReached(c.rule, "why");
                break;
            }
        }
        const RuleCounts counts = rules.counts();
        EXPECT_EQ(counts.failed, c.failed ? 1 : 0) << c.what;
        EXPECT_EQ(counts.advisory, c.advisory ? 1 : 0) << c.what;
        EXPECT_EQ(counts.notReached, c.notReached ? 1 : 0) << c.what;
        EXPECT_EQ(counts.passed, c.failed || c.advisory || c.notReached ? 0 : 1) << c.what;
    }
}

// How a run ends says what can be judged: a plugin that never published leaves the rules about its
// block not reached; a crash is named as one, in hex, and is not taken for a plugin that read a
// running other than 1 as the stop.
// A plugin's write that breaks one rule: it fails that rule alone, with its own words, however
// many other fields the write reached; the run goes on for a second after it.
struct OneFaultCase {
    const char* what;
    // The write, on the record and the bytes past it (`tail`, the host's pattern until written).
    void (*write)(PluginInterfaceBlock& block, unsigned char* tail);
    const char* rule;
    const char* fault;
};

// CopyBlockText into a field of a region larger than the record, as the plugin's view is.
void WriteWide(PluginInterfaceBlock& block, unsigned char* tail, std::size_t offset, int width) {
    unsigned char region[sizeof block + 256];
    std::memcpy(region, &block, sizeof block);
    std::memcpy(region + sizeof block, tail, 256);
    CopyBlockText(reinterpret_cast<char*>(region + offset), "0x001F40", width);
    std::memcpy(&block, region, sizeof block);
    std::memcpy(tail, region + sizeof block, 256);
}

const OneFaultCase ONE_FAULT_CASES[] = {
    {"user2Value written 100 wide, the flags set",
     [](PluginInterfaceBlock& b, unsigned char* t) {
         WriteWide(b, t, offsetof(PluginInterfaceBlock, user2Value), ERROR_TEXT_WIDTH);
         b.user2ValueChanged = 1;
     },
     RULE_UNTOUCHED,
     "bytes 352 to 425, past the record's 352 bytes, were written: the reach of a text written "
     "100 bytes wide at user2Value (offset 326), a field of 20 bytes"},
    {"user1Value written 100 wide",
     [](PluginInterfaceBlock& b, unsigned char* t) {
         WriteWide(b, t, offsetof(PluginInterfaceBlock, user1Value), ERROR_TEXT_WIDTH);
         b.user1ValueChanged = 1;
     },
     RULE_UNTOUCHED,
     "bytes 352 to 384, past the record's 352 bytes, were written: the reach of a text written "
     "100 bytes wide at user1Value (offset 285), a field of 20 bytes"},
    {"writeLabel written 100 wide over the counters, and announced",
     [](PluginInterfaceBlock& b, unsigned char* t) {
         WriteWide(b, t, offsetof(PluginInterfaceBlock, writeLabel), ERROR_TEXT_WIDTH);
         b.labelsChanged = 1;
     },
     RULE_UNTOUCHED,
     "the gap bytes 188 to 191, 220 to 223, 252 to 255 were written: the reach of a text written "
     "100 bytes wide at writeLabel (offset 168), a field of 20 bytes"},
    {"one gap byte, written as a byte",
     [](PluginInterfaceBlock& b, unsigned char*) { b.gapBeforeReadCount[1] = 0; }, RULE_UNTOUCHED,
     "the gap byte at offset 221 was written: 0x00"},
    {"four bytes past the record",
     [](PluginInterfaceBlock&, unsigned char* t) { std::memset(t + 48, 0, 4); }, RULE_UNTOUCHED,
     "bytes 400 to 403, past the record's 352 bytes, were written"},
    {"errorRaised set back to 0 once the host took the error",
     [](PluginInterfaceBlock& b, unsigned char*) { b.errorRaised = 0; }, RULE_ERROR_COUNT,
     "errorRaised went back to 0; it stays 1 from the first error on"},
};

class OneFault : public ::testing::TestWithParam<OneFaultCase> {};

TEST_P(OneFault, FailsItsRuleAloneInItsOwnWords) {
    const OneFaultCase& c = GetParam();
    SyntheticHost host;
    PluginInterfaceBlock& block = host.block();
    unsigned char tail[256];
    std::memset(tail, POISON_BYTE, sizeof tail);
    // A cycle's counters and values, and its error, which the host holds from then on.
    block.user1ValueChanged = block.user2ValueChanged = 1;
    block.writeCount = block.readCount = block.verifyCount = 100;
    block.cycleCount = 1;
    block.state = STATE_READING;
    host.Look(100);
    WriteErrorReport(&block, "An error");
    block.errorPending = 1;
    host.Look(200, false);
    c.write(block, tail);
    // The bytes past the record written, as the host finds them.
    long first = -1, last = -1;
    for (long i = 0; i < 256; ++i) {
        if (tail[i] != POISON_BYTE) {
            first = first < 0 ? 352 + i : first;
            last = 352 + i;
        }
    }
    for (std::uint64_t ms = 201; ms <= 1200; ms += 100) {
        host.Look(ms, false, first, last);
    }
    host.Finish(1400);
    const RuleResult& rule = Rule(host.rules(), c.rule);
    EXPECT_TRUE(rule.failed) << c.what;
    EXPECT_NE(rule.fault.find(c.fault), std::string::npos) << c.what << ": " << rule.fault;
    for (const RuleResult& other : host.rules().results()) {
        EXPECT_TRUE(!other.failed || other.name == c.rule)
            << c.what << ": also " << other.name << ": " << other.fault;
    }
}

INSTANTIATE_TEST_SUITE_P(Writes, OneFault, ::testing::ValuesIn(ONE_FAULT_CASES));

TEST(RunEnd, JudgedOnWhatThePluginShowed) {
    struct Case {
        const char* what;
        bool publishes;
        std::uint32_t exitCode;
        std::int32_t running; // what the host held when the plugin ended
        const char* exitFault;
        const char* notInExitFault;
    } cases[] = {
        {"crashed at its start", false, 0xC0000005u, 1, "crashed before the host asked it to stop",
         "any value but 0"},
        {"crashed mid-write while running held -1", true, 0xC0000005u, -1,
         "(exit code 0xC0000005, access violation)", "any value but 0"},
        {"took running -1 for the stop", true, 0, -1, "running held -1, and any value but 0",
         "crashed"},
    };
    for (const Case& c : cases) {
        PluginInterfaceBlock block;
        std::memset(&block, POISON_BYTE, sizeof block);
        block.running = c.running;
        block.loadLevel = 100;
        block.labelsChanged = block.errorPending = 0;
        RuleBook rules;
        ConformanceCheck check(rules, false, CheckMode::Run, block);
        HostView host;
        host.running = c.running;
        if (c.publishes) {
            block.interfaceVersion = PLUGIN_INTERFACE_VERSION;
            // cycleCount left as the host's pattern.
            block.errorCount = block.errorRaised = block.state = 0;
            block.writeCount = block.readCount = block.verifyCount = 0;
            block.labelsChanged = 1;
        }
        check.Observe(5, block, host, -1);
        RunEnd end;
        end.ended = true;
        end.endedBeforeStop = true;
        end.exitCode = c.exitCode;
        end.startedAs = "the command line \"X\"";
        check.Finish(10, block, host, -1, end);
        const RuleResult& exit = Rule(rules, RULE_EXIT);
        EXPECT_TRUE(exit.failed) << c.what;
        EXPECT_NE(exit.fault.find(c.exitFault), std::string::npos) << c.what << ": " << exit.fault;
        EXPECT_EQ(exit.fault.find(c.notInExitFault), std::string::npos)
            << c.what << ": " << exit.fault;
        if (!c.publishes) {
            EXPECT_NE(Rule(rules, RULE_VERSION)
                          .fault.find("crashed with exit code 0xC0000005, access violation"),
                      std::string::npos);
            for (const char* rule : {RULE_TEXTS, RULE_CAPTIONS_WHILE_SET, RULE_ANNOUNCED,
                                     RULE_DATA_BEFORE_FLAG, RULE_HOST_FLAGS}) {
                EXPECT_TRUE(Rule(rules, rule).notReached) << c.what << ": " << rule;
            }
            // What it did write (nothing) outside the record is still judged.
            EXPECT_FALSE(Rule(rules, RULE_UNTOUCHED).notReached);
        } else {
            // The counters it never wrote show as the host's pattern, not as a number.
            EXPECT_NE(Rule(rules, RULE_MONOTONIC).fault.find("holds the host's pattern 0xA5A5A5A5"),
                      std::string::npos)
                << Rule(rules, RULE_MONOTONIC).fault;
        }
    }
}

TEST(Pace, PhasesCyclesGapsAndErrorsOfThePluginsOwn) {
    PluginInterfaceBlock block;
    std::memset(&block, 0, sizeof block);
    Pace pace;
    pace.Published(100, block);
    // A cycle of its own: write 300 ms, read 500 ms, an error, a pause of 200 ms.
    const struct {
        std::uint64_t ms;
        std::int32_t state;
        std::int32_t cycles;
        std::int32_t errors;
        bool errorHeld;
    } looks[] = {{100, STATE_WRITING, 0, 0, false},   {400, STATE_READING, 0, 0, false},
                 {900, STATE_VERIFYING, 0, 1, true},  {2900, STATE_VERIFYING, 0, 1, true},
                 {2950, STATE_SLEEPING, 1, 1, false}, {3150, STATE_WRITING, 1, 1, false},
                 {3450, STATE_READING, 1, 1, false},  {3950, STATE_VERIFYING, 1, 2, false}};
    for (const auto& look : looks) {
        block.state = look.state;
        block.cycleCount = look.cycles;
        block.errorCount = look.errors;
        pace.Observe(look.ms, block, true, look.errorHeld);
    }
    EXPECT_EQ(pace.LastSpanMs(STATE_WRITING), 300u);
    EXPECT_EQ(pace.SpansEnded(STATE_WRITING), 2);
    EXPECT_EQ(pace.SpansBegun(STATE_VERIFYING), 2);
    EXPECT_EQ(pace.LongestSpanMs(STATE_SLEEPING), 200u);
    EXPECT_EQ(pace.firstCycleMs(), 2850u);
    EXPECT_EQ(pace.cycleSinceMs(), 2950u);
    EXPECT_EQ(pace.errors(), 2);
    EXPECT_EQ(pace.lastErrorIntervalMs(), 3050u);
    // The two seconds the host held the error are no still block of the plugin's.
    EXPECT_EQ(pace.longestGapMs(), 500u);
}

} // namespace
