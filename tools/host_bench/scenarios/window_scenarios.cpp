// window_scenarios.cpp: the scenarios of a GUI plugin's window: its Action buttons, its Exit
// button and its close box, pressed as a user would while the plugin runs its cycles.
#include <algorithm>
#include <memory>
#include <set>

#include "scenarios/scenario_moments.h"
#include "test_cycle.h"

namespace {

const char RULE_ACTIONS[] =
    "each request of Action 1 and Action 2 gives one error of its own, also while the host holds "
    "an error";
const char RULE_WINDOW_CLOSE[] =
    "closing the window ends the plugin within 2 s: running 0, state 9, exit code 0";

constexpr std::uint64_t CLOSE_BOUND_MS = 2000;

// What the actions scenario pressed, and when.
struct Presses {
    int batch = 0;
    std::set<std::string> own; // the texts of the plugin's own errors, before the presses
    std::size_t firstAt = 0;   // the errors reported before each batch
    std::size_t secondAt = 0;
    std::int32_t batchCycle = 0;
    std::uint64_t secondMs = 0;
    std::string notReached;
};

// The errors from `from` on whose texts are not the plugin's own.
std::vector<std::string> ActionErrors(const std::vector<ErrorRise>& rises, std::size_t from,
                                      std::size_t until, const std::set<std::string>& own) {
    std::vector<std::string> texts;
    for (std::size_t i = from; i < std::min(until, rises.size()); ++i) {
        if (!own.count(rises[i].errorText)) {
            texts.push_back(rises[i].errorText);
        }
    }
    return texts;
}

std::string Listed(const std::vector<std::string>& texts) {
    std::string seen;
    for (const std::string& text : texts) {
        seen += (seen.empty() ? "\"" : ", \"") + text + "\"";
    }
    return seen.empty() ? "none" : seen;
}

void Direct(RunContext& run, Presses& presses) {
    const std::vector<ErrorRise>& rises = run.check.errorRises();
    switch (presses.batch) {
    case 0: {
        // Two of its own errors first (if it reports any), so that an action's error can be
        // told from them.
        std::string why;
        const bool ownSeen = run.pace.errors() >= 2 || run.pace.cycles() >= 3;
        if (!PhasePointDue(run, STATE_WRITING, 0.3, &why) || !ownSeen) {
            presses.notReached = why;
            break;
        }
        for (const int id : {IDC_ACTION_1, IDC_ACTION_2}) {
            if (!run.program.HasButton(id)) {
                presses.notReached = "no button " + std::to_string(id) + " in its window";
                break;
            }
        }
        if (!presses.notReached.empty()) {
            break;
        }
        for (const ErrorRise& rise : rises) {
            presses.own.insert(rise.errorText);
        }
        if (presses.own.size() > 1) {
            presses.notReached = "its own errors differ from cycle to cycle (" +
                                 Listed({presses.own.begin(), presses.own.end()}) +
                                 "): an action's error cannot be told from them";
            break;
        }
        // Twice Action 1 before the report: one request.
        run.program.PressButton(IDC_ACTION_1);
        run.program.PressButton(IDC_ACTION_1);
        run.program.PressButton(IDC_ACTION_2);
        run.event = "Action 1, Action 1, Action 2 pressed";
        presses.batch = 1;
        presses.firstAt = rises.size();
        presses.batchCycle = run.pace.cycles();
        break;
    }
    case 1:
        // The host holds an error: both requests wait for the slot, each in turn.
        if (ActionErrors(rises, presses.firstAt, rises.size(), presses.own).size() >= 2 &&
            run.errorHeld) {
            run.program.PressButton(IDC_ACTION_2);
            run.program.PressButton(IDC_ACTION_1);
            run.event = "Action 2, Action 1 pressed";
            presses.batch = 2;
            presses.secondAt = rises.size();
            presses.secondMs = run.ms;
            presses.batchCycle = run.pace.cycles();
        }
        break;
    case 2:
        if (ActionErrors(rises, presses.secondAt, rises.size(), presses.own).size() >= 2 &&
            run.ms - presses.secondMs > 300) {
            run.stopNow = true;
        }
        break;
    }
    if (!presses.notReached.empty()) {
        run.notReached = presses.notReached;
    } else if (presses.batch > 0 && run.pace.cycles() >= presses.batchCycle + 4) {
        run.stopNow = true;
    }
}

void JudgeActions(const RunOutcome& outcome, const Presses& presses, RuleBook& rules) {
    if (!presses.notReached.empty()) {
        rules.NotReached(RULE_ACTIONS, presses.notReached);
        return;
    }
    if (presses.batch == 0) {
        rules.NotReached(RULE_ACTIONS, "the run ended before the buttons were pressed");
        return;
    }
    const std::vector<std::string> first = ActionErrors(
        outcome.errorRises, presses.firstAt,
        presses.batch >= 2 ? presses.secondAt : outcome.errorRises.size(), presses.own);
    const std::vector<std::string> second =
        presses.batch >= 2 ? ActionErrors(outcome.errorRises, presses.secondAt,
                                          outcome.errorRises.size(), presses.own)
                           : std::vector<std::string>{};
    const bool firstSound = first.size() == 2 && first[0] != first[1];
    if (!firstSound) {
        rules.Fail(RULE_ACTIONS, "Action 1 twice and Action 2 should give two errors, one of "
                                 "each; seen: " +
                                     Listed(first));
    } else if (second.size() != 2 || std::set<std::string>(second.begin(), second.end()) !=
                                         std::set<std::string>(first.begin(), first.end())) {
        rules.Fail(RULE_ACTIONS, "Action 2 and Action 1, pressed while the host held an error, "
                                 "should give the same two errors again (" +
                                     Listed(first) + "); seen: " + Listed(second));
    }
    rules.Pass(RULE_ACTIONS);
}

std::unique_ptr<SteppedRun> CloseThroughWindow(const char* name, const std::string& program,
                                               ProgramKind kind, ScenarioResult* result,
                                               bool exitButton) {
    PluginPlan plan = ScenarioPlan(name, program, kind);
    plan.exitBoundSeconds = 3;
    plan.moment = exitButton ? "the middle of a write phase, to press Exit in"
                             : "the middle of a write phase, to press the close box in";
    result->rules.Name(RULE_WINDOW_CLOSE);
    struct Closed {
        std::uint64_t ms = 0;
        std::string notReached;
    };
    auto closed = std::make_shared<Closed>();
    plan.director = [exitButton, closed](RunContext& run) {
        std::string why;
        if (!PhasePointDue(run, STATE_WRITING, 0.5, &why)) {
            run.notReached = closed->notReached = why;
            return;
        }
        if (exitButton && !run.program.HasButton(IDC_EXIT)) {
            run.notReached = closed->notReached = "no button 1000 (Exit) in its window";
            return;
        }
        if (exitButton ? run.program.PressButton(IDC_EXIT) : run.program.PressCloseBox()) {
            closed->ms = run.ms;
            run.closing = true;
            run.event = exitButton ? "Exit pressed" : "close box pressed";
        } else {
            run.notReached = closed->notReached = "no window to close";
        }
    };
    plan.judge = [exitButton, closed, result](const RunOutcome& outcome, const Pace&) {
        RuleBook& rules = result->rules;
        const char* how = exitButton ? "Exit" : "the close box";
        if (closed->ms == 0) {
            rules.NotReached(RULE_WINDOW_CLOSE, closed->notReached.empty()
                                                    ? "the run ended before the press"
                                                    : closed->notReached);
            return;
        }
        if (!outcome.ended) {
            rules.Fail(RULE_WINDOW_CLOSE,
                       std::string("after ") + how + " it was killed: " + outcome.killedWhy);
        } else if (outcome.endMs - closed->ms > CLOSE_BOUND_MS) {
            rules.Fail(RULE_WINDOW_CLOSE, std::string(how) + " took " +
                                              std::to_string(outcome.endMs - closed->ms) +
                                              " ms to end it");
        } else if (outcome.last.running != 0 || outcome.exitCode != 0) {
            rules.Fail(RULE_WINDOW_CLOSE,
                       std::string("after ") + how + ": running " +
                           std::to_string(outcome.last.running) + ", exit code " +
                           std::to_string(static_cast<std::int32_t>(outcome.exitCode)));
        }
        rules.Pass(RULE_WINDOW_CLOSE);
    };
    return ScenarioRun(std::move(plan), result);
}

} // namespace

// Presses during a cycle, and again while the host holds an error; every request must come out
// as one error of its own.
std::unique_ptr<SteppedRun> Actions(const std::string& program, ProgramKind kind,
                                    ScenarioResult* result) {
    PluginPlan plan = ScenarioPlan("actions", program, kind);
    plan.keepErrorRises = true;
    plan.errors = {{0, {AckMode::Ack, 0}}, {3, {AckMode::Delay, 1200}}};
    plan.moment = "the errors of both batches of presses";
    result->rules.Name(RULE_ACTIONS);
    auto presses = std::make_shared<Presses>();
    plan.director = [presses](RunContext& run) { Direct(run, *presses); };
    plan.judge = [presses, result](const RunOutcome& outcome, const Pace&) {
        JudgeActions(outcome, *presses, result->rules);
    };
    return ScenarioRun(std::move(plan), result);
}

std::unique_ptr<SteppedRun> ExitButton(const std::string& program, ProgramKind kind,
                                       ScenarioResult* result) {
    return CloseThroughWindow("exit-button", program, kind, result, true);
}

std::unique_ptr<SteppedRun> CloseBox(const std::string& program, ProgramKind kind,
                                     ScenarioResult* result) {
    return CloseThroughWindow("close-box", program, kind, result, false);
}
