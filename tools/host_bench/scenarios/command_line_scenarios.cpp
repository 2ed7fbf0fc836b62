// command_line_scenarios.cpp: the scenarios of a command line a plugin must not attach with: no
// name, one token too many, a name the name test refuses, a name with no block behind it. Each
// has a decoy block that the plugin must leave byte for byte as it was.
#include <memory>

#include "host/host_region.h"
#include "host/run_loop.h"
#include "host/run_status.h"
#include "rules/command_line.h"
#include "rules/exit_status.h"
#include "rules/host_wakes.h"
#include "runs/left_behind.h"
#include "scenarios/scenario_moments.h"

namespace {

const char RULE_REFUSED[] = "a bad command line ends it within 3 s with a non-zero exit code";
const char RULE_DECOY[] = "a decoy block under a near name stays byte for byte as it was";
const char RULE_WINDOW_WITHOUT_BLOCK[] =
    "without a block its window opens and works: Exit ends it with exit code 0";

constexpr std::uint64_t REFUSAL_BOUND_MS = 3000;
constexpr std::uint64_t WINDOW_BOUND_MS = 5000;
// A moment for a worker that should not exist to write where it should not.
constexpr std::uint64_t WINDOW_SETTLE_MS = 500;

// A block that the program must not touch, under `name`; empty for one of a name of its own.
class Decoy {
  public:
    explicit Decoy(const std::string& name)
        : region_(name.empty() ? FreshBlockName() : name, POISONED_REGION_SIZE) {
        if (region_.ok()) {
            region_.Poison(1, 100);
            before_ = region_.Bytes();
        }
    }
    bool ok() const { return region_.ok(); }
    const std::string& error() const { return region_.error(); }
    void Check(RuleBook& rules) const {
        const std::string after = region_.Bytes();
        for (std::size_t i = 0; i < after.size(); ++i) {
            if (after[i] != before_[i]) {
                rules.Fail(RULE_DECOY, "the byte at offset " + std::to_string(i) +
                                           " of the block " + region_.name() + " was written");
                return;
            }
        }
        rules.Pass(RULE_DECOY);
    }

  private:
    HostRegion region_;
    std::string before_;
};

// A program started with a command line it must not attach with, watched without a block of
// its own.
class CommandLineRun : public SteppedRun {
  public:
    CommandLineRun(const char* name, const std::string& program, std::vector<std::string> tokens,
                   const std::string& decoyName, ScenarioResult* result,
                   int exitId = SAMPLE_EXIT_ID)
        : name_(name), program_(program), tokens_(std::move(tokens)), decoyName_(decoyName),
          rules_(result->rules), output_(result->output), exitId_(exitId) {}

    bool Start(std::string* benchError) override {
        status_ = std::make_unique<RunStatus>(name_);
        decoy_ = std::make_unique<Decoy>(decoyName_);
        if (!decoy_->ok()) {
            *benchError = "cannot create the decoy block: " + decoy_->error();
            return false;
        }
        rules_.Name(RULE_DECOY);
        rules_.Name(RULE_NOTHING_LEFT);
        startedAt_ = BenchNowMs();
        return run_.Start(program_, JoinTokens(tokens_), "", benchError);
    }

  protected:
    std::uint64_t Ms() const { return BenchNowMs() - startedAt_; }
    // The command line and what the program receives of it, for the messages.
    std::string Line() const { return DescribeCommandLine(JoinTokens(tokens_), program_); }
    void Report(const std::string& waitingFor, std::uint64_t boundMs) {
        status_->Update(waitingFor, startedAt_ + boundMs + 5000);
    }
    // The program ended by itself: the run ends a moment later, once it is seen what it left.
    bool EndedByItself() {
        endedMs_ = Ms();
        ended_ = true;
        return false;
    }
    bool AfterEnd() {
        if (Ms() - endedMs_ < AFTER_END_WATCH_MS) {
            Report("a moment after the plugin's end, for what it left behind",
                   endedMs_ + AFTER_END_WATCH_MS);
            return false;
        }
        JudgeNothingLeft(rules_, run_, "the plugin");
        return Done();
    }
    bool Done() {
        decoy_->Check(rules_);
        run_.EndAll();
        output_ = run_.output(OUTPUT_DRAIN_MS);
        status_.reset();
        return true;
    }

    std::string name_;
    std::string program_;
    std::vector<std::string> tokens_;
    std::string decoyName_;
    RuleBook& rules_;
    ProgramOutput& output_;
    int exitId_; // a GUI plugin's Exit button
    std::unique_ptr<RunStatus> status_;
    std::unique_ptr<Decoy> decoy_;
    ProgramUnderTest run_;
    std::uint64_t startedAt_ = 0;
    bool ended_ = false;
    std::uint64_t endedMs_ = 0;
};

// A console plugin given a bad command line: it must end at once with a non-zero code.
class RefusedRun : public CommandLineRun {
  public:
    using CommandLineRun::CommandLineRun;

    bool Step() override {
        const std::uint64_t ms = Ms();
        rules_.Name(RULE_REFUSED);
        if (ended_) {
            return AfterEnd();
        }
        if (run_.EndSeen()) {
            if (run_.exitCode() == 0) {
                rules_.Fail(RULE_REFUSED, "with " + Line() + " it exited with 0");
            }
            rules_.Pass(RULE_REFUSED);
            return EndedByItself();
        }
        if (ms > REFUSAL_BOUND_MS) {
            run_.Kill();
            rules_.Fail(RULE_REFUSED, "with " + Line() + " it was still running after 3 s: killed");
            return Done();
        }
        Report("the plugin to end at once with " + Line(), REFUSAL_BOUND_MS);
        return false;
    }
};

// A GUI plugin without a usable block: the window works, nothing is written, Exit ends it.
class WindowRun : public CommandLineRun {
  public:
    using CommandLineRun::CommandLineRun;

    bool Start(std::string* benchError) override {
        // Out of windows, the plugin would have none either: no fault of the plugin's.
        if (!DisplayUsable()) {
            *benchError =
                "the system refuses a window now, so the plugin could not have one either";
            return false;
        }
        windowBound_.Begin(LoopWakes());
        return CommandLineRun::Start(benchError);
    }

    bool Step() override {
        const std::uint64_t ms = Ms();
        rules_.Name(RULE_WINDOW_WITHOUT_BLOCK);
        // Past the bound, a machine too busy to hold the plugin to it gets a longer wait.
        const bool passed =
            phase_ == Phase::Window && windowBound_.Passed(ms, WINDOW_BOUND_MS, LoopWakes());
        if (ended_) {
            return AfterEnd();
        }
        switch (phase_) {
        case Phase::Window:
            if (run_.MainWindow() != nullptr) {
                phase_ = Phase::Settle;
                shownMs_ = ms;
                if (ms > WINDOW_BOUND_MS) {
                    rules_.NotReached(RULE_WINDOW_WITHOUT_BLOCK,
                                      "with " + Line() + " its window opened " +
                                          std::to_string(ms) + " ms after its start" +
                                          windowBound_.Text() + "; a quieter machine can tell");
                }
            } else if (run_.EndSeen() || passed) {
                const bool ended = run_.Ended();
                rules_.Fail(RULE_WINDOW_WITHOUT_BLOCK,
                            "with " + Line() +
                                (ended ? " it ended at once"
                                       : " no window opened within 5 s" + windowBound_.Text()));
                run_.Kill();
                return Done();
            }
            Report("a window of the plugin, started with " + Line(),
                   windowBound_.WaitMs(WINDOW_BOUND_MS));
            return false;
        case Phase::Settle:
            if (ms - shownMs_ < WINDOW_SETTLE_MS) {
                return false;
            }
            if (!run_.PressButton(exitId_)) {
                run_.AskToClose();
            }
            phase_ = Phase::End;
            exitMs_ = ms;
            return false;
        case Phase::End:
            if (run_.EndSeen()) {
                if (run_.exitCode() != 0) {
                    rules_.Fail(RULE_WINDOW_WITHOUT_BLOCK, "with " + Line() +
                                                               " Exit ended it with exit code " +
                                                               ExitCodeText(run_.exitCode()));
                }
                rules_.Pass(RULE_WINDOW_WITHOUT_BLOCK);
                return EndedByItself();
            }
            if (ms - exitMs_ > REFUSAL_BOUND_MS) {
                run_.Kill();
                rules_.Fail(RULE_WINDOW_WITHOUT_BLOCK,
                            "with " + Line() + " it did not end within 3 s of Exit");
                return Done();
            }
            Report("the plugin to end after Exit", exitMs_ + REFUSAL_BOUND_MS);
            return false;
        }
        return false;
    }

  private:
    enum class Phase { Window, Settle, End };
    Phase phase_ = Phase::Window;
    std::uint64_t shownMs_ = 0;
    std::uint64_t exitMs_ = 0;
    BusyBound windowBound_; // from the plugin's start
};

std::unique_ptr<SteppedRun> Refused(const char* name, const ScenarioTarget& target,
                                    std::vector<std::string> tokens, const std::string& decoy,
                                    ScenarioResult* result) {
    if (target.kind == GUI_PLUGIN) {
        tokens.insert(tokens.begin(), target.program);
        return std::make_unique<WindowRun>(name, target.program, std::move(tokens), decoy, result,
                                           target.buttons.exit);
    }
    return std::make_unique<RefusedRun>(name, target.program, std::move(tokens), decoy, result);
}

} // namespace

std::unique_ptr<SteppedRun> NoToken(const ScenarioTarget& target, ScenarioResult* result) {
    return Refused("no-token", target, {}, "", result);
}

// A real block behind the first token: the second one alone must make the plugin refuse.
std::unique_ptr<SteppedRun> TwoTokens(const std::string& program, ProgramKind kind,
                                      ScenarioResult* result) {
    const std::string name = FreshBlockName();
    return Refused("two-tokens", {program, kind, {}}, {name, "extra"}, name, result);
}

// A name that the name test refuses, with a real block of that name. A console plugin is given
// a name whose first and second characters are not the prefix's; a GUI plugin, which takes the
// token that holds the prefix, gets the prefix behind two other characters.
std::unique_ptr<SteppedRun> RefusedName(const ScenarioTarget& target, ScenarioResult* result) {
    std::string name = FreshBlockName();
    if (target.kind == GUI_PLUGIN) {
        name = "XY" + name;
    } else {
        name[0] = 'X';
        name[1] = 'Y';
    }
    return Refused("refused-name", target, {name}, name, result);
}

// The decoy's name is the given one without its last character.
std::unique_ptr<SteppedRun> MissingBlock(const ScenarioTarget& target, ScenarioResult* result) {
    const std::string name = FreshBlockName();
    return Refused("missing-block", target, {name}, name.substr(0, name.size() - 1), result);
}
