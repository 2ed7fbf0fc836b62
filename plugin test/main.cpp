// main.cpp: the console plugin; started by the host with the block name as its only token.
#include "console_texts.h"
#include "interface_block.h"
#include "shared_access.h"
#include "test_cycle.h"

namespace {

constexpr int NAME_BUFFER_SIZE = 50;

char blockName[NAME_BUFFER_SIZE];
InterfaceBlockHandle attached;

// Copies at most size - 1 characters and always ends the copy with a zero byte.
void CopyBoundedName(char* target, const char* source, int size) {
    int i = 0;
    for (; i < size - 1 && source[i] != '\0'; ++i) {
        target[i] = source[i];
    }
    target[i] = '\0';
}

} // namespace

int main(int argc, char** argv) {
    // The host passes the name alone, so the whole argument vector is that one entry.
    if (argc != 1) {
        return 1;
    }
    CopyBoundedName(blockName, argv[0], NAME_BUFFER_SIZE);
    if (!OpenInterfaceBlock(blockName, &attached)) {
        return 1;
    }
    RunTestCycles(attached.block, CONSOLE_TEXTS, nullptr);
    StoreShared(attached.block->state, STATE_STOPPED);
    CloseInterfaceBlock(&attached);
    return 0;
}
