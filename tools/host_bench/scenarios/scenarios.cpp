// scenarios.cpp: the conformance suite's scenarios, in the order the suite lists them.
#include "scenarios/scenarios.h"

#include "runs/external_run.h"
#include "scenarios/scenario_moments.h"

namespace {

std::unique_ptr<SteppedRun> ExternalScenario(const std::string& program, ScenarioResult* result,
                                             bool directory) {
    ExternalPlan plan;
    plan.program = program;
    plan.directoryInPlace = directory;
    plan.show = false;
    return std::make_unique<ExternalRun>(plan, result->rules);
}

std::unique_ptr<SteppedRun> OlderFile(const std::string& program, ProgramKind,
                                      ScenarioResult* result) {
    return ExternalScenario(program, result, false);
}

std::unique_ptr<SteppedRun> CannotWrite(const std::string& program, ProgramKind,
                                        ScenarioResult* result) {
    return ExternalScenario(program, result, true);
}

constexpr unsigned PLUGINS = CONSOLE_PLUGIN | GUI_PLUGIN;

const Scenario SCENARIOS[] = {
    {"first-cycles", "poisoned block, host takes everything at once, two cycles", PLUGINS,
     FirstCycles},
    {"slow-host",
     "errors and captions taken 2.5 s late, past cycle 10, then the error slot never given back; "
     "stop while the plugin waits for it",
     PLUGINS, SlowHost},
    {"caption-slot", "captions never taken: stop while the plugin waits to publish new ones",
     PLUGINS, CaptionSlot},
    {"stop-write-early", "stop 5 % into a write phase", PLUGINS, StopWriteEarly},
    {"stop-write-late", "stop 95 % into a write phase", PLUGINS, StopWriteLate},
    {"stop-read", "stop in the middle of a read phase", PLUGINS, StopRead},
    {"stop-pause", "load level 50: stop 40 % into a pause", PLUGINS, StopPause},
    {"odd-host", "load levels outside 0..100, running at 2 and -1", PLUGINS, OddHost},
    {"no-token", "no block name on the command line", PLUGINS, NoToken},
    {"two-tokens", "the name of a real block, and one more token", CONSOLE_PLUGIN, TwoTokens},
    {"refused-name", "a name the name test refuses, with a block of that name", PLUGINS,
     RefusedName},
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

std::vector<const Scenario*> ScenariosFor(ProgramKind kind) {
    std::vector<const Scenario*> chosen;
    for (const Scenario& scenario : SCENARIOS) {
        if (scenario.kinds & kind) {
            chosen.push_back(&scenario);
        }
    }
    return chosen;
}
