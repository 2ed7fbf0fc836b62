// scenarios.cpp: the conformance suite's scenarios, in the order the suite lists them.
#include "scenarios/scenarios.h"

#include "runs/external_run.h"
#include "scenarios/scenario_moments.h"

namespace {

// The makers for external programs differ only in the last two arguments: whether a directory
// takes the sub-script's place, and which folder the program runs from. Neither the program's kind
// nor its buttons are needed here.
std::unique_ptr<SteppedRun> ExternalScenario(const std::string& program, ScenarioResult* result,
                                             bool directory,
                                             ExternalFolder folder = ExternalFolder::Own) {
    ExternalPlan plan;
    plan.program = program;
    plan.directoryInPlace = directory;
    plan.folder = folder;
    plan.show = false;
    // The run is given the address of the result's own text, where a plugin run has its output
    // copied over at its end. The result must therefore stay in place for as long as the run
    // lives.
    plan.output = &result->output;
    return std::make_unique<ExternalRun>(plan, result->rules);
}

// No directory in the way and the default folder, ExternalFolder::Own: the plan the other three
// external scenarios each change in one respect.
std::unique_ptr<SteppedRun> OlderFile(const ScenarioTarget& target, ScenarioResult* result) {
    return ExternalScenario(target.program, result, false);
}

// The directory has the name the program wants for its sub-script, so the file cannot be written
// there.
std::unique_ptr<SteppedRun> CannotWrite(const ScenarioTarget& target, ScenarioResult* result) {
    return ExternalScenario(target.program, result, true);
}

std::unique_ptr<SteppedRun> DeepFolder(const ScenarioTarget& target, ScenarioResult* result) {
    return ExternalScenario(target.program, result, false, ExternalFolder::Deep);
}

std::unique_ptr<SteppedRun> SpacedFolder(const ScenarioTarget& target, ScenarioResult* result) {
    return ExternalScenario(target.program, result, false, ExternalFolder::Spaced);
}

// A scenario that needs only the program and its kind.
template <std::unique_ptr<SteppedRun> (*Make)(const std::string&, ProgramKind, ScenarioResult*)>
std::unique_ptr<SteppedRun> Plain(const ScenarioTarget& target, ScenarioResult* result) {
    // Make is a template argument and not a captured value, so each Plain<...> is an ordinary
    // function whose address fits Scenario::make. The target's buttons are dropped, so a scenario
    // that presses them has to take the whole target and stand in the table without Plain.
    return Make(target.program, target.kind, result);
}

// The kinds are single bits, so a set of them is their OR: 1 | 2 gives 3, which matches either
// kind of plugin and not EXTERNAL_PROGRAM, 4.
constexpr unsigned PLUGINS = CONSOLE_PLUGIN | GUI_PLUGIN;

// The order of the rows is the order ScenariosFor returns, so moving a row changes the order of
// the suite. A new row needs the kinds it applies to and a maker that takes a ScenarioTarget,
// either directly or through Plain.
const Scenario SCENARIOS[] = {
    {"first-cycles", "poisoned block, host takes everything at once, two cycles", PLUGINS,
     Plain<FirstCycles>},
    {"slow-host",
     "errors and captions taken 2.5 s late, past cycle 10, then the error slot never given back; "
     "stop while the plugin waits for it",
     PLUGINS, Plain<SlowHost>},
    {"caption-slot",
     "captions held: once the plugin has waited 8 s to publish new ones, taken; the new set must "
     "come then, and not before",
     PLUGINS, Plain<CaptionSlot>},
    {"error-hold",
     "an error held while the plugin waits for the slot, 8 s past its own time for the next, then "
     "taken: no new error while it is held, and the next once it is taken",
     PLUGINS, Plain<ErrorHold>},
    {"stop-at-start",
     "the stop written at the store that ends the initial state: the plugin leaves at once",
     PLUGINS, Plain<StopAtStart>},
    {"stop-error-wait", "an error held, the stop written as the plugin waits for the slot", PLUGINS,
     Plain<StopErrorWait>},
    {"stop-caption-wait", "captions held, the stop written as the plugin waits to publish new ones",
     PLUGINS, Plain<StopCaptionWait>},
    {"stop-write-early", "stop 5 % into a write phase", PLUGINS, Plain<StopWriteEarly>},
    {"stop-write-late", "stop 95 % into a write phase", PLUGINS, Plain<StopWriteLate>},
    {"stop-read", "load level 50: stop in the middle of a read phase", PLUGINS, Plain<StopRead>},
    {"stop-pause", "load level 50: the stop written as the plugin pauses", PLUGINS,
     Plain<StopPause>},
    {"odd-host", "running at 2 and -1, load levels 0, 100, 60 and 100, in the write phases",
     PLUGINS, Plain<OddHost>},
    {"load-levels",
     "load levels 0, 60 and 100 written in the write phases: each pause follows its own", PLUGINS,
     Plain<LoadLevels>},
    {"load-out-of-range", "load levels outside 0..100, which the host never writes: advice only",
     PLUGINS, Plain<LoadOutOfRange>},
    {"no-token", "no block name on the command line", PLUGINS, NoToken},
    {"two-tokens", "the name of a real block, and one more token", CONSOLE_PLUGIN,
     Plain<TwoTokens>},
    {"refused-name", "a name the name test refuses, with a block of that name", PLUGINS,
     RefusedName},
    {"missing-block", "a well-formed name with no block behind it", PLUGINS, MissingBlock},
    {"actions",
     "each action button pressed alone during the cycles, then all of them while the host holds "
     "an error",
     GUI_PLUGIN, Actions},
    {"exit-button", "Exit pressed during a write phase", GUI_PLUGIN, ExitButton},
    {"close-box", "the caption's close box during a write phase", GUI_PLUGIN, CloseBox},
    {"close-message", "WM_CLOSE sent to the window during a write phase, as the system closes it",
     GUI_PLUGIN, CloseMessage},
    {"cannot-write", "a directory in the sub-script's place", EXTERNAL_PROGRAM, CannotWrite},
    {"older-file", "an older, longer sub-script in place; run from another directory",
     EXTERNAL_PROGRAM, OlderFile},
    {"deep-folder",
     "a copy run from a folder whose path is longer than 260 characters, the sub-script's within "
     "the writer's 400",
     EXTERNAL_PROGRAM, DeepFolder},
    {"folder-with-spaces", "a copy run from a folder whose names hold spaces", EXTERNAL_PROGRAM,
     SpacedFolder},
};

} // namespace

// The pointers lead into the static table: the caller does not own them, and they stay valid until
// the program ends.
std::vector<const Scenario*> ScenariosFor(ProgramKind kind) {
    std::vector<const Scenario*> chosen;
    // Taken by reference, because the address kept below must be that of the table's row and not
    // of a copy that ends with the loop's turn.
    for (const Scenario& scenario : SCENARIOS) {
        // Any shared bit chooses the row. For GUI_PLUGIN, 2, a row for PLUGINS gives 3 & 2 = 2 and
        // is taken, while the CONSOLE_PLUGIN row gives 1 & 2 = 0 and is passed over.
        if (scenario.kinds & kind) {
            chosen.push_back(&scenario);
        }
    }
    return chosen;
}
