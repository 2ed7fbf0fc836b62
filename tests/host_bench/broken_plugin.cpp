// broken_plugin.cpp: a console plugin with one deliberate fault, chosen when it is built, for
// showing that the host bench finds it.
#include <cstring>

#include "interface_block.h"
#include "shared_access.h"
#include "test_cycle.h"

#ifndef FAULT
#error "build with FAULT set to one of the faults below"
#endif

#define FAULT_NO_PADDING 1          // a text with bytes left behind its zero byte
#define FAULT_PERCENT 2             // a '%' in a text
#define FAULT_ERROR_WHILE_PENDING 3 // a second error before the host took the first
#define FAULT_COUNTER_BACK 4        // a counter that goes back
#define FAULT_EXIT_CODE 5           // exits with 3 after a clean stop
#define FAULT_NEVER_ENDS 6          // ignores the stop request

namespace {

const CycleTextSet TEXTS = {
    "Broken plugin", "v1",   "v2",    "W:",   "R:",    "V:",       "U1:",
    "U2:",           "%d w", "%d w2", "%d r", "%d r2", "An error", "Broken 2",
    "State 2",       "W2:",  "R2:",   "V2:",  "U1b:",  "U2b:",
};

PluginInterfaceBlock* block = nullptr;
int cycles = 0;

void Sabotage() {
    ++cycles;
    if (cycles != 1) {
        return;
    }
    switch (FAULT) {
    case FAULT_NO_PADDING: {
        // Written raw: "Bad", its zero byte, and an older text's tail behind it.
        const char bytes[20] = {'B', 'a', 'd', '\0', 'l', 'e', 'f', 't', 'o', 'v', 'e', 'r'};
        std::memcpy(block->testName, bytes, sizeof bytes);
        break;
    }
    case FAULT_PERCENT:
        std::memcpy(block->testName, "100% broken\0\0\0\0\0\0\0\0", 20);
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
    default:
        break;
    }
}

} // namespace

int main(int argc, char** argv) {
    InterfaceBlockHandle handle;
    if (argc != 1 || !OpenInterfaceBlock(argv[0], &handle)) {
        return 1;
    }
    block = handle.block;
    RunTestCycles(block, TEXTS, Sabotage);
    StoreShared(block->state, STATE_STOPPED);
    if (FAULT == FAULT_NEVER_ENDS) {
        for (;;) {
            PlatformPause(1000);
        }
    }
    CloseInterfaceBlock(&handle);
    return FAULT == FAULT_EXIT_CODE ? 3 : 0;
}
