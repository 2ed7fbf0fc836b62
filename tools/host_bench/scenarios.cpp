// scenarios.cpp: the conformance suite's scenarios.
#include "scenarios.h"

#include <windows.h>

#include <functional>
#include <memory>

#include "external_run.h"
#include "host_region.h"
#include "plugin_run.h"
#include "recording.h"

namespace {

// Puts a plugin or an external program through set situations and records in a ScenarioResult
// which rules held. The scenarios that give a plugin its block fill a PluginPlan from BasePlan,
// pass it to Run, and decide in an onLook hook when to stop or press a button. The command line
// scenarios start the program directly and compare a decoy block before and after. ExternalRun
// hands its plan to RunExternal. Trouble of the bench's own goes to benchFailed and benchError,
// apart from the rules. ScenariosFor picks the table entries for one kind of program.
const char RULE_REFUSED[] = "a bad command line ends it within 3 s with a non-zero exit code";
const char RULE_DECOY[] = "a decoy block under a near name stays byte for byte as it was";
const char RULE_WINDOW_WITHOUT_BLOCK[] =
    "without a block its window opens and works: Exit ends it with exit code 0";
const char RULE_ACTIONS[] =
    "each request of Action 1 and Action 2 gives one error, after the cycle's own error, "
    "Action 1's first";
const char RULE_WINDOW_CLOSE[] =
    "closing the window ends the plugin within 2 s: running 0, state 9, exit code 0";

// The three control ids must match those of the plugin's window, since PressButton finds a button
// by them; JudgeActions also spells out 1007 and 1008 in its message.
constexpr int IDC_EXIT = 1000;
constexpr int IDC_ACTION_1 = 1007;
constexpr int IDC_ACTION_2 = 1008;
// Both bounds are repeated in words, as 3 s and 5 s, in the rule and failure texts, so a change
// here needs those texts changed too.
constexpr std::uint32_t REFUSAL_BOUND_MS = 3000;
constexpr std::uint32_t WINDOW_BOUND_MS = 5000;

// A new block for every run, poisoned, looked at as often as the machine allows.
PluginPlan BasePlan(const std::string& program, ProgramKind kind, int loadLevel = 100) {
    PluginPlan plan;
    plan.program = program;
    plan.gui = kind == GUI_PLUGIN;
    // A GUI plugin's command line starts with its own path and a console plugin's does not, so the
    // block token is second in one and first in the other.
    plan.tokens = plan.gui ? std::vector<std::string>{program, BLOCK_TOKEN}
                           : std::vector<std::string>{BLOCK_TOKEN};
    plan.poison = true;
    plan.spin = true;
    plan.loadLevel = loadLevel;
    // Scenarios that keep this 0 choose their moment to stop in an onLook hook that sets stopNow;
    // FirstCycles sets a count instead.
    plan.stopAfterCycles = 0;
    // What is left of a cycle after a stop, and the two slot polls, with room to spare.
    plan.exitBoundSeconds =
        (IdealCycleMs(loadLevel) + ERROR_SLOT_POLL_MS + CAPTION_SLOT_POLL_MS) / 1000.0 + 3;
    return plan;
}

// One run of the plan; `judge` adds the scenario's own rules from its outcome, before the
// timeline marks the first fault.
void Run(const PluginPlan& plan, ScenarioResult* result,
         const std::function<void(const RunOutcome&)>& judge = nullptr) {
    PlotRecorder plot;
    const RunOutcome outcome = RunPlugin(plan, result->rules, &plot, nullptr, nullptr);
    // After a bench failure there is no outcome to judge, so the judge is skipped and the timeline
    // stays empty.
    if (outcome.benchFailed) {
        result->benchFailed = true;
        result->benchError = outcome.benchError;
        return;
    }
    if (judge) {
        judge(outcome);
    }
    result->timeline = plot.Svg(plan.loadLevel, result->rules.firstFaultMs());
}

void FirstCycles(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    PluginPlan plan = BasePlan(program, kind);
    if (kind == GUI_PLUGIN) {
        // The name among other tokens, as a host may pass it.
        plan.tokens = {program, "--before", BLOCK_TOKEN, "--after"};
    }
    // The stop is by cycle count alone, so this scenario needs no onLook hook.
    plan.stopAfterCycles = 2;
    plan.runBoundSeconds = 20;
    plan.waitingFor = "the end of cycle 2";
    Run(plan, result);
}

void SlowHost(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    PluginPlan plan = BasePlan(program, kind);
    // The entry at 11 never gives the error slot back, and the hook below waits for a cycle count
    // of 12, so these two numbers have to move together.
    plan.errors = {{0, {AckMode::Delay, 2500}}, {2, {AckMode::Ack, 0}}, {11, {AckMode::Never, 0}}};
    plan.labels = {{0, {AckMode::Delay, 2500}}};
    // Past the caption switch; then the error slot is never given back.
    plan.onLook = [](RunContext& run) {
        // Verifying with the error slot held is also an ordinary passing state, so it must last
        // 700 ms before it counts as waiting: entered at 40000 ms, it stops the run from 40700 ms
        // on.
        if (run.look.cycleCount >= 12 && run.look.state == STATE_VERIFYING && run.errorHeld &&
            run.ms - run.stateSinceMs >= 700) {
            run.stopNow = true;
        }
    };
    plan.runBoundSeconds = 60;
    plan.waitingFor = "the plugin to wait for the error slot after cycle 12";
    Run(plan, result);
}

void CaptionSlot(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    PluginPlan plan = BasePlan(program, kind);
    plan.labels = {{0, {AckMode::Never, 0}}};
    plan.onLook = [](RunContext& run) {
        // With captions never taken, the wait shows as a block that stops changing: ten cycles
        // done and nothing new for 1.5 s. The cycle test keeps an earlier quiet spell from ending
        // the run too soon.
        if (run.look.cycleCount >= 10 && run.ms - run.changeSinceMs >= 1500) {
            run.stopNow = true;
        }
    };
    plan.runBoundSeconds = 45;
    plan.waitingFor = "the plugin to wait for the caption slot after cycle 10";
    Run(plan, result);
}

void StopInPhase(const std::string& program, ProgramKind kind, ScenarioResult* result,
                 std::int32_t state, int step) {
    PluginPlan plan = BasePlan(program, kind);
    // The hook is stored in the plan and called later, so it captures state and step by value.
    plan.onLook = [state, step](RunContext& run) {
        const std::int64_t counter =
            state == STATE_WRITING ? run.look.writeCount : run.look.readCount;
        // The counters run on from cycle to cycle, so the remainder gives the step within the
        // phase. The test is at-least because a look can miss a step: with step 5, looks at 4 and
        // then 7 stop the run at 7. A just completed phase has remainder 0 and does not match.
        if (run.look.state == state && counter % ITERATIONS_PER_PHASE >= step) {
            run.stopNow = true;
        }
    };
    plan.runBoundSeconds = 15;
    plan.waitingFor = std::string(state == STATE_WRITING ? "write" : "read") + " step " +
                      std::to_string(step) + " of the first cycle";
    Run(plan, result);
}

void StopWriteEarly(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    StopInPhase(program, kind, result, STATE_WRITING, 5);
}

void StopWriteLate(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    StopInPhase(program, kind, result, STATE_WRITING, 95);
}

void StopRead(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    StopInPhase(program, kind, result, STATE_READING, 50);
}

void StopPause(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    // Load level 50 replaces the default 100 so that there is a pause to stop in; BasePlan also
    // works it into the exit bound through IdealCycleMs.
    PluginPlan plan = BasePlan(program, kind, 50);
    plan.onLook = [](RunContext& run) {
        // The pause is timed from the entry into the sleeping state, and at least one finished
        // cycle is required, so the stop falls in a pause between cycles.
        if (run.look.cycleCount >= 1 && run.look.state == STATE_SLEEPING &&
            run.ms - run.stateSinceMs >= 400) {
            run.stopNow = true;
        }
    };
    plan.runBoundSeconds = 20;
    plan.waitingFor = "0.4 s of a pause after the first cycle";
    Run(plan, result);
}

// A block that the program must not touch, under `name`; empty for none.
struct Decoy {
    // An empty name still creates a block, under a fresh name that is not put on the command line.
    explicit Decoy(const std::string& name)
        : region(name.empty() ? FreshBlockName("unused") : name, POISONED_REGION_SIZE) {
        if (region.ok()) {
            region.Poison(100);
            // The copy is taken after the poisoning; taken before it, Check would report the
            // poison itself as a foreign write.
            before = region.Bytes();
        }
    }
    void Check(ScenarioResult* result) {
        // Without a block there is nothing to compare and no verdict is given; callers that need
        // the decoy report a bench failure before they get this far.
        if (!region.ok()) {
            return;
        }
        const std::string after = region.Bytes();
        for (std::size_t i = 0; i < after.size(); ++i) {
            // The first changed byte settles it: its offset is reported and the return skips the
            // Pass below.
            if (after[i] != before[i]) {
                result->rules.Fail(RULE_DECOY, "the byte at offset " + std::to_string(i) +
                                                   " of the block " + region.name() +
                                                   " was written");
                return;
            }
        }
        result->rules.Pass(RULE_DECOY);
    }
    HostRegion region;
    std::string before;
};

// A name that the name test refuses: neither its first nor its second character is the prefix's.
std::string RefusedName() {
    std::string name = FreshBlockName("refused");
    // Just these two characters change, so the name keeps its length and the rest of its fresh
    // text; it must be at least two characters long.
    name[0] = 'X';
    name[1] = 'Y';
    return name;
}

// Puts quotes around a command line for the messages, without escaping quotes inside it; an empty
// command line shows as a bare pair of quotes.
std::string Quoted(const std::string& text) {
    std::string quoted(1, '"');
    quoted.append(text).push_back('"');
    return quoted;
}

// A program that cannot be started counts as a failure of the bench and not of a rule; on false
// the caller must return at once, as there is no run to wait for.
bool Launch(ProgramUnderTest* program, const std::string& path,
            const std::vector<std::string>& tokens, ScenarioResult* result) {
    std::string error;
    if (!program->Start(path, JoinTokens(tokens), "", false, &error)) {
        result->benchFailed = true;
        result->benchError = error;
        return false;
    }
    return true;
}

// A console plugin given a bad command line: it must end at once with a non-zero code.
void RefusedCommandLine(const std::string& program, const std::vector<std::string>& tokens,
                        const std::string& decoyName, ScenarioResult* result) {
    result->rules.Name(RULE_REFUSED);
    Decoy decoy(decoyName);
    // With an empty decoyName the block exists all the same, but neither a failure to create it
    // nor its bytes count, and the decoy rule is not named.
    if (!decoyName.empty()) {
        result->rules.Name(RULE_DECOY);
        if (!decoy.region.ok()) {
            result->benchFailed = true;
            result->benchError = "cannot create the decoy block " + decoyName;
            return;
        }
    }
    // Declared after the decoy, so it is destroyed first and the block outlives it.
    ProgramUnderTest run;
    if (!Launch(&run, program, tokens, result)) {
        return;
    }
    const std::string line = Quoted(JoinTokens(tokens));
    // The exit code is read only when the wait has seen the end. A program still running is
    // killed, and only then is the decoy compared.
    if (!run.WaitForEnd(REFUSAL_BOUND_MS)) {
        run.Kill();
        result->rules.Fail(RULE_REFUSED, "with the command line " + line +
                                             " it was still running after 3 s: killed");
    } else if (run.exitCode() == 0) {
        result->rules.Fail(RULE_REFUSED, "with the command line " + line + " it exited with 0");
    }
    result->rules.Pass(RULE_REFUSED);
    if (!decoyName.empty()) {
        decoy.Check(result);
    }
}

// A GUI plugin without a usable block: the window works, nothing is written, Exit ends it.
void WindowWithoutBlock(const std::string& program, const std::vector<std::string>& tokens,
                        const std::string& decoyName, ScenarioResult* result) {
    result->rules.Name(RULE_WINDOW_WITHOUT_BLOCK);
    result->rules.Name(RULE_DECOY);
    Decoy decoy(decoyName);
    // The decoy is always checked here, even when the caller gave no name, so failing to create it
    // always stops the scenario.
    if (!decoy.region.ok()) {
        result->benchFailed = true;
        result->benchError = "cannot create the decoy block " + decoy.region.name();
        return;
    }
    ProgramUnderTest run;
    if (!Launch(&run, program, tokens, result)) {
        return;
    }
    const ULONGLONG until = GetTickCount64() + WINDOW_BOUND_MS;
    // Looks every 20 ms until a window opens, the program ends or 5 s have passed, so a quick
    // program does not cost the full bound.
    while (run.MainWindow() == nullptr && !run.Ended() && GetTickCount64() < until) {
        Sleep(20);
    }
    const std::string line = Quoted(JoinTokens(tokens));
    // The window is looked for again after the loop, so one that opened just as the time ran out
    // still counts. Ended then tells a program that quit from one that stayed without a window.
    if (run.MainWindow() == nullptr) {
        result->rules.Fail(RULE_WINDOW_WITHOUT_BLOCK,
                           run.Ended()
                               ? "with the command line " + line + " it ended at once"
                               : "with the command line " + line + " no window opened within 5 s");
        run.Kill();
        decoy.Check(result);
        return;
    }
    // A moment for a worker that should not exist to write where it should not.
    Sleep(500);
    // If Exit cannot be pressed, the window is asked to close instead, and the same 3 s bound and
    // exit code 0 apply.
    if (!run.PressButton(IDC_EXIT)) {
        run.AskToClose();
    }
    if (!run.WaitForEnd(REFUSAL_BOUND_MS)) {
        run.Kill();
        result->rules.Fail(RULE_WINDOW_WITHOUT_BLOCK,
                           "with the command line " + line + " it did not end within 3 s of Exit");
    } else if (run.exitCode() != 0) {
        // The cast prints a code with the top bit set as a negative number: 0xC0000005 shows as
        // -1073741819.
        result->rules.Fail(RULE_WINDOW_WITHOUT_BLOCK,
                           "with the command line " + line + " Exit ended it with exit code " +
                               std::to_string(static_cast<std::int32_t>(run.exitCode())));
    }
    result->rules.Pass(RULE_WINDOW_WITHOUT_BLOCK);
    decoy.Check(result);
}

void NoToken(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    if (kind == GUI_PLUGIN) {
        // A GUI plugin gets its path as the only token, while the console plugin below gets an
        // empty command line.
        WindowWithoutBlock(program, {program}, "", result);
    } else {
        RefusedCommandLine(program, {}, "", result);
    }
}

void TwoTokens(const std::string& program, ProgramKind, ScenarioResult* result) {
    // A real block behind the first token: the second one alone must make the plugin refuse.
    const std::string name = FreshBlockName("decoy");
    // The first token is also the decoy's name, so a plugin that ignored the extra token and
    // attached would change bytes that Check compares.
    RefusedCommandLine(program, {name, "extra"}, name, result);
}

void RefusedNameRun(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    const std::string name = RefusedName();
    if (kind == GUI_PLUGIN) {
        // The decoy carries the very name on the command line, so only the name test stands
        // between the plugin and a block it could open.
        WindowWithoutBlock(program, {program, name}, name, result);
    } else {
        RefusedCommandLine(program, {name}, name, result);
    }
}

void MissingBlock(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    // No block is made under this name. The decoy is one character shorter, for a name abc1 it is
    // abc, so a plugin that loses the last character would open a real block and its writes would
    // show.
    const std::string name = FreshBlockName("missing");
    // The decoy's name is the given one without its last character.
    const std::string nearName = name.substr(0, name.size() - 1);
    if (kind == GUI_PLUGIN) {
        WindowWithoutBlock(program, {program, name}, nearName, result);
    } else {
        RefusedCommandLine(program, {name}, nearName, result);
    }
}

// What the actions scenario pressed, and when.
struct Presses {
    // 0 before any press, 1 after the first set, 2 after the second; it only goes up, so each set
    // is sent once.
    int batch = 0;
    // Turns false when a press of the first set fails, which ends the run and becomes the verdict.
    bool buttons = true;
    // The count of errors when the second set was pressed, the base from which the hook counts the
    // ones that follow.
    std::size_t risesBeforeSecond = 0;
    std::uint64_t secondAt = 0;
};

// Sorts the recorded errors by text alone: those equal to the first are the cycle's, the rest the
// actions'. It then checks the order of the actions' errors and where the first of them falls.
void JudgeActions(const RunOutcome& outcome, const Presses& presses, ScenarioResult* result) {
    if (!presses.buttons) {
        result->rules.Fail(RULE_ACTIONS, "the window has no buttons 1007 and 1008 to press");
    } else if (outcome.errorRises.empty()) {
        result->rules.Fail(RULE_ACTIONS, "no error was reported at all");
    } else {
        // The cycle's own text is that of the first error; the rest are the actions'.
        const std::string cycleText = outcome.errorRises.front().errorText;
        std::vector<ErrorRise> actions;
        for (const ErrorRise& rise : outcome.errorRises) {
            // This relies on the action texts differing from the cycle's; an action error with the
            // same text would be dropped and the count of four would fail.
            if (rise.errorText != cycleText) {
                actions.push_back(rise);
            }
        }
        std::string seen;
        for (const ErrorRise& rise : actions) {
            seen += (seen.empty() ? "\"" : ", \"") + rise.errorText + "\"";
        }
        // Only the pattern A B A B with A and B different is tested, not which text belongs to
        // which button. The second set is pressed in the opposite order, yet must come out in the
        // same one: one, two, one, two passes, and one, two, two, one fails.
        const bool fourInTurn = actions.size() == 4 &&
                                actions[0].errorText != actions[1].errorText &&
                                actions[2].errorText == actions[0].errorText &&
                                actions[3].errorText == actions[1].errorText;
        if (!fourInTurn) {
            result->rules.Fail(RULE_ACTIONS,
                               "four requests (Action 1 twice and Action 2, then Action 2 and "
                               "Action 1) should give four errors, 1 2 1 2; seen: " +
                                   (seen.empty() ? std::string("none") : seen));
        } else {
            // The first action error follows the own error of the cycle it was pressed in.
            std::size_t index = 0;
            // This needs no bounds check, because four action errors have just been found and one
            // of them ends the loop.
            while (outcome.errorRises[index].errorText == cycleText) {
                ++index;
            }
            // The first set is pressed in the second cycle, so two cycle errors must come before
            // it. Cycle, cycle, action gives index 2 and passes; cycle, action gives index 1 and
            // fails.
            if (index < 2) {
                result->rules.Fail(RULE_ACTIONS, "the first action error came before the cycle's "
                                                 "own error");
            }
        }
        result->rules.Pass(RULE_ACTIONS);
    }
}

// Presses during a cycle, and again while the host holds an error; every request must come
// out as one error of its own, after the cycle's own.
void Actions(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    PluginPlan plan = BasePlan(program, kind);
    plan.keepErrorRises = true;
    // From the entry at 2 on, errors are given back 1.2 s late, which leaves the hook time to
    // press the second set while one is still held.
    plan.errors = {{0, {AckMode::Ack, 0}}, {2, {AckMode::Delay, 1200}}};
    result->rules.Name(RULE_ACTIONS);
    // Shared because the hook is a copy kept in the plan, while the judge reads the same presses
    // after the run.
    auto presses = std::make_shared<Presses>();
    plan.onLook = [presses](RunContext& run) {
        const std::size_t rises = run.check->errorRises().size();
        // A cycle count of 1 in the write phase means the second cycle is under way, with its own
        // error still to come.
        if (presses->batch == 0 && run.look.cycleCount == 1 && run.look.state == STATE_WRITING &&
            run.look.writeCount % ITERATIONS_PER_PHASE >= 30) {
            // Twice Action 1 before the report: one request.
            presses->buttons = run.program->PressButton(IDC_ACTION_1) &&
                               run.program->PressButton(IDC_ACTION_1) &&
                               run.program->PressButton(IDC_ACTION_2);
            presses->batch = 1;
        } else if (presses->batch == 1 && run.look.cycleCount >= 2 && run.errorHeld && rises >= 4) {
            // The host holds an error: both requests wait for the slot, each in turn.
            run.program->PressButton(IDC_ACTION_2);
            run.program->PressButton(IDC_ACTION_1);
            presses->batch = 2;
            // Kept together with the time below so that the stop can wait for three more errors,
            // two from the actions and one from a cycle: pressed at 4 rises, it needs 7 and more
            // than 300 ms. A cycle count of 6 ends the wait in any case.
            presses->risesBeforeSecond = rises;
            presses->secondAt = run.ms;
        } else if (presses->batch == 2 &&
                   (run.look.cycleCount >= 6 || (rises >= presses->risesBeforeSecond + 3 &&
                                                 run.ms - presses->secondAt > 300))) {
            run.stopNow = true;
        }
        // Ends the run when a button could not be pressed or when the sets were never completed by
        // cycle 8, so that the judge still gets an outcome to explain.
        if (!presses->buttons || run.look.cycleCount >= 8) {
            run.stopNow = true;
        }
    };
    plan.runBoundSeconds = 40;
    plan.waitingFor = "the four action errors";
    // The references stay valid because Run calls the judge before it returns.
    Run(plan, result, [&](const RunOutcome& outcome) { JudgeActions(outcome, *presses, result); });
}

void CloseThroughWindow(const std::string& program, ProgramKind kind, ScenarioResult* result,
                        bool exitButton) {
    PluginPlan plan = BasePlan(program, kind);
    // Replaces the bound from BasePlan, and is longer than the 2 s the judge allows, so a close
    // that takes 2.5 s can be reported with its time.
    plan.exitBoundSeconds = 3;
    plan.runBoundSeconds = 15;
    plan.waitingFor = "the window's closing";
    result->rules.Name(RULE_WINDOW_CLOSE);
    // 0 means that no press has got through yet; the hook writes the time here and the judge reads
    // it after the run.
    auto closedAt = std::make_shared<std::uint64_t>(0);
    plan.onLook = [exitButton, closedAt](RunContext& run) {
        // Tried on each look from step 50 of a write phase until a press succeeds, and not again
        // after that.
        if (*closedAt == 0 && run.look.state == STATE_WRITING &&
            run.look.writeCount % ITERATIONS_PER_PHASE >= 50) {
            const bool sent =
                exitButton ? run.program->PressButton(IDC_EXIT) : run.program->PressCloseBox();
            if (sent) {
                *closedAt = run.ms;
                // Set in place of stopNow, because here the end has to come from the window and
                // not from a stop by the host.
                run.closing = true;
            }
        }
        // With no successful press by the second cycle, the host stops the run itself, and the
        // judge reports that there was no window to press in.
        if (*closedAt == 0 && run.look.cycleCount >= 2) {
            run.stopNow = true;
        }
    };
    Run(plan, result, [&](const RunOutcome& outcome) {
        const char* how = exitButton ? "Exit" : "the close box";
        // The order of the tests matters: the time to the end makes sense only after a press and
        // an end have been seen. Pressed at 4000 ms and ended at 6100 ms, it took 2100 ms and
        // fails.
        if (*closedAt == 0) {
            result->rules.Fail(RULE_WINDOW_CLOSE,
                               std::string("found no window to press ") + how + " in");
        } else if (!outcome.ended) {
            result->rules.Fail(RULE_WINDOW_CLOSE, std::string("after ") + how +
                                                      " it was killed: " + outcome.killedWhy);
        } else if (outcome.endMs - *closedAt > 2000) {
            result->rules.Fail(RULE_WINDOW_CLOSE, std::string(how) + " took " +
                                                      std::to_string(outcome.endMs - *closedAt) +
                                                      " ms to end it");
        } else if (outcome.last.running != 0 || outcome.exitCode != 0) {
            result->rules.Fail(RULE_WINDOW_CLOSE,
                               std::string("after ") + how + ": running " +
                                   std::to_string(outcome.last.running) + ", exit code " +
                                   std::to_string(static_cast<std::int32_t>(outcome.exitCode)));
        }
        result->rules.Pass(RULE_WINDOW_CLOSE);
    });
}

void ExitButton(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    CloseThroughWindow(program, kind, result, true);
}

void CloseBox(const std::string& program, ProgramKind kind, ScenarioResult* result) {
    CloseThroughWindow(program, kind, result, false);
}

// RunExternal checks the rules itself and returns false for a bench failure only in the sense of
// benchError; no plot is recorded here, so the timeline stays empty.
void ExternalRun(const std::string& program, ScenarioResult* result, bool directory) {
    ExternalPlan plan;
    plan.program = program;
    plan.directoryInPlace = directory;
    plan.show = false;
    std::string error;
    if (!RunExternal(plan, result->rules, &error)) {
        result->benchFailed = true;
        result->benchError = error;
    }
}

void OlderFile(const std::string& program, ProgramKind, ScenarioResult* result) {
    ExternalRun(program, result, false);
}

void CannotWrite(const std::string& program, ProgramKind, ScenarioResult* result) {
    ExternalRun(program, result, true);
}

// The kinds are separate bits, so this mask of 3 matches either plugin kind and not the external
// program's 4.
constexpr unsigned PLUGINS = CONSOLE_PLUGIN | GUI_PLUGIN;

// The order of the entries is the order in which ScenariosFor returns them, and so the order of
// the suite.
const Scenario SCENARIOS[] = {
    {"first-cycles", "poisoned block, host takes everything at once, two cycles", PLUGINS,
     FirstCycles},
    {"slow-host",
     "errors and captions taken 2.5 s late, past the caption switch, then the error slot never "
     "given back; stop while the plugin waits for it",
     PLUGINS, SlowHost},
    {"caption-slot", "captions never taken: stop while the plugin waits to switch them", PLUGINS,
     CaptionSlot},
    {"stop-write-early", "stop at step 5 of the write phase", PLUGINS, StopWriteEarly},
    {"stop-write-late", "stop at step 95 of the write phase", PLUGINS, StopWriteLate},
    {"stop-read", "stop in the middle of the read phase", PLUGINS, StopRead},
    {"stop-pause", "load level 50: stop 0.4 s into the pause", PLUGINS, StopPause},
    {"no-token", "no block name on the command line", PLUGINS, NoToken},
    {"two-tokens", "the name of a real block, and one more token", CONSOLE_PLUGIN, TwoTokens},
    {"refused-name", "a name the name test refuses, with a block of that name", PLUGINS,
     RefusedNameRun},
    {"missing-block", "a well-formed name with no block behind it", PLUGINS, MissingBlock},
    {"actions", "Action 1 and Action 2 pressed during a cycle and while the host holds an error",
     GUI_PLUGIN, Actions},
    {"exit-button", "Exit pressed during a write phase", GUI_PLUGIN, ExitButton},
    {"close-box", "the caption's close box during a write phase", GUI_PLUGIN, CloseBox},
    {"cannot-write", "a directory in the sub-script's place", EXTERNAL_PROGRAM, CannotWrite},
    {"older-file", "an older, longer sub-script in place; run from another directory",
     EXTERNAL_PROGRAM, OlderFile},
};

} // namespace

// The pointers refer to the static table, so they stay valid for the whole run of the bench and
// must not be deleted.
std::vector<const Scenario*> ScenariosFor(ProgramKind kind) {
    std::vector<const Scenario*> chosen;
    for (const Scenario& scenario : SCENARIOS) {
        // For a GUI plugin, 2, an entry with PLUGINS gives 3 & 2 and is taken, while two-tokens
        // gives 1 & 2, which is 0, and is left out.
        if (scenario.kinds & kind) {
            chosen.push_back(&scenario);
        }
    }
    return chosen;
}
