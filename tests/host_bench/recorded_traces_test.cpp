// recorded_traces_test.cpp: the trace's rules on real traced runs of the sample plugins and of two
// broken fixtures, recorded on the bench's tracer (tests/fuzz/trace_events/, the seeds of the trace
// rules' fuzzer): each is judged as the bench judges the run it was recorded from.
#include <gtest/gtest.h>

#include <string>

#include "rules/conformance.h"
#include "rules/trace_check.h"
#include "trace_recording.h"

namespace {

const RuleResult* Result(const RuleBook& rules, const char* rule) {
    for (const RuleResult& result : rules.results()) {
        if (result.name == rule) {
            return &result;
        }
    }
    return nullptr;
}

} // namespace

TEST(RecordedTraces, EachIsJudgedAsTheRunItWasRecordedFrom) {
    struct Case {
        const char* recording;
        const char* failed; // the one rule that fails, or none
        const char* words;  // in its fault
        bool orderJudged;   // the order of data and flag: waits after the initial state
        int pausesJudged;
    } cases[] = {
        {"console_plugin", nullptr, "", true, 1},
        {"console_stop_at_start", nullptr, "", false, 0},
        {"console_stop_at_pause", nullptr, "", true, 0},
        {"console_stop_error_wait", nullptr, "", true, 1},
        {"gui_plugin", nullptr, "", true, 0},
        {"flag_before_value", RULE_DATA_BEFORE_FLAG,
         "user1Value changed after user1ValueChanged rose, and was left so across a wait", true, 0},
        {"pause_grows", RULE_PAUSE,
         "asked for 2000 ms in all (2000 ms in state 6), at loadLevel 100", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recording);
        TraceRecording recording;
        std::string error;
        // Built a piece at a time: GCC 12 sees a write past a temporary in "a" + b + "c" that is
        // not there.
        std::string path = CDX_TRACE_EVENTS;
        path += '/';
        path += c.recording;
        path += ".txt";
        ASSERT_TRUE(ReadRecording(path, &recording, &error)) << error;
        RuleBook rules;
        TraceCheck check(rules, recording.gui, recording.loadLevel);
        for (const TraceEvent& event : recording.events) {
            check.Event(event);
        }
        check.Finish(recording.whole, recording.why);
        EXPECT_EQ(check.pausesJudged(), c.pausesJudged);
        for (const char* rule :
             {RULE_DATA_BEFORE_FLAG, RULE_PAUSE, RULE_AFTER_STOP, RULE_HOST_FIELDS}) {
            const RuleResult* result = Result(rules, rule);
            ASSERT_NE(result, nullptr) << rule;
            const bool fails = c.failed != nullptr && std::string(c.failed) == rule;
            EXPECT_EQ(result->failed, fails) << rule << ": " << result->fault;
            if (fails) {
                EXPECT_NE(result->fault.find(c.words), std::string::npos) << result->fault;
            }
            // Every run was stopped by the host, and the GUI plugin's window wrote running 0 only
            // once it was asked to close.
            const bool judged = std::string(rule) == RULE_DATA_BEFORE_FLAG ? c.orderJudged
                                : std::string(rule) == RULE_PAUSE          ? c.pausesJudged > 0
                                                                           : true;
            EXPECT_EQ(result->checked, judged) << rule;
            EXPECT_FALSE(result->notReached) << rule << ": " << result->fault;
        }
    }
}
