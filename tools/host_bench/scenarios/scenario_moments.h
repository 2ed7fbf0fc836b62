// scenario_moments.h: what the scenarios' plugin runs share: the plan of a run as the host starts
// a plugin of that kind, the run kept with its timeline, and the moments found from what any
// plugin shows: a phase from its state, a point in it from the time since that state began,
// measured against the plugin's own length of that phase in an earlier cycle.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runs/plugin_run.h"
#include "scenarios/scenarios.h"

// A poisoned block, the plugin started as a host starts its kind: a console plugin with the
// block's name as its whole command line, a GUI plugin with its own name and then the block's.
PluginPlan ScenarioPlan(const char* name, const std::string& program, ProgramKind kind,
                        int loadLevel = 100);

// The plan's run inside a scenario; its timeline goes into the result when it ends. `make` makes
// the plan, and makes it afresh for a run that has to begin again (its director's state new).
std::unique_ptr<SteppedRun> ScenarioRun(const std::function<PluginPlan()>& make,
                                        ScenarioResult* result);

// "the write phase (state 3)", and so on.
std::string PhaseName(std::int32_t state);

// True once the run is `fraction` of the way into a phase of `state`, timed by the last phase of
// that state that ended. Sets `why` when that cannot come: no such phase has ended within three
// cycles, or the plugin's is too short to be in for a while.
bool PhasePointDue(const RunContext& run, std::int32_t state, double fraction, std::string* why);

// Under the trace: true once a phase of `state` has ended whose waits tell where `fraction` of the
// way into the next lies, and the plugin is outside that state, so that the stop can be placed on
// the next one's waits. Sets `why` when that cannot come.
bool PhaseStepDue(const RunContext& run, std::int32_t state, double fraction, std::string* why);
// The wait of the phase at `fraction` of the way into it, by the waits of the one before.
int PhaseStep(const RunContext& run, std::int32_t state, double fraction);

// The scenarios' makers, each in the file of its kind.
std::unique_ptr<SteppedRun> FirstCycles(const std::string& program, ProgramKind kind,
                                        ScenarioResult* result);
std::unique_ptr<SteppedRun> SlowHost(const std::string& program, ProgramKind kind,
                                     ScenarioResult* result);
std::unique_ptr<SteppedRun> CaptionSlot(const std::string& program, ProgramKind kind,
                                        ScenarioResult* result);
std::unique_ptr<SteppedRun> StopWriteEarly(const std::string& program, ProgramKind kind,
                                           ScenarioResult* result);
std::unique_ptr<SteppedRun> StopWriteLate(const std::string& program, ProgramKind kind,
                                          ScenarioResult* result);
std::unique_ptr<SteppedRun> StopRead(const std::string& program, ProgramKind kind,
                                     ScenarioResult* result);
std::unique_ptr<SteppedRun> StopPause(const std::string& program, ProgramKind kind,
                                      ScenarioResult* result);
std::unique_ptr<SteppedRun> StopAtStart(const std::string& program, ProgramKind kind,
                                        ScenarioResult* result);
std::unique_ptr<SteppedRun> StopErrorWait(const std::string& program, ProgramKind kind,
                                          ScenarioResult* result);
std::unique_ptr<SteppedRun> StopCaptionWait(const std::string& program, ProgramKind kind,
                                            ScenarioResult* result);
std::unique_ptr<SteppedRun> OddHost(const std::string& program, ProgramKind kind,
                                    ScenarioResult* result);
std::unique_ptr<SteppedRun> LoadLevels(const std::string& program, ProgramKind kind,
                                       ScenarioResult* result);
std::unique_ptr<SteppedRun> LoadOutOfRange(const std::string& program, ProgramKind kind,
                                           ScenarioResult* result);
std::unique_ptr<SteppedRun> ErrorHold(const std::string& program, ProgramKind kind,
                                      ScenarioResult* result);
std::unique_ptr<SteppedRun> TwoTokens(const std::string& program, ProgramKind kind,
                                      ScenarioResult* result);
// The scenarios that press a GUI plugin's buttons, or may.
std::unique_ptr<SteppedRun> Actions(const ScenarioTarget& target, ScenarioResult* result);
std::unique_ptr<SteppedRun> ExitButton(const ScenarioTarget& target, ScenarioResult* result);
std::unique_ptr<SteppedRun> CloseBox(const ScenarioTarget& target, ScenarioResult* result);
std::unique_ptr<SteppedRun> CloseMessage(const ScenarioTarget& target, ScenarioResult* result);
std::unique_ptr<SteppedRun> NoToken(const ScenarioTarget& target, ScenarioResult* result);
std::unique_ptr<SteppedRun> RefusedName(const ScenarioTarget& target, ScenarioResult* result);
std::unique_ptr<SteppedRun> MissingBlock(const ScenarioTarget& target, ScenarioResult* result);
