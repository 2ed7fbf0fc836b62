/* minimal_plugin.c: a plugin of its author's own, in C: a simulated fan check.
 *
 * Started by the host with the block name as its only token, it publishes its captions, then
 * runs cycles of a spin-up phase (state "writing"), a measuring phase ("reading"), a check
 * ("verifying") that reports one error, and a rest ("sleeping") as long as the load level asks,
 * until the host writes 0 to running. After ten cycles it moves on to a second stage with new
 * captions, once the host has taken the first ones. */
#include <stdio.h>

#include <cdx/plugin_interface.h>

#define STEPS_PER_PHASE 100
#define STEP_MS 10
#define STAGE_CYCLES 10

static const CaptionSet SECOND_STAGE = {
    "Fan check, stage 2",
    "Checking the rear fan",
    "Rear spin-ups:",
    "Rear samples:",
    "Rear checks:",
    "Rear fan rpm:",
    "Front fan rpm:",
    -1,
    0,
};

static void PublishInitialState(PluginInterfaceBlock* block) {
    block->interfaceVersion = PLUGIN_INTERFACE_VERSION;
    block->cycleCount = 0;
    block->state = STATE_STARTING;
    block->errorCount = 0;
    block->errorRaised = 0;
    block->writeCount = 0;
    block->readCount = 0;
    block->verifyCount = 0;
    CopyBlockText(block->user1Value, "0 rpm", TEXT_WIDTH);
    block->user1Active = 1;
    RaiseBlockFlag(&block->user1ValueChanged);
    CopyBlockText(block->user2Value, "0 rpm", TEXT_WIDTH);
    block->user2Active = 1;
    RaiseBlockFlag(&block->user2ValueChanged);
    block->reserved = 0;
    block->errorPending = 0;
    block->stateChanged = 0;
    CopyBlockText(block->testName, "Fan check", TEXT_WIDTH);
    CopyBlockText(block->stateText, "Starting", TEXT_WIDTH);
    CopyBlockText(block->errorText, "", ERROR_TEXT_WIDTH);
    CopyBlockText(block->writeLabel, "Spin-ups:", TEXT_WIDTH);
    CopyBlockText(block->readLabel, "Samples:", TEXT_WIDTH);
    CopyBlockText(block->verifyLabel, "Checks:", TEXT_WIDTH);
    CopyBlockText(block->user1Label, "Front fan rpm:", TEXT_WIDTH);
    CopyBlockText(block->user2Label, "Rear fan rpm:", TEXT_WIDTH);
    /* Everything above is announced by this flag, so it goes last. */
    RaiseBlockFlag(&block->labelsChanged);
}

static void EnterPhase(PluginInterfaceBlock* block, int32_t state, const char* text) {
    block->state = state;
    CopyBlockText(block->stateText, text, TEXT_WIDTH);
    RaiseBlockFlag(&block->stateChanged);
}

/* One phase of steps: each advances the counter and shows a speed in the user field. */
static void RunPhase(int64_t* counter, char* value, uint8_t* changed, int base) {
    int step;
    for (step = 0; step < STEPS_PER_PHASE; ++step) {
        char text[32];
        PluginPause(STEP_MS);
        *counter += 1;
        snprintf(text, sizeof text, "%d rpm", base + (int)(*counter % 700));
        CopyBlockText(value, text, TEXT_WIDTH);
        RaiseBlockFlag(changed);
    }
}

/* The pause after a cycle: (100 - level) x 20 ms. A host keeps the level within 0..100; one
 * outside it counts as the nearer end, so that no level makes the pause negative or endless. */
static uint32_t PauseMs(int32_t loadLevel) {
    if (loadLevel < 0) {
        loadLevel = 0;
    } else if (loadLevel > 100) {
        loadLevel = 100;
    }
    return (uint32_t)(100 - loadLevel) * 20u;
}

int main(int argc, char** argv) {
    InterfaceBlockHandle handle;
    PluginInterfaceBlock* block;
    int secondStage = 0;

    if (argc != 1 || !OpenInterfaceBlock(argv[0], &handle)) {
        return 1;
    }
    block = handle.block;
    PublishInitialState(block);
    while (BlockRunning(block)) {
        EnterPhase(block, STATE_WRITING, "Spinning up");
        RunPhase(&block->writeCount, block->user1Value, &block->user1ValueChanged, 1200);
        EnterPhase(block, STATE_READING, "Measuring");
        RunPhase(&block->readCount, block->user2Value, &block->user2ValueChanged, 900);
        block->verifyCount += 1;
        block->state = STATE_VERIFYING;
        ReportError(block, secondStage ? "Rear fan below its minimum speed"
                                       : "Front fan below its minimum speed");
        EnterPhase(block, STATE_SLEEPING, "Resting");
        block->cycleCount += 1;
        if (BlockRunning(block)) {
            PluginPause(PauseMs(BlockLoadLevel(block)));
        }
        if (!secondStage && block->cycleCount == STAGE_CYCLES) {
            secondStage = 1;
            if (!PublishCaptions(block, &SECOND_STAGE)) {
                break;
            }
        }
    }
    block->state = STATE_STOPPED;
    CloseInterfaceBlock(&handle);
    return 0;
}
