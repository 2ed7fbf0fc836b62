/* memory_walk.c: a console plugin of a plugin author's own design, for the kit's trial: written
 * from the kit's documents alone, unlike the samples in its timings, texts and stop.
 *
 * Each cycle fills 40 blocks of 25 ms (state 3), checks them back (state 4), compares (state 5,
 * with one error for every bad block it "finds"), and rests as long as the load level asks
 * (state 6). It looks at running at every step and leaves at once, in the middle of a phase, when
 * the host has written 0. After six cycles it moves on to the upper half, with new captions. */
#include <stdio.h>

#include <cdx/plugin_interface.h>

#define BLOCKS 40
#define BLOCK_MS 25
#define REST_SLICE_MS 50
#define HALF_AFTER 6

static const CaptionSet UPPER_HALF = {"Memory walk, upper",
                                      "Upper half",
                                      "Upper filled:",
                                      "Upper checked:",
                                      "Upper compares:",
                                      "Address:",
                                      "Bad blocks:",
                                      -1,
                                      -1};

static PluginInterfaceBlock* block;

static void Enter(int32_t state, const char* text) {
    block->state = state;
    CopyBlockText(block->stateText, text, TEXT_WIDTH);
    RaiseBlockFlag(&block->stateChanged);
}

/* One phase; 0 as soon as the host has asked to stop. */
static int Walk(int64_t* counter, char* value, uint8_t* changed, unsigned base) {
    int i;
    for (i = 0; i < BLOCKS; ++i) {
        char text[32];
        if (!BlockRunning(block)) {
            return 0;
        }
        PluginPause(BLOCK_MS);
        *counter += 1;
        snprintf(text, sizeof text, "0x%08X", base + (unsigned)i * 0x1000u);
        CopyBlockText(value, text, TEXT_WIDTH);
        RaiseBlockFlag(changed);
    }
    return 1;
}

static int Rest(void) {
    int32_t level = block->loadLevel;
    uint32_t left;
    if (level < 0) {
        level = 0;
    } else if (level > 100) {
        level = 100;
    }
    for (left = (uint32_t)(100 - level) * 20u; left > 0;) {
        const uint32_t slice = left < REST_SLICE_MS ? left : REST_SLICE_MS;
        if (!BlockRunning(block)) {
            return 0;
        }
        PluginPause(slice);
        left -= slice;
    }
    return BlockRunning(block);
}

int main(int argc, char** argv) {
    InterfaceBlockHandle handle;
    unsigned base = 0x00100000u;
    int bad = 0;
    if (argc != 1 || !OpenInterfaceBlock(argv[0], &handle)) {
        return 1;
    }
    block = handle.block;

    block->interfaceVersion = PLUGIN_INTERFACE_VERSION;
    block->cycleCount = 0;
    block->state = STATE_STARTING;
    block->errorCount = 0;
    block->errorRaised = 0;
    block->writeCount = 0;
    block->readCount = 0;
    block->verifyCount = 0;
    block->reserved = 0;
    block->errorPending = 0;
    block->stateChanged = 0;
    CopyBlockText(block->user1Value, "0x00000000", TEXT_WIDTH);
    RaiseBlockFlag(&block->user1ValueChanged);
    CopyBlockText(block->user2Value, "0", TEXT_WIDTH);
    RaiseBlockFlag(&block->user2ValueChanged);
    CopyBlockText(block->errorText, "", ERROR_TEXT_WIDTH);
    CopyBlockText(block->testName, "Memory walk", TEXT_WIDTH);
    CopyBlockText(block->stateText, "Getting ready", TEXT_WIDTH);
    CopyBlockText(block->writeLabel, "Blocks filled:", TEXT_WIDTH);
    CopyBlockText(block->readLabel, "Blocks checked:", TEXT_WIDTH);
    CopyBlockText(block->verifyLabel, "Compares:", TEXT_WIDTH);
    CopyBlockText(block->user1Label, "Address:", TEXT_WIDTH);
    CopyBlockText(block->user2Label, "Bad blocks:", TEXT_WIDTH);
    block->user1Active = 1;
    block->user2Active = 1;
    RaiseBlockFlag(&block->labelsChanged);

    while (BlockRunning(block)) {
        char text[64];
        Enter(STATE_WRITING, "Filling");
        if (!Walk(&block->writeCount, block->user1Value, &block->user1ValueChanged, base)) {
            break;
        }
        Enter(STATE_READING, "Checking");
        if (!Walk(&block->readCount, block->user1Value, &block->user1ValueChanged, base)) {
            break;
        }
        block->verifyCount += 1;
        block->state = STATE_VERIFYING;
        ++bad;
        snprintf(text, sizeof text, "%d", bad);
        CopyBlockText(block->user2Value, text, TEXT_WIDTH);
        RaiseBlockFlag(&block->user2ValueChanged);
        ReportError(block, "Block compare failed in the walked range");
        Enter(STATE_SLEEPING, "Resting");
        block->cycleCount += 1;
        if (!Rest()) {
            break;
        }
        if (block->cycleCount == HALF_AFTER) {
            base = 0x80000000u;
            if (!PublishCaptions(block, &UPPER_HALF)) {
                break;
            }
        }
    }
    block->state = STATE_STOPPED;
    CloseInterfaceBlock(&handle);
    return 0;
}
