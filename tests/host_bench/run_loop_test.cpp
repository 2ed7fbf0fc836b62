// run_loop_test.cpp: the bench's one loop for many runs, on runs of its own that count steps: how
// many go at once, which may not go together, and in what order they start and end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/run_loop.h"
#include "host/start_gate.h"

namespace {

// What the loop did, as the runs saw it.
struct Trace {
    int running = 0;
    int mostAtOnce = 0;
    bool steps = false; // the steps that do not end a run among the events too
    std::vector<std::string> events;
};

class CountedRun : public SteppedRun {
  public:
    CountedRun(std::string name, int steps, std::string key, Trace& trace, bool starts = true)
        : name_(std::move(name)), steps_(steps), key_(std::move(key)), trace_(trace),
          starts_(starts) {}
    bool Start(std::string* benchError) override {
        if (!starts_) {
            *benchError = "refused";
            return false;
        }
        trace_.events.push_back("start " + name_);
        trace_.mostAtOnce = std::max(trace_.mostAtOnce, ++trace_.running);
        return true;
    }
    bool Step() override {
        if (--steps_ > 0) {
            if (trace_.steps) {
                trace_.events.push_back("step " + name_);
            }
            return false;
        }
        --trace_.running;
        trace_.events.push_back("end " + name_);
        return true;
    }
    std::string exclusiveKey() const override { return key_; }

  private:
    std::string name_;
    int steps_;
    std::string key_;
    Trace& trace_;
    bool starts_;
};

std::vector<std::string> Ended(const std::vector<SteppedRun*>& runs, std::size_t jobs) {
    std::vector<std::string> ended;
    RunAll(runs, jobs, [&](const RunEnded& end) {
        ended.push_back(std::to_string(end.index) + (end.started ? "" : " " + end.benchError));
    });
    return ended;
}

TEST(RunLoop, AllAtOnceEachEndingInItsOwnTime) {
    Trace trace;
    CountedRun a("a", 30, "", trace), b("b", 5, "", trace), c("c", 10, "", trace);
    EXPECT_EQ(Ended({&a, &b, &c}, 3), (std::vector<std::string>{"1", "2", "0"}));
    EXPECT_EQ(trace.mostAtOnce, 3);
}

TEST(RunLoop, JobsBoundHowManyGoAtOnceInTheSuitesOrder) {
    Trace trace;
    CountedRun a("a", 4, "", trace), b("b", 4, "", trace), c("c", 4, "", trace);
    EXPECT_EQ(Ended({&a, &b, &c}, 1), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(trace.mostAtOnce, 1);
    EXPECT_EQ(trace.events, (std::vector<std::string>{"start a", "end a", "start b", "end b",
                                                      "start c", "end c"}));
}

TEST(RunLoop, RunsOfOneKeyGoOneAfterTheOther) {
    Trace trace;
    CountedRun a("a", 5, "folder", trace), b("b", 5, "folder", trace), c("c", 2, "", trace);
    Ended({&a, &b, &c}, 3);
    EXPECT_EQ(trace.events, (std::vector<std::string>{"start a", "start c", "end c", "end a",
                                                      "start b", "end b"}));
}

// The runs that may start are all started before any is stepped: a plugin's run makes its program
// suspended and lets it run from a step, so none publishes while the loop is still making another's
// process.
TEST(RunLoop, RunsThatMayStartAllStartBeforeTheFirstStep) {
    Trace trace;
    trace.steps = true;
    CountedRun a("a", 3, "", trace), refused("r", 1, "", trace, false), b("b", 3, "", trace),
        c("c", 3, "", trace);
    EXPECT_EQ(Ended({&a, &refused, &b, &c}, 4),
              (std::vector<std::string>{"1 refused", "0", "2", "3"}));
    EXPECT_EQ(trace.events, (std::vector<std::string>{"start a", "start b", "start c", "step a",
                                                      "step b", "step c", "step a", "step b",
                                                      "step c", "end a", "end b", "end c"}));
}

TEST(RunLoop, ARunThatCannotStartIsReportedAndTheOthersGoOn) {
    Trace trace;
    CountedRun a("a", 3, "", trace), refused("r", 1, "", trace, false), c("c", 3, "", trace);
    EXPECT_EQ(Ended({&a, &refused, &c}, 2), (std::vector<std::string>{"1 refused", "0", "2"}));
}

// The plugins begin one at a time: the gate is held from a plugin's start until it has published
// (or ended, or had a turn of START_TURN_MS), and the one holding it may step on.
TEST(StartGate, OnePluginBeginsAtATime) {
    StartGate gate;
    const int a = 0, b = 0, c = 0;
    struct Step {
        const char* what;
        const void* holder;
        std::uint64_t ms;
        bool leave; // Leave instead of Enter
        bool enters;
    };
    const Step steps[] = {
        {"a takes the free gate", &a, 0, false, true},
        {"b waits while a begins", &b, 10, false, false},
        {"a steps on while holding it", &a, 20, false, true},
        {"b's leave does not free a's gate", &b, 30, true, false},
        {"c still waits", &c, 40, false, false},
        {"a has published", &a, 50, true, false},
        {"b takes it at once", &b, 60, false, true},
        {"c waits just before b's turn is over", &c, 60 + START_TURN_MS - 1, false, false},
        {"c takes it when b's turn is over", &c, 60 + START_TURN_MS, false, true},
    };
    for (const Step& step : steps) {
        if (step.leave) {
            gate.Leave(step.holder);
        } else {
            EXPECT_EQ(gate.Enter(step.holder, step.ms), step.enters) << step.what;
        }
    }
}

} // namespace
