// test_cycle.cpp: the write, read, verify, error and pause phases and the one caption switch.
#include "test_cycle.h"

#include "shared_access.h"

namespace {

constexpr char STARTING_TEXT[] = "Starting";
constexpr char WRITE_TEXT[] = "Plug-in write";
constexpr char READ_TEXT[] = "Plug-in read";
constexpr char SLEEP_TEXT[] = "Plug-in sleep";

// Reads the host's word afresh at each call, so a stop written between two calls is seen by the
// second.
bool IsRunning(PluginInterfaceBlock* block) {
    return LoadShared(block->running) != 0;
}

// Runs before the first look at `running`, so the block is filled in even when the host has
// already stopped the plugin.
void PublishInitialState(PluginInterfaceBlock* block, const CycleTextSet& texts) {
    StoreShared(block->interfaceVersion, PLUGIN_INTERFACE_VERSION);
    StoreShared(block->cycleCount, 0);
    StoreShared(block->state, STATE_STARTING);
    StoreShared(block->errorCount, 0);
    StoreShared(block->errorRaised, 0);
    StoreShared(block->writeCount, std::int64_t{0});
    StoreShared(block->readCount, std::int64_t{0});
    StoreShared(block->verifyCount, std::int64_t{0});

    CopyBlockText(block->user1Value, texts.initialUser1Value, TEXT_WIDTH);
    StoreShared(block->user1Active, std::uint8_t{1});
    RaiseFlag(block->user1ValueChanged);

    CopyBlockText(block->user2Value, texts.initialUser2Value, TEXT_WIDTH);
    StoreShared(block->user2Active, std::uint8_t{1});
    RaiseFlag(block->user2ValueChanged);
    StoreShared(block->reserved, std::uint8_t{0});

    // Cleared so that the first ReportError finds the slot free; a leftover 1 would hold it in
    // WaitErrorSlot until the host cleared it or stopped the plugin.
    StoreShared(block->errorPending, std::uint8_t{0});
    StoreShared(block->stateChanged, std::uint8_t{0});

    CopyBlockText(block->testName, texts.firstTestName, TEXT_WIDTH);
    CopyBlockText(block->stateText, STARTING_TEXT, TEXT_WIDTH);
    CopyBlockText(block->errorText, "", ERROR_TEXT_WIDTH);

    CopyBlockText(block->writeLabel, texts.firstWriteLabel, TEXT_WIDTH);
    CopyBlockText(block->readLabel, texts.firstReadLabel, TEXT_WIDTH);
    CopyBlockText(block->verifyLabel, texts.firstVerifyLabel, TEXT_WIDTH);
    CopyBlockText(block->user1Label, texts.firstUser1Label, TEXT_WIDTH);
    CopyBlockText(block->user2Label, texts.firstUser2Label, TEXT_WIDTH);

    // Everything above is announced by this flag, so it goes last.
    RaiseFlag(block->labelsChanged);
}

// The flag goes up after the code and the text, so a host that sees it raised finds both already
// in place.
void EnterPhase(PluginInterfaceBlock* block, std::int32_t state, const char* text) {
    StoreShared(block->state, state);
    CopyBlockText(block->stateText, text, TEXT_WIDTH);
    RaiseFlag(block->stateChanged);
}

// One write or read phase: each step advances the counter and shows it in the user field.
void RunCounterPhase(std::int64_t& counter, char* value, std::uint8_t& valueChanged,
                     const char* format) {
    // The pauses alone make a phase last about 100 * 10 ms, one second. No step waits for the host
    // to clear the flag, so a slower reader sees just the newest value.
    for (int step = 0; step < ITERATIONS_PER_PHASE; ++step) {
        PlatformPause(STEP_PAUSE_MS);
        const std::int64_t count = AdvanceCounter(counter);
        // Formatted in full first; only the field's width reaches the block.
        char text[128];
        // The counter has 64 bits but the text shows its low 32 as a signed number: 2147483648
        // would be printed as -2147483648, while the counter in the block stays right.
        PlatformFormatCount(text, sizeof text, format, static_cast<std::int32_t>(count));
        CopyBlockText(value, text, TEXT_WIDTH);
        RaiseFlag(valueChanged);
    }
}

// Publishes the second caption set once the host has taken the first. False when the host stops
// the plugin while it waits.
bool SwitchCaptions(PluginInterfaceBlock* block, const CycleTextSet& texts) {
    // The last two entries are the active switches: PublishCaptions passes over the -1 and stores
    // the 0, which turns one user field off.
    const CaptionSet second = {texts.secondTestName,
                               texts.secondStateText,
                               texts.secondWriteLabel,
                               texts.secondReadLabel,
                               texts.secondVerifyLabel,
                               texts.secondUser1Label,
                               texts.secondUser2Label,
                               -1,
                               0};
    return PublishCaptions(block, &second);
}

} // namespace

// Clamping first keeps the difference within 0 to 100, so the unsigned cast never sees a negative
// number. Level 30 gives (100 - 30) * 20 = 1400 ms, level -5 gives 2000 and level 250 gives 0.
std::uint32_t CyclePauseMs(std::int32_t loadLevel) {
    const std::int32_t level =
        loadLevel < 0 ? 0 : (loadLevel > PAUSE_BASE ? PAUSE_BASE : loadLevel);
    return static_cast<std::uint32_t>(PAUSE_BASE - level) * PAUSE_STEP_MS;
}

// Returns when the host has cleared errorPending or when the plugin is stopped, and does not tell
// the caller which. With `running` already 0 it returns without a pause.
void WaitErrorSlot(PluginInterfaceBlock* block) {
    if (!IsRunning(block)) {
        return;
    }
    while (LoadShared(block->errorPending) != 0) {
        PlatformPause(ERROR_SLOT_POLL_MS);
        if (!IsRunning(block)) {
            return;
        }
    }
}

// Leaves errorPending alone: the caller raises it afterwards and can do work of its own in
// between, as the GUI worker does when it clears a request. Call WaitErrorSlot first, or a text
// the host has not taken yet is overwritten.
void WriteErrorReport(PluginInterfaceBlock* block, const char* text) {
    AdvanceCount(block->errorCount);
    StoreShared(block->errorRaised, 1);
    CopyBlockText(block->errorText, text, ERROR_TEXT_WIDTH);
}

void ReportError(PluginInterfaceBlock* block, const char* text) {
    // Published even when the wait ended on a stop: the host then finds the newest error.
    WaitErrorSlot(block);
    WriteErrorReport(block, text);
    RaiseFlag(block->errorPending);
}

// A raised labelsChanged means the host has not taken the last captions, so nothing is written
// until it drops. False means the plugin was stopped first and the block's captions are untouched.
bool PublishCaptions(PluginInterfaceBlock* block, const CaptionSet* captions) {
    while (IsRunning(block)) {
        if (LoadShared(block->labelsChanged) != 0) {
            PlatformPause(CAPTION_SLOT_POLL_MS);
            continue;
        }
        CopyBlockText(block->testName, captions->testName, TEXT_WIDTH);
        // A null state text keeps the one now shown.
        if (captions->stateText != nullptr) {
            CopyBlockText(block->stateText, captions->stateText, TEXT_WIDTH);
        }
        CopyBlockText(block->writeLabel, captions->writeLabel, TEXT_WIDTH);
        CopyBlockText(block->readLabel, captions->readLabel, TEXT_WIDTH);
        CopyBlockText(block->verifyLabel, captions->verifyLabel, TEXT_WIDTH);
        CopyBlockText(block->user1Label, captions->user1Label, TEXT_WIDTH);
        CopyBlockText(block->user2Label, captions->user2Label, TEXT_WIDTH);
        // A negative value leaves the byte as it is; others are stored as 0 or 1, so 5 becomes 1.
        if (captions->user1Active >= 0) {
            StoreShared(block->user1Active, static_cast<std::uint8_t>(captions->user1Active != 0));
        }
        if (captions->user2Active >= 0) {
            StoreShared(block->user2Active, static_cast<std::uint8_t>(captions->user2Active != 0));
        }
        RaiseFlag(block->labelsChanged);
        return true;
    }
    return false;
}

// Blocks the calling thread until the host stops the plugin. It stores no final state on return;
// that is left to the caller.
void RunTestCycles(PluginInterfaceBlock* block, const CycleTextSet& texts, AfterErrorHook hook) {
    PublishInitialState(block, texts);
    bool secondSet = false;
    while (IsRunning(block)) {
        // The phases do not look at `running`: a stop takes effect at the next check below.
        EnterPhase(block, STATE_WRITING, WRITE_TEXT);
        RunCounterPhase(block->writeCount, block->user1Value, block->user1ValueChanged,
                        secondSet ? texts.secondWriteFormat : texts.firstWriteFormat);

        EnterPhase(block, STATE_READING, READ_TEXT);
        RunCounterPhase(block->readCount, block->user2Value, block->user2ValueChanged,
                        secondSet ? texts.secondReadFormat : texts.firstReadFormat);

        AdvanceCounter(block->verifyCount);
        StoreShared(block->state, STATE_VERIFYING);

        // Waits here until the host has taken the previous error, so a host that never clears
        // errorPending holds the cycle until it stops the plugin.
        ReportError(block, texts.cycleErrorText);
        if (hook != nullptr) {
            hook();
        }

        // EnterPhase is not used because the cycle count must also be in place before stateChanged
        // goes up.
        StoreShared(block->state, STATE_SLEEPING);
        CopyBlockText(block->stateText, SLEEP_TEXT, TEXT_WIDTH);
        AdvanceCount(block->cycleCount);
        RaiseFlag(block->stateChanged);
        // Checked first so that a stop is not followed by a pause of up to two seconds. The load
        // level is read again each cycle, so a change by the host counts from the next pause.
        if (IsRunning(block)) {
            PlatformPause(CyclePauseMs(LoadShared(block->loadLevel)));
        }

        // The count starts at 0 and has just been advanced, so it equals 10 at the end of the
        // tenth cycle; the eleventh is the first to use the second formats. `secondSet` keeps the
        // switch from happening twice.
        if (!secondSet && LoadShared(block->cycleCount) == CAPTION_SWITCH_CYCLE) {
            secondSet = true;
            if (!SwitchCaptions(block, texts)) {
                return;
            }
        }
    }
}
