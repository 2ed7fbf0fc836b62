// broken_plugin.cpp: a console plugin with one deliberate fault, chosen when it is built, for
// showing that the host bench finds it.
#include <cstdlib>
#include <cstring>

#include "interface_block.h"
#include "shared_access.h"
#include "test_cycle.h"

#ifndef FAULT
#error "build with FAULT set to one of the faults below"
#endif

// The numbers follow the list in CMakeLists.txt.
#define FAULT_NO_PADDING 1            // a caption with bytes left behind its zero byte
#define FAULT_PERCENT 2               // a '%' in a caption
#define FAULT_ERROR_WHILE_PENDING 3   // a second error before the host took the first
#define FAULT_COUNTER_BACK 4          // a counter that goes back
#define FAULT_EXIT_CODE 5             // exits with 3 after a clean stop
#define FAULT_NEVER_ENDS 6            // ignores the stop request
#define FAULT_UNPADDED_START 7        // its first caption leaves the host's bytes behind the text
#define FAULT_WRITES_GAP 8            // writes into the gap before readCount
#define FAULT_WRITES_PAST_BLOCK 9     // writes past the record's 352 bytes
#define FAULT_WRITES_LOAD_LEVEL 10    // writes the host's loadLevel
#define FAULT_CLEARS_ERROR_FLAG 11    // clears errorPending itself
#define FAULT_CAPTIONS_EARLY 12       // new captions while the host has not taken the last ones
#define FAULT_FLAG_BEFORE_DATA 13     // raises errorPending 3 ms before it writes the error
#define FAULT_NEVER_STARTS 14         // attaches, then writes nothing
#define FAULT_STALLS 15               // stops cycling after the first cycle
#define FAULT_ENDS_EARLY 16           // leaves after the first cycle, before the stop
#define FAULT_UNANNOUNCED 17          // changes testName without raising labelsChanged
#define FAULT_WRONG_VERSION 18        // writes interfaceVersion 3
#define FAULT_UNKNOWN_STATE 19        // writes state 8
#define FAULT_NO_STOPPED_STATE 20     // leaves without writing state 7
#define FAULT_TAKES_TWO_TOKENS 21     // attaches with its first token when given two
#define FAULT_EXIT_0_WITHOUT_BLOCK 22 // exits with 0 when it cannot attach
#define FAULT_RAW_PERCENT_COUNTER 23  // a counter text with a raw '%' that changes at every step

namespace {

const CycleTextSet TEXTS = {
    "Broken plugin", "v1",   "v2",    "W:",   "R:",    "V:",       "U1:",
    "U2:",           "%d w", "%d w2", "%d r", "%d r2", "An error", "Broken 2",
    "State 2",       "W2:",  "R2:",   "V2:",  "U1b:",  "U2b:",
};

PluginInterfaceBlock* block = nullptr;
int cycles = 0;

void WaitForCaptionSlot() {
    while (LoadShared(block->labelsChanged) != 0 && LoadShared(block->running) != 0) {
        PlatformPause(10);
    }
}

void Sabotage() {
    ++cycles;
    if (cycles != 1) {
        return;
    }
    switch (FAULT) {
    case FAULT_NO_PADDING: {
        // Written raw: "Bad", its zero byte, and an older text's tail behind it.
        const char bytes[20] = {'B', 'a', 'd', '\0', 'l', 'e', 'f', 't', 'o', 'v', 'e', 'r'};
        WaitForCaptionSlot();
        std::memcpy(block->testName, bytes, sizeof bytes);
        RaiseFlag(block->labelsChanged);
        break;
    }
    case FAULT_PERCENT:
        WaitForCaptionSlot();
        std::memcpy(block->testName, "100% broken\0\0\0\0\0\0\0\0", 20);
        RaiseFlag(block->labelsChanged);
        break;
    case FAULT_ERROR_WHILE_PENDING:
        // Reported without waiting for the host to take the cycle's error.
        PlatformPause(100);
        WriteErrorReport(block, "Second error, too early");
        RaiseFlag(block->errorPending);
        break;
    case FAULT_COUNTER_BACK:
        StoreShared(block->writeCount, LoadShared(block->writeCount) - 10);
        break;
    case FAULT_WRITES_GAP:
        block->gapBeforeReadCount[0] = 0;
        break;
    case FAULT_WRITES_PAST_BLOCK:
        reinterpret_cast<unsigned char*>(block)[400] = 0;
        break;
    case FAULT_WRITES_LOAD_LEVEL:
        StoreShared(block->loadLevel, 50);
        break;
    case FAULT_CLEARS_ERROR_FLAG:
        PlatformPause(100);
        StoreShared(block->errorPending, std::uint8_t{0});
        break;
    case FAULT_CAPTIONS_EARLY:
        // New captions published as they should be, then others half a second later, while the
        // host has not taken the first (slow-host takes captions 2.5 s late): so on any machine,
        // however long the cycle before it took.
        WaitForCaptionSlot();
        CopyBlockText(block->testName, "Renamed in time", TEXT_WIDTH);
        RaiseFlag(block->labelsChanged);
        PlatformPause(500);
        CopyBlockText(block->testName, "Renamed too early", TEXT_WIDTH);
        RaiseFlag(block->labelsChanged);
        break;
    case FAULT_FLAG_BEFORE_DATA:
        WaitErrorSlot(block);
        RaiseFlag(block->errorPending);
        PlatformPause(3);
        WriteErrorReport(block, "Announced before it was written");
        break;
    case FAULT_STALLS:
        for (;;) {
            PlatformPause(1000);
        }
    case FAULT_ENDS_EARLY:
        std::exit(0);
    case FAULT_UNANNOUNCED:
        WaitForCaptionSlot();
        CopyBlockText(block->testName, "Renamed in silence", TEXT_WIDTH);
        break;
    case FAULT_RAW_PERCENT_COUNTER:
        // Written raw, a new text at every step, each announced by its flag.
        for (int step = 1; step <= 20; ++step) {
            char text[TEXT_WIDTH] = {};
            text[0] = static_cast<char>('0' + step % 10);
            std::memcpy(text + 1, "% done", 6);
            std::memcpy(block->user1Value, text, sizeof text);
            RaiseFlag(block->user1ValueChanged);
            PlatformPause(STEP_PAUSE_MS);
        }
        break;
    case FAULT_WRONG_VERSION:
        StoreShared(block->interfaceVersion, 3);
        break;
    case FAULT_UNKNOWN_STATE:
        StoreShared(block->state, 8);
        PlatformPause(20);
        break;
    default:
        break;
    }
}

} // namespace

int main(int argc, char** argv) {
    const int tokens = FAULT == FAULT_TAKES_TWO_TOKENS ? 2 : 1;
    InterfaceBlockHandle handle;
    if (argc < 1 || argc > tokens || !OpenInterfaceBlock(argv[0], &handle)) {
        return FAULT == FAULT_EXIT_0_WITHOUT_BLOCK ? 0 : 1;
    }
    block = handle.block;
    if (FAULT == FAULT_NEVER_STARTS) {
        for (;;) {
            PlatformPause(1000);
        }
    }
    if (FAULT == FAULT_UNPADDED_START) {
        // A first caption set of its own, its texts copied without clearing the rest.
        StoreShared(block->interfaceVersion, PLUGIN_INTERFACE_VERSION);
        std::memcpy(block->testName, "Broken", 7);
        RaiseFlag(block->labelsChanged);
        PlatformPause(50);
    }
    RunTestCycles(block, TEXTS, Sabotage);
    if (FAULT != FAULT_NO_STOPPED_STATE) {
        StoreShared(block->state, STATE_STOPPED);
    }
    if (FAULT == FAULT_NEVER_ENDS) {
        for (;;) {
            PlatformPause(1000);
        }
    }
    CloseInterfaceBlock(&handle);
    return FAULT == FAULT_EXIT_CODE ? 3 : 0;
}
