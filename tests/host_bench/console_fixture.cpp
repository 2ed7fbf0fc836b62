// console_fixture.cpp: console plugins of other designs than the samples', from the public header
// alone; DESIGN picks the design, FAULT (broken fixtures) adds one deliberate fault to it.
#include <cdx/plugin_interface.h>

#include <cstdint>
#include <cstdio>

#ifndef DESIGN
#error "build with DESIGN set to one of the designs below"
#endif
#ifndef FAULT
#define FAULT 0
#endif

// The designs; the numbers follow the list in CMakeLists.txt.
#define DESIGN_SAMPLE_TIMINGS 0     // 100 steps of 10 ms, captions switched once after cycle 10
#define DESIGN_NO_SECOND_CAPTIONS 1 // 60 steps of 15 ms, one caption set, second user field off
#define DESIGN_COUNTS_250 2         // 40 steps of 25 ms, every counter 250 a step
#define DESIGN_LEAVES_AT_ONCE 3     // 80 steps of 12 ms, leaves mid-phase as soon as it sees a stop
#define DESIGN_CAPTIONS_AFTER_3 4   // 50 steps of 20 ms, captions switched once after cycle 3
#define DESIGN_SLOWS_DOWN 5         // 20 steps of 10 ms in its first cycle, of 200 ms after it
#define DESIGN_ERRORS_EVERY_OTHER 6 // 40 steps of 10 ms, an error in every other cycle only
#define DESIGN_ERRORS_EVERY_SIXTH 7 // the same, an error in every sixth cycle
#define DESIGN_ERRORS_EVERY_SEVENTH 8 // the same, an error in every seventh cycle

// The faults, each on an otherwise sound plugin; the numbers follow the list in CMakeLists.txt.
#define FAULT_FLAG_BEFORE_VALUE 1      // user1ValueChanged raised 2 ms before user1Value is written
#define FAULT_FLAG_BEFORE_STATE_TEXT 2 // stateChanged raised 2 ms before stateText is written
#define FAULT_NAME_FROM_ARGV1 3        // the block name taken from argv[1]: never there
// Not a fault of the interface: its rest from the load level as it is, so that 101, a level the
// host never writes, is 49 days. The bench gives advice on it, and --strict fails it.
#define FAULT_PAUSE_UNCLAMPED 4
#define FAULT_RUNNING_IS_ONE 5 // takes a running other than 1 for the stop
// A flag raised in the statement just before the data it announces, the quickest form of the
// fault: FLAG_FIRST_CAPTIONS labelsChanged before the captions, FLAG_FIRST_ERROR errorPending
// before the error, FLAG_FIRST_STATE stateChanged before stateText, FLAG_FIRST_USER1 and
// FLAG_FIRST_USER2 the value flags before their values.
#define FAULT_FLAG_FIRST_CAPTIONS 6
#define FAULT_FLAG_FIRST_ERROR 7
#define FAULT_FLAG_FIRST_STATE 8
#define FAULT_FLAG_FIRST_USER1 9
#define FAULT_FLAG_FIRST_USER2 10
#define FAULT_LEVEL_READ_ONCE 11       // the load level read once at its start, for every rest
#define FAULT_PAUSE_GROWS 12           // its rest grows with the load level: level x 20 ms
#define FAULT_ERROR_WAIT_GIVES_UP 13   // waits 2 s for the error slot, then reports all the same
#define FAULT_CAPTION_WAIT_GIVES_UP 14 // waits 2 s for the caption slot, then publishes anyway
#define FAULT_RESERVED_ONE 15          // writes 1 into reserved at its start
#define FAULT_THREE_ERRORS_ONE_RISE 16 // three errors a cycle, announced by one rise
#define FAULT_WIDE_TEXT 19             // user2Value written ERROR_TEXT_WIDTH wide, past its end
#define FAULT_ERROR_RAISED_CLEARED 20  // errorRaised set back to 0 once the host took the error
// errorPending raised one statement before errorCount goes one up; the error's text, written
// before the flag, is the same in every cycle, so the count is all that comes late.
#define FAULT_FLAG_BEFORE_COUNT 21
#define FAULT_CAPTION_WAIT_IGNORES_STOP 22 // waits for the caption slot without looking at running
#define FAULT_CYCLE_BEFORE_FIRST_CHECK 23  // looks at running first at the end of its first cycle
#define FAULT_PAUSE_AFTER_STOP 24 // takes its whole rest, though it has just read running 0
#define FAULT_PAUSE_30_MS_LONG 25 // rests (100 - level) x 20 ms and 30 ms more
// Not a fault: it rests in the verify state (5), and shows the pause state (6) for an instant
// after its rest, as its next cycle begins. Built as a sound plugin.
#define FAULT_PAUSE_IN_VERIFY_STATE 26
// After the stop it keeps every core busy, a thread in a busy loop on each, and ends only 15 s
// later.
#define FAULT_BURNS_CORES_AFTER_STOP 27
#define FAULT_WRITES_RUNNING_ONE 28 // writes 1 into running, a field that is the host's
// Sound designs, each built as a sound plugin: it paces every wait of its own with a wait on an
// event that nothing sets, its time-out the pause; it rests in slices of 100 ms and looks at
// running between them; it writes both values at every step, then raises both of their flags; it
// leaves with exit code 1 when it finds a debugger on it.
#define FAULT_PACES_WITH_EVENT_WAITS 29
#define FAULT_RESTS_IN_SLICES 30
#define FAULT_FLAGS_AFTER_BOTH_VALUES 31
#define FAULT_LEAVES_UNDER_DEBUGGER 32
// After the stop it sleeps 15 s before it ends: late, as a slow machine could make a plugin.
#define FAULT_ENDS_15_S_AFTER_STOP 33
// Sound: it opens the block twice and raises its own flags through the second view, as a plugin
// whose parts each open the block may.
#define FAULT_FLAGS_THROUGH_SECOND_VIEW 34
// Sound: a thread of its own beside the test rests 100 ms, then computes for 3 s, and again, with
// no wait or store in between.
#define FAULT_COMPUTES_BESIDE 35

#if FAULT == FAULT_PACES_WITH_EVENT_WAITS || FAULT == FAULT_BURNS_CORES_AFTER_STOP ||              \
    FAULT == FAULT_LEAVES_UNDER_DEBUGGER || FAULT == FAULT_ENDS_15_S_AFTER_STOP ||                  \
    FAULT == FAULT_COMPUTES_BESIDE
#include <windows.h>
#endif

#if FAULT == FAULT_RUNNING_IS_ONE
// The mistake: running read as a flag that is 1 while the plugin is to go on.
#define BlockRunning(block) ((block)->running == 1)
#endif

namespace {

#if FAULT == FAULT_FLAGS_THROUGH_SECOND_VIEW
// The same block in a view of its own: a flag is raised at its place there.
PluginInterfaceBlock* first = nullptr;
PluginInterfaceBlock* second = nullptr;

void RaiseInSecondView(std::uint8_t* flag) {
    RaiseBlockFlag(reinterpret_cast<std::uint8_t*>(second) +
                   (flag - reinterpret_cast<std::uint8_t*>(first)));
}
#define RaiseBlockFlag RaiseInSecondView
#endif

#if FAULT == FAULT_PACES_WITH_EVENT_WAITS
// A pause as a wait on an event that is never set, the time-out its length.
void EventPause(std::uint32_t milliseconds) {
    static const HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, milliseconds);
}
#define PluginPause EventPause

// The two slot waits, each a look at its flag between pauses of its own.
void EventWaitErrorSlot(PluginInterfaceBlock* block) {
    while (BlockRunning(block) && *static_cast<volatile std::uint8_t*>(&block->errorPending) != 0) {
        PluginPause(ERROR_SLOT_POLL_MS);
    }
}
#define WaitErrorSlot EventWaitErrorSlot
#endif

struct Design {
    const char* testName;
    int steps;
    std::uint32_t stepMs;
    std::int64_t countStep;
    std::int32_t switchAfterCycle; // 0: one caption set for the whole run
    bool leavesAtOnce;
    bool user2InUse;
    std::uint32_t laterStepMs = 0; // the step from the second cycle on; 0: the same
    std::int64_t errorEvery = 1;   // an error in every cycle, or in every other one
};

#if DESIGN == DESIGN_SAMPLE_TIMINGS
constexpr Design PLAN = {"Memory sweep", 100, 10, 1, 10, false, true};
#elif DESIGN == DESIGN_NO_SECOND_CAPTIONS
constexpr Design PLAN = {"Memory sweep, lower", 60, 15, 1, 0, false, false};
#elif DESIGN == DESIGN_COUNTS_250
constexpr Design PLAN = {"Memory sweep, wide", 40, 25, 250, 0, false, true};
#elif DESIGN == DESIGN_LEAVES_AT_ONCE
constexpr Design PLAN = {"Memory sweep, short", 80, 12, 1, 0, true, true};
#elif DESIGN == DESIGN_CAPTIONS_AFTER_3
constexpr Design PLAN = {"Memory sweep, split", 50, 20, 1, 3, false, true};
#elif DESIGN == DESIGN_SLOWS_DOWN
constexpr Design PLAN = {"Memory soak", 20, 10, 1, 0, true, true, 200};
#elif DESIGN == DESIGN_ERRORS_EVERY_OTHER
constexpr Design PLAN = {"Memory sweep, sparse", 40, 10, 1, 0, false, true, 0, 2};
#elif DESIGN == DESIGN_ERRORS_EVERY_SIXTH
constexpr Design PLAN = {"Memory sweep, rare", 40, 10, 1, 0, false, true, 0, 6};
#elif DESIGN == DESIGN_ERRORS_EVERY_SEVENTH
constexpr Design PLAN = {"Memory sweep, rarer", 40, 10, 1, 0, false, true, 0, 7};
#else
#error "unknown DESIGN"
#endif

// How often a plugin that leaves at once looks at `running` during its rest.
constexpr std::uint32_t REST_SLICE_MS = 20;

const CaptionSet FIRST_CAPTIONS = {
    PLAN.testName,
    "Starting up",
    "Blocks filled:",
    "Blocks read:",
    "Compares:",
    "Fill address:",
    PLAN.user2InUse ? "Read address:" : "",
    1,
    PLAN.user2InUse ? 1 : 0,
};

const CaptionSet SECOND_CAPTIONS = {
    "Upper half sweep",
    "Upper half next",
    "Upper filled:",
    "Upper read:",
    "Upper compares:",
    "Upper fill at:",
    "Upper read at:",
    -1,
    -1,
};

// The rest after a cycle: (100 - level) x 20 ms, a level outside 0..100 taken as the nearer end,
// so that no value the host leaves there makes the rest negative or longer than 2 s.
std::uint32_t RestMs(std::int32_t loadLevel) {
#if FAULT == FAULT_PAUSE_UNCLAMPED
    // The level used as it comes, in unsigned arithmetic, so 101 wraps round.
    return (100u - static_cast<std::uint32_t>(loadLevel)) * 20u;
#elif FAULT == FAULT_PAUSE_GROWS
    // The mistake: the level taken for the share of the time to rest.
    const std::int32_t level = loadLevel < 0 ? 0 : (loadLevel > 100 ? 100 : loadLevel);
    return static_cast<std::uint32_t>(level) * 20u;
#elif FAULT == FAULT_PAUSE_30_MS_LONG
    // The mistake: 30 ms more, for the time its steps took, as it reckons.
    const std::int32_t level = loadLevel < 0 ? 0 : (loadLevel > 100 ? 100 : loadLevel);
    return static_cast<std::uint32_t>(100 - level) * 20u + 30u;
#else
    const std::int32_t level = loadLevel < 0 ? 0 : (loadLevel > 100 ? 100 : loadLevel);
    return static_cast<std::uint32_t>(100 - level) * 20u;
#endif
}

std::int32_t LoadLevel(const PluginInterfaceBlock* block) {
#if FAULT == FAULT_LEVEL_READ_ONCE
    // The mistake: the level read at the first rest and kept, whatever the host writes later.
    static const std::int32_t once = *static_cast<const volatile std::int32_t*>(&block->loadLevel);
    return once;
#else
    return BlockLoadLevel(block);
#endif
}

#if FAULT == FAULT_ERROR_WAIT_GIVES_UP
// The mistake: a wait for the error slot that gives up after two seconds.
void GivingUpWaitErrorSlot(PluginInterfaceBlock* block) {
    for (std::uint32_t waited = 0;
         BlockRunning(block) && *static_cast<volatile std::uint8_t*>(&block->errorPending) != 0;
         waited += ERROR_SLOT_POLL_MS) {
        if (waited >= 2000) {
            return;
        }
        PluginPause(ERROR_SLOT_POLL_MS);
    }
}
#define WaitErrorSlot GivingUpWaitErrorSlot
#endif

#if FAULT == FAULT_CAPTION_WAIT_GIVES_UP || FAULT == FAULT_FLAG_FIRST_CAPTIONS ||                  \
    FAULT == FAULT_CAPTION_WAIT_IGNORES_STOP || FAULT == FAULT_PACES_WITH_EVENT_WAITS
// What a caption set writes, without its flag.
void WriteCaptions(PluginInterfaceBlock* block, const CaptionSet* captions) {
    CopyBlockText(block->testName, captions->testName, TEXT_WIDTH);
    CopyBlockText(block->stateText, captions->stateText, TEXT_WIDTH);
    CopyBlockText(block->writeLabel, captions->writeLabel, TEXT_WIDTH);
    CopyBlockText(block->readLabel, captions->readLabel, TEXT_WIDTH);
    CopyBlockText(block->verifyLabel, captions->verifyLabel, TEXT_WIDTH);
    CopyBlockText(block->user1Label, captions->user1Label, TEXT_WIDTH);
    CopyBlockText(block->user2Label, captions->user2Label, TEXT_WIDTH);
    if (captions->user1Active >= 0) {
        block->user1Active = static_cast<std::uint8_t>(captions->user1Active);
    }
    if (captions->user2Active >= 0) {
        block->user2Active = static_cast<std::uint8_t>(captions->user2Active);
    }
}
#endif

#if FAULT == FAULT_CAPTION_WAIT_GIVES_UP
// The mistake: a wait for the caption slot that gives up after two seconds and publishes anyway.
bool PublishGivingUp(PluginInterfaceBlock* block, const CaptionSet* captions) {
    for (std::uint32_t waited = 0; waited < 2000 && BlockRunning(block) &&
                                   *static_cast<volatile std::uint8_t*>(&block->labelsChanged) != 0;
         waited += 500) {
        PluginPause(500);
    }
    if (!BlockRunning(block)) {
        return false;
    }
    WriteCaptions(block, captions);
    RaiseBlockFlag(&block->labelsChanged);
    return true;
}
#define PublishCaptions PublishGivingUp
#endif

#if FAULT == FAULT_FLAG_FIRST_CAPTIONS
// The mistake: labelsChanged raised, then the captions written.
bool PublishFlagFirst(PluginInterfaceBlock* block, const CaptionSet* captions) {
    while (*static_cast<volatile std::uint8_t*>(&block->labelsChanged) != 0) {
        if (!BlockRunning(block)) {
            return false;
        }
        PluginPause(CAPTION_SLOT_POLL_MS);
    }
    RaiseBlockFlag(&block->labelsChanged);
    WriteCaptions(block, captions);
    return true;
}
#define PublishCaptions PublishFlagFirst
#endif

#if FAULT == FAULT_CAPTION_WAIT_IGNORES_STOP
// The mistake: a wait for the caption slot that looks at labelsChanged alone, so that a stop
// while the host holds it is never seen.
bool PublishWhenFree(PluginInterfaceBlock* block, const CaptionSet* captions) {
    while (*static_cast<volatile std::uint8_t*>(&block->labelsChanged) != 0) {
        PluginPause(CAPTION_SLOT_POLL_MS);
    }
    WriteCaptions(block, captions);
    RaiseBlockFlag(&block->labelsChanged);
    return true;
}
#define PublishCaptions PublishWhenFree
#endif

#if FAULT == FAULT_PACES_WITH_EVENT_WAITS
bool EventPublishCaptions(PluginInterfaceBlock* block, const CaptionSet* captions) {
    while (*static_cast<volatile std::uint8_t*>(&block->labelsChanged) != 0) {
        if (!BlockRunning(block)) {
            return false;
        }
        PluginPause(CAPTION_SLOT_POLL_MS);
    }
    WriteCaptions(block, captions);
    RaiseBlockFlag(&block->labelsChanged);
    return true;
}
#define PublishCaptions EventPublishCaptions
#endif

// Everything the start owns is written before labelsChanged, which PublishCaptions raises last.
bool PublishInitialState(PluginInterfaceBlock* block) {
    block->interfaceVersion = PLUGIN_INTERFACE_VERSION;
    block->cycleCount = 0;
    block->state = STATE_STARTING;
    block->errorCount = 0;
    block->errorRaised = 0;
    block->writeCount = 0;
    block->readCount = 0;
    block->verifyCount = 0;
#if FAULT == FAULT_RESERVED_ONE
    block->reserved = 1;
#else
    block->reserved = 0;
#endif
    block->stateChanged = 0;
    CopyBlockText(block->errorText, "", ERROR_TEXT_WIDTH);
    CopyBlockText(block->user1Value, "none yet", TEXT_WIDTH);
    RaiseBlockFlag(&block->user1ValueChanged);
    CopyBlockText(block->user2Value, PLAN.user2InUse ? "none yet" : "", TEXT_WIDTH);
    RaiseBlockFlag(&block->user2ValueChanged);
    return PublishCaptions(block, &FIRST_CAPTIONS);
}

void EnterPhase(PluginInterfaceBlock* block, std::int32_t state, const char* text) {
    block->state = state;
#if FAULT == FAULT_FLAG_BEFORE_STATE_TEXT
    RaiseBlockFlag(&block->stateChanged);
    PluginPause(2);
    CopyBlockText(block->stateText, text, TEXT_WIDTH);
#elif FAULT == FAULT_FLAG_FIRST_STATE
    RaiseBlockFlag(&block->stateChanged);
    CopyBlockText(block->stateText, text, TEXT_WIDTH);
#else
    // The text first: the flag tells the host that it is there.
    CopyBlockText(block->stateText, text, TEXT_WIDTH);
    RaiseBlockFlag(&block->stateChanged);
#endif
}

[[maybe_unused]] void ShowAddress(PluginInterfaceBlock* block, char* value, std::uint8_t* changed,
                                  std::int64_t count) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%06lX",
                  static_cast<unsigned long>((count * 64) & 0xFFFFFF));
#if FAULT == FAULT_FLAG_BEFORE_VALUE
    if (changed == &block->user1ValueChanged) {
        RaiseBlockFlag(changed);
        PluginPause(2);
        CopyBlockText(value, text, TEXT_WIDTH);
        return;
    }
#elif FAULT == FAULT_FLAG_FIRST_USER1 || FAULT == FAULT_FLAG_FIRST_USER2
    if (changed ==
        (FAULT == FAULT_FLAG_FIRST_USER1 ? &block->user1ValueChanged : &block->user2ValueChanged)) {
        RaiseBlockFlag(changed);
        CopyBlockText(value, text, TEXT_WIDTH);
        return;
    }
#elif FAULT == FAULT_WIDE_TEXT
    // The mistake: the error text's width for a field of TEXT_WIDTH.
    if (changed == &block->user2ValueChanged) {
        CopyBlockText(value, text, ERROR_TEXT_WIDTH);
        RaiseBlockFlag(changed);
        return;
    }
#else
    (void)block;
#endif
    CopyBlockText(value, text, TEXT_WIDTH);
    RaiseBlockFlag(changed);
}

// One phase of steps, each advancing the counter and showing the address it reached (no value
// when `value` is null). False when a design that leaves at once finds the stop.
bool RunPhase(PluginInterfaceBlock* block, std::int64_t* counter, char* value,
              std::uint8_t* changed) {
    for (int step = 0; step < PLAN.steps; ++step) {
        if (PLAN.leavesAtOnce && !BlockRunning(block)) {
            return false;
        }
        PluginPause(PLAN.laterStepMs != 0 && block->cycleCount > 0 ? PLAN.laterStepMs
                                                                   : PLAN.stepMs);
        *counter += PLAN.countStep;
#if FAULT == FAULT_FLAGS_AFTER_BOTH_VALUES
        // Both values at every step, the write address and the read address, then both flags.
        (void)value;
        (void)changed;
        char text[32];
        std::snprintf(text, sizeof text, "0x%06lX",
                      static_cast<unsigned long>((block->writeCount * 64) & 0xFFFFFF));
        CopyBlockText(block->user1Value, text, TEXT_WIDTH);
        std::snprintf(text, sizeof text, "0x%06lX",
                      static_cast<unsigned long>((block->readCount * 64) & 0xFFFFFF));
        CopyBlockText(block->user2Value, text, TEXT_WIDTH);
        RaiseBlockFlag(&block->user1ValueChanged);
        RaiseBlockFlag(&block->user2ValueChanged);
#else
        if (value != nullptr) {
            ShowAddress(block, value, changed, *counter);
        }
#endif
    }
    return true;
}

// The cycle's error, once the host has taken the one before. False when a design that leaves at
// once finds the stop while it waits; the others publish it all the same, as ReportError does.
bool ReportMismatch(PluginInterfaceBlock* block, bool secondSet) {
    char text[64];
    std::snprintf(text, sizeof text, "%s mismatch in cycle %ld", secondSet ? "Upper" : "Lower",
                  static_cast<long>(block->cycleCount) + 1);
#if FAULT == FAULT_FLAG_FIRST_ERROR
    WaitErrorSlot(block);
    RaiseBlockFlag(&block->errorPending);
    WriteErrorReport(block, text);
    return true;
#elif FAULT == FAULT_ERROR_WAIT_GIVES_UP
    WaitErrorSlot(block);
    WriteErrorReport(block, text);
    RaiseBlockFlag(&block->errorPending);
    return true;
#elif FAULT == FAULT_THREE_ERRORS_ONE_RISE
    WaitErrorSlot(block);
    for (int i = 0; i < 3; ++i) {
        WriteErrorReport(block, text);
    }
    RaiseBlockFlag(&block->errorPending);
    return true;
#elif FAULT == FAULT_FLAG_BEFORE_COUNT
    // The mistake: the count taken for a tally of the errors raised, advanced once the flag is up.
    (void)secondSet;
    WaitErrorSlot(block);
    block->errorRaised = 1;
    CopyBlockText(block->errorText, "Compare mismatch", ERROR_TEXT_WIDTH);
    RaiseBlockFlag(&block->errorPending);
    block->errorCount += 1;
    return true;
#elif FAULT == FAULT_PACES_WITH_EVENT_WAITS
    // Its own wait for the slot, paced as all its waits are.
    WaitErrorSlot(block);
    WriteErrorReport(block, text);
    RaiseBlockFlag(&block->errorPending);
    return true;
#endif
    if (!PLAN.leavesAtOnce) {
        ReportError(block, text);
        return true;
    }
    WaitErrorSlot(block);
    if (!BlockRunning(block)) {
        return false;
    }
    WriteErrorReport(block, text);
    RaiseBlockFlag(&block->errorPending);
    return true;
}

#if FAULT == FAULT_RESTS_IN_SLICES
// How long each slice of its rest lasts.
constexpr std::uint32_t REST_LOOK_MS = 100;
#endif

// False when a design that leaves at once finds the stop during the rest.
bool Rest(PluginInterfaceBlock* block) {
#if FAULT == FAULT_PAUSE_AFTER_STOP
    // The mistake: running read, and the rest taken whatever it said.
    const bool running = BlockRunning(block);
    PluginPause(RestMs(LoadLevel(block)));
    return running || !PLAN.leavesAtOnce;
#endif
    if (!BlockRunning(block)) {
        return !PLAN.leavesAtOnce;
    }
    const std::uint32_t total = RestMs(LoadLevel(block));
#if FAULT == FAULT_RESTS_IN_SLICES
    // Slices that add up to the rest, running looked at between them: a stop ends the rest.
    for (std::uint32_t done = 0; done < total; done += REST_LOOK_MS) {
        if (done > 0 && !BlockRunning(block)) {
            return true;
        }
        PluginPause(total - done < REST_LOOK_MS ? total - done : REST_LOOK_MS);
    }
    return true;
#endif
    if (!PLAN.leavesAtOnce) {
        PluginPause(total);
        return true;
    }
    for (std::uint32_t done = 0; done < total; done += REST_SLICE_MS) {
        PluginPause(total - done < REST_SLICE_MS ? total - done : REST_SLICE_MS);
        if (!BlockRunning(block)) {
            return false;
        }
    }
    return true;
}

#if FAULT == FAULT_LEAVES_UNDER_DEBUGGER
// A plugin that will not be looked at: found debugged, it leaves with exit code 1.
void LeaveIfDebugged() {
    if (IsDebuggerPresent()) {
        ExitProcess(1);
    }
}
#else
void LeaveIfDebugged() {}
#endif

void RunCycles(PluginInterfaceBlock* block) {
    bool secondSet = false;
#if FAULT == FAULT_CYCLE_BEFORE_FIRST_CHECK
    // The mistake: running looked at after each cycle, the first one's included, never before it.
    do {
#else
    while (BlockRunning(block)) {
#endif
        LeaveIfDebugged();
        EnterPhase(block, STATE_WRITING, secondSet ? "Filling upper" : "Filling");
        if (!RunPhase(block, &block->writeCount, block->user1Value, &block->user1ValueChanged)) {
            return;
        }
        EnterPhase(block, STATE_READING, secondSet ? "Reading upper" : "Reading back");
#if FAULT == FAULT_ERROR_RAISED_CLEARED
        // The mistake: errorRaised taken for a mark of the error not yet taken, cleared once the
        // host has taken it.
        if (*static_cast<volatile std::uint8_t*>(&block->errorPending) == 0) {
            block->errorRaised = 0;
        }
#endif
        if (!RunPhase(block, &block->readCount, PLAN.user2InUse ? block->user2Value : nullptr,
                      &block->user2ValueChanged)) {
            return;
        }
        block->verifyCount += PLAN.countStep;
        EnterPhase(block, STATE_VERIFYING, "Comparing");
        if (block->cycleCount % PLAN.errorEvery == 0 && !ReportMismatch(block, secondSet)) {
            return;
        }
        block->cycleCount += 1;
#if FAULT == FAULT_PAUSE_IN_VERIFY_STATE
        // The rest in the verify state; the pause state shown once it is over.
        if (!Rest(block)) {
            return;
        }
        EnterPhase(block, STATE_SLEEPING, "Rested");
#else
        EnterPhase(block, STATE_SLEEPING, "Resting");
        if (!Rest(block)) {
            return;
        }
#endif
        if (!secondSet && PLAN.switchAfterCycle != 0 &&
            block->cycleCount == PLAN.switchAfterCycle) {
            secondSet = true;
            if (!PublishCaptions(block, &SECOND_CAPTIONS)) {
                return;
            }
        }
#if FAULT == FAULT_CYCLE_BEFORE_FIRST_CHECK
    } while (BlockRunning(block));
#else
    }
#endif
}

#if FAULT == FAULT_BURNS_CORES_AFTER_STOP || FAULT == FAULT_ENDS_15_S_AFTER_STOP
constexpr DWORD LATE_END_MS = 15000;
#endif

#if FAULT == FAULT_COMPUTES_BESIDE
// Rests, then computes for 3 s (a checksum of nothing much), for as long as the process lasts.
DWORD WINAPI Compute(void*) {
    volatile std::uint32_t sum = 0;
    for (;;) {
        Sleep(100);
        const DWORD from = GetTickCount();
        while (GetTickCount() - from < 3000) {
            sum = sum * 31 + 7;
        }
    }
}
#endif

#if FAULT == FAULT_BURNS_CORES_AFTER_STOP
DWORD WINAPI Burn(void* go) {
    WaitForSingleObject(go, INFINITE);
    volatile std::uint32_t spin = 0;
    for (;;) {
        spin = spin + 1;
    }
}

// A thread in a busy loop for every core. They are all made before any of them begins, so that
// the plugin's own thread goes on to its next wait at once, in a process that is not yet busy.
void BurnEveryCore() {
    const HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    for (DWORD core = 0; core < system.dwNumberOfProcessors; ++core) {
        CreateThread(nullptr, 0, Burn, go, 0, nullptr);
    }
    SetEvent(go);
}
#endif

} // namespace

int main(int argc, char** argv) {
    InterfaceBlockHandle handle;
#if FAULT == FAULT_NAME_FROM_ARGV1
    // The mistake: the host's name is the whole command line, so it is argv[0], not argv[1].
    if (argc != 2 || !OpenInterfaceBlock(argv[1], &handle)) {
        return 1;
    }
#else
    // The host passes the block name as the whole command line: argc 1, argv[0] the name.
    if (argc != 1 || !OpenInterfaceBlock(argv[0], &handle)) {
        return 1;
    }
#endif
    LeaveIfDebugged();
    PluginInterfaceBlock* block = handle.block;
#if FAULT == FAULT_FLAGS_THROUGH_SECOND_VIEW
    InterfaceBlockHandle again;
    if (!OpenInterfaceBlock(argv[0], &again)) {
        return 1;
    }
    first = block;
    second = again.block;
#endif
#if FAULT == FAULT_COMPUTES_BESIDE
    CreateThread(nullptr, 0, Compute, nullptr, 0, nullptr);
#endif
    if (PublishInitialState(block)) {
#if FAULT == FAULT_WRITES_RUNNING_ONE
        // The mistake: running made 1, the value it takes for "go on", where the host left another.
        if (BlockRunning(block)) {
            *static_cast<volatile std::int32_t*>(&block->running) = 1;
        }
#endif
        RunCycles(block);
    }
    block->state = STATE_STOPPED;
#if FAULT == FAULT_BURNS_CORES_AFTER_STOP
    BurnEveryCore();
#endif
#if FAULT == FAULT_BURNS_CORES_AFTER_STOP || FAULT == FAULT_ENDS_15_S_AFTER_STOP
    Sleep(LATE_END_MS);
#endif
#if FAULT == FAULT_FLAGS_THROUGH_SECOND_VIEW
    CloseInterfaceBlock(&again);
#endif
    CloseInterfaceBlock(&handle);
    return 0;
}
