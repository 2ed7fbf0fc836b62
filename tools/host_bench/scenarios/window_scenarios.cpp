// window_scenarios.cpp: the scenarios of a GUI plugin's window: its action buttons, its Exit
// button and its close box, pressed as a user would while the plugin runs its cycles, and the
// WM_CLOSE by which the system closes a window.
#include <algorithm>
#include <memory>
#include <set>

#include "rules/exit_status.h"
#include "scenarios/scenario_moments.h"
#include "test_cycle.h"

namespace {

const char RULE_ACTIONS[] =
    "each press of an action button gives one error of its own, in the order pressed, also while "
    "the host holds an error";
const char RULE_WINDOW_CLOSE[] =
    "closing the window ends the plugin within 2 s: running 0, state 9, exit code 0";

constexpr std::uint64_t CLOSE_BOUND_MS = 2000;
// How many cycles a press has to give its error in, and, once it has, how many more cycles pass
// without an error of the plugin's own before no second error of that press is looked for.
constexpr std::int32_t PRESS_BOUND_CYCLES = 4;
constexpr std::int32_t SETTLE_CYCLES = 2;
// From this cycle on the host takes each error only after a while, so that the second batch of
// presses finds an error held.
constexpr std::int32_t HOLD_FROM_CYCLE = 3;
constexpr unsigned HOLD_MS = 1200;

// A button the window does not have, said with what would let the scenario press one.
std::string NoButton(int id, const char* what, const char* option, bool named) {
    std::string why = "no button " + std::to_string(id) + " (" + what + ") in its window";
    if (named) {
        return why + ", which " + option + std::to_string(id) + " named";
    }
    return why + " (the sample's id): give the window's own with " + option + "ID";
}

std::string ActionOption(const WindowButtons& buttons) {
    return buttons.actions.size() > 1 ? "--button action=ID, once for each action button"
                                      : "--button action=ID";
}

// What the actions scenario pressed, and when. The presses come in two batches. First each
// button alone, the next only once the error of the one before has come and settled: there the
// order is the press order, and each press must give exactly one error. Then all of them at once
// while the host holds an error, the last button twice: each must give its error once more (the
// one pressed twice at most twice, as a plugin may take a second press before its report as the
// same request or as a new one).
struct Presses {
    std::vector<int> ids;
    std::set<std::string> own; // the texts of the plugin's own errors, before the presses
    enum class Stage { BeforePresses, Alone, Held, Settling, Done } stage = Stage::BeforePresses;
    std::size_t next = 0; // the button to press alone next
    // Each press alone: where its errors begin and end among the rises.
    std::vector<std::size_t> aloneFrom, aloneUntil;
    std::int32_t pressCycle = 0;
    std::size_t heldFrom = 0;      // the rises before the batch pressed while an error was held
    std::int32_t settleCycle = -1; // the cycle of the last error of a press, once it has come
    bool overdue = false;          // a press gave no error within its bound
    std::string notReached;
    std::string wanted; // the option that would have let it be reached
};

// The batch pressed while the host holds an error: the buttons in the reverse order, the last
// one pressed twice first.
std::vector<int> HeldBatch(const std::vector<int>& ids) {
    std::vector<int> batch{ids.back()};
    batch.insert(batch.end(), ids.rbegin(), ids.rend());
    return batch;
}

bool IsOwn(const Presses& presses, const ErrorRise& rise) {
    return presses.own.count(rise.errorText) > 0;
}

// The errors from `from` on, up to `until`, whose texts are not the plugin's own.
std::vector<std::string> ActionErrors(const std::vector<ErrorRise>& rises, std::size_t from,
                                      std::size_t until, const Presses& presses) {
    std::vector<std::string> texts;
    for (std::size_t i = from; i < std::min(until, rises.size()); ++i) {
        if (!IsOwn(presses, rises[i])) {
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

// True once the errors of the presses since `from` have come (`wanted` of them) and settled: an
// error of the plugin's own came after them, or it went on for SETTLE_CYCLES cycles without one.
bool Settled(const RunContext& run, Presses& presses, std::size_t from, std::size_t wanted) {
    const std::vector<ErrorRise>& rises = run.check.errorRises();
    if (ActionErrors(rises, from, rises.size(), presses).size() < wanted) {
        presses.overdue = run.pace.cycles() >= presses.pressCycle + PRESS_BOUND_CYCLES;
        return false;
    }
    if (presses.settleCycle < 0) {
        presses.settleCycle = run.pace.cycles();
    }
    if (!rises.empty() && IsOwn(presses, rises.back()) &&
        ActionErrors(rises, from, rises.size() - 1, presses).size() >= wanted) {
        return true;
    }
    return run.pace.cycles() >= presses.settleCycle + SETTLE_CYCLES;
}

// Presses the next button alone, or all of them at once.
void Press(RunContext& run, Presses& presses, const std::vector<int>& ids) {
    std::string event;
    for (const int id : ids) {
        run.program.PressButton(id);
        event += (event.empty() ? "" : ", ") + std::to_string(id);
    }
    run.event = "button" + std::string(ids.size() > 1 ? "s " : " ") + event + " pressed";
    presses.pressCycle = run.pace.cycles();
    presses.settleCycle = -1;
}

// Checks, before the first press, that the moment can come: a write phase, errors of the plugin's
// own told apart by one text, and every button there.
bool ReadyToPress(RunContext& run, Presses& presses, const WindowButtons& buttons) {
    std::string why;
    const bool ownSeen = run.pace.errors() >= 2 || run.pace.cycles() >= 3;
    if (!PhasePointDue(run, STATE_WRITING, 0.3, &why) || !ownSeen) {
        presses.notReached = why;
        return false;
    }
    for (const int id : presses.ids) {
        if (!run.program.HasButton(id)) {
            presses.notReached =
                NoButton(id, "an action", "--button action=", buttons.actionsNamed);
            if (!buttons.actionsNamed) {
                presses.notReached +=
                    buttons.actions.size() > 1 ? ", once for each action button" : "";
                presses.wanted = ActionOption(buttons);
            }
            return false;
        }
    }
    for (const ErrorRise& rise : run.check.errorRises()) {
        presses.own.insert(rise.errorText);
    }
    if (presses.own.size() > 1) {
        presses.notReached = "its own errors differ from cycle to cycle (" +
                             Listed({presses.own.begin(), presses.own.end()}) +
                             "): an action's error cannot be told from them";
        return false;
    }
    return true;
}

void Direct(RunContext& run, Presses& presses, const WindowButtons& buttons) {
    const std::vector<ErrorRise>& rises = run.check.errorRises();
    switch (presses.stage) {
    case Presses::Stage::BeforePresses:
        if (!ReadyToPress(run, presses, buttons)) {
            break;
        }
        presses.stage = Presses::Stage::Alone;
        presses.aloneFrom.push_back(rises.size());
        Press(run, presses, {presses.ids[0]});
        break;
    case Presses::Stage::Alone:
        if (!Settled(run, presses, presses.aloneFrom.back(), 1)) {
            break;
        }
        presses.aloneUntil.push_back(rises.size());
        if (++presses.next < presses.ids.size()) {
            presses.aloneFrom.push_back(rises.size());
            Press(run, presses, {presses.ids[presses.next]});
        } else {
            presses.stage = Presses::Stage::Held;
            presses.pressCycle = run.pace.cycles();
        }
        break;
    case Presses::Stage::Held:
        // The host holds an error: every request waits for the slot.
        if (run.errorHeld && run.pace.cycles() >= HOLD_FROM_CYCLE) {
            presses.heldFrom = rises.size();
            Press(run, presses, HeldBatch(presses.ids));
            presses.stage = Presses::Stage::Settling;
        } else if (run.pace.cycles() >= presses.pressCycle + PRESS_BOUND_CYCLES) {
            presses.notReached = "the host held no error of the plugin's within " +
                                 std::to_string(PRESS_BOUND_CYCLES) + " cycles";
        }
        break;
    case Presses::Stage::Settling:
        if (Settled(run, presses, presses.heldFrom, presses.ids.size())) {
            presses.stage = Presses::Stage::Done;
            run.stopNow = true;
        }
        break;
    case Presses::Stage::Done:
        break;
    }
    if (!presses.notReached.empty()) {
        run.notReached = presses.notReached;
    } else if (presses.overdue) {
        run.stopNow = true;
    }
}

void JudgeActions(const RunOutcome& outcome, const Presses& presses, RuleBook& rules) {
    if (!presses.notReached.empty()) {
        rules.NotReached(RULE_ACTIONS, presses.notReached);
        return;
    }
    if (presses.stage == Presses::Stage::BeforePresses) {
        rules.NotReached(RULE_ACTIONS, "the run ended before the buttons were pressed");
        return;
    }
    const std::vector<ErrorRise>& rises = outcome.errorRises;
    std::vector<std::string> alone;
    for (std::size_t i = 0; i < presses.aloneFrom.size(); ++i) {
        const bool settled = i < presses.aloneUntil.size();
        const std::vector<std::string> texts = ActionErrors(
            rises, presses.aloneFrom[i], settled ? presses.aloneUntil[i] : rises.size(), presses);
        const std::string pressed = "pressed alone, button " + std::to_string(presses.ids[i]);
        if (texts.size() > 1) {
            rules.Fail(RULE_ACTIONS, pressed + " gave " + std::to_string(texts.size()) +
                                         " errors: " + Listed(texts));
            return;
        }
        if (texts.empty() && presses.overdue) {
            rules.Fail(RULE_ACTIONS, pressed + " gave no error within " +
                                         std::to_string(PRESS_BOUND_CYCLES) + " cycles");
            return;
        }
        if (texts.empty()) {
            rules.NotReached(RULE_ACTIONS, "the run ended before the error of button " +
                                               std::to_string(presses.ids[i]) + " came");
            return;
        }
        alone.push_back(texts[0]);
    }
    if (presses.stage == Presses::Stage::Alone || presses.stage == Presses::Stage::Held) {
        rules.NotReached(RULE_ACTIONS, "the run ended before the buttons were pressed while the "
                                       "host held an error");
        return;
    }
    // Pressed while the host held an error: each button's error once more, the last one's at
    // most twice, in any order.
    std::vector<std::string> held = ActionErrors(rises, presses.heldFrom, rises.size(), presses);
    std::vector<std::string> once = alone;
    std::vector<std::string> twice = alone;
    twice.push_back(alone.back());
    std::sort(held.begin(), held.end());
    std::sort(once.begin(), once.end());
    std::sort(twice.begin(), twice.end());
    if (held != once && held != twice) {
        std::string batch;
        for (const int id : HeldBatch(presses.ids)) {
            batch += (batch.empty() ? "" : ", ") + std::to_string(id);
        }
        rules.Fail(RULE_ACTIONS,
                   "pressed while the host held an error (" + batch + "), the buttons gave " +
                       Listed(ActionErrors(rises, presses.heldFrom, rises.size(), presses)) +
                       "; each should give its error once, as pressed alone (" + Listed(alone) +
                       "), and " + std::to_string(presses.ids.back()) + " at most twice");
    }
    rules.Pass(RULE_ACTIONS);
}

// How a scenario closes the window.
enum class Closing { ExitButton, CloseBox, CloseMessage };

std::unique_ptr<SteppedRun> CloseThroughWindow(const char* name, const ScenarioTarget& target,
                                               ScenarioResult* result, Closing closing) {
    return ScenarioRun(
        [=]() {
            PluginPlan plan = ScenarioPlan(name, target.program, target.kind);
            plan.exitBoundSeconds = 3;
            const char* how = closing == Closing::ExitButton ? "Exit"
                              : closing == Closing::CloseBox ? "the close box"
                                                             : "WM_CLOSE";
            plan.moment =
                std::string("the middle of a write phase, to close the window with ") + how;
            result->rules.Name(RULE_WINDOW_CLOSE);
            struct Closed {
                std::uint64_t ms = 0;
                std::string notReached;
            };
            auto closed = std::make_shared<Closed>();
            const WindowButtons buttons = target.buttons;
            plan.director = [closing, closed, buttons, how, result](RunContext& run) {
                std::string why;
                if (!PhasePointDue(run, STATE_WRITING, 0.5, &why)) {
                    run.notReached = closed->notReached = why;
                    return;
                }
                if (closing == Closing::ExitButton && !run.program.HasButton(buttons.exit)) {
                    run.notReached = closed->notReached =
                        NoButton(buttons.exit, "Exit", "--button exit=", buttons.exitNamed);
                    if (!buttons.exitNamed) {
                        result->wanted = "--button exit=ID";
                    }
                    return;
                }
                run.closeAsked();
                const bool sent = closing == Closing::ExitButton
                                      ? run.program.PressButton(buttons.exit)
                                  : closing == Closing::CloseBox ? run.program.PressCloseBox()
                                                                 : run.program.AskToClose();
                if (sent) {
                    closed->ms = run.ms;
                    run.closing = true;
                    run.event = std::string(how) +
                                (closing == Closing::CloseMessage ? " sent" : " pressed");
                } else {
                    run.notReached = closed->notReached = "no window to close";
                }
            };
            plan.judge = [how, closed, result](const RunOutcome& outcome, const Pace&) {
                RuleBook& rules = result->rules;
                if (closed->ms == 0) {
                    rules.NotReached(RULE_WINDOW_CLOSE, closed->notReached.empty()
                                                            ? "the run ended before the press"
                                                            : closed->notReached);
                    return;
                }
                if (!outcome.ended) {
                    rules.Fail(RULE_WINDOW_CLOSE, std::string("after ") + how +
                                                      " it was killed: " + outcome.killedWhy);
                } else if (outcome.endMs - closed->ms > CLOSE_BOUND_MS) {
                    rules.Fail(RULE_WINDOW_CLOSE, std::string(how) + " took " +
                                                      std::to_string(outcome.endMs - closed->ms) +
                                                      " ms to end it");
                } else if (outcome.last.running != 0 || outcome.exitCode != 0) {
                    rules.Fail(RULE_WINDOW_CLOSE, std::string("after ") + how + ": running " +
                                                      std::to_string(outcome.last.running) +
                                                      ", exit code " +
                                                      ExitCodeText(outcome.exitCode));
                }
                rules.Pass(RULE_WINDOW_CLOSE);
            };
            return plan;
        },
        result);
}

} // namespace

// Each action button alone during the cycles, then all of them while the host holds an error;
// every press must come out as one error of its own.
std::unique_ptr<SteppedRun> Actions(const ScenarioTarget& target, ScenarioResult* result) {
    return ScenarioRun(
        [=]() {
            PluginPlan plan = ScenarioPlan("actions", target.program, target.kind);
            plan.keepErrorRises = true;
            plan.errors = {{0, {AckMode::Ack, 0}}, {HOLD_FROM_CYCLE, {AckMode::Delay, HOLD_MS}}};
            plan.moment = "the errors of both batches of presses";
            result->rules.Name(RULE_ACTIONS);
            auto presses = std::make_shared<Presses>();
            presses->ids = target.buttons.actions;
            const WindowButtons buttons = target.buttons;
            plan.director = [presses, buttons, result](RunContext& run) {
                Direct(run, *presses, buttons);
                result->wanted = presses->wanted;
            };
            plan.judge = [presses, result](const RunOutcome& outcome, const Pace&) {
                JudgeActions(outcome, *presses, result->rules);
            };
            return plan;
        },
        result);
}

std::unique_ptr<SteppedRun> ExitButton(const ScenarioTarget& target, ScenarioResult* result) {
    return CloseThroughWindow("exit-button", target, result, Closing::ExitButton);
}

std::unique_ptr<SteppedRun> CloseBox(const ScenarioTarget& target, ScenarioResult* result) {
    return CloseThroughWindow("close-box", target, result, Closing::CloseBox);
}

std::unique_ptr<SteppedRun> CloseMessage(const ScenarioTarget& target, ScenarioResult* result) {
    return CloseThroughWindow("close-message", target, result, Closing::CloseMessage);
}
