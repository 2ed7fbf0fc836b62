// debug_registers.cpp: the debug registers that watch the block, laid out alike on x86 and x86-64
// (only the width of the context's fields differs).
#include "host/debug_cpu.h"

#include <cstddef>

#include "interface_block.h"

namespace {

// The debug control register's fields: a local enable bit for each register, then for each its
// kind (00 execute, 01 write, 11 read or write) and its length (00 one byte, 11 four).
constexpr DWORD Enable(int n) {
    return DWORD{1} << (2 * n);
}
constexpr DWORD Kind(int n, DWORD kind, DWORD length) {
    return (kind << (16 + 4 * n)) | (length << (18 + 4 * n));
}
constexpr DWORD EXECUTE = 0, WRITE = 1, READ_WRITE = 3;
constexpr DWORD LENGTH_1 = 0, LENGTH_4 = 3;

// A register's value in the context's own width.
using Register = decltype(CONTEXT::Dr0);
Register At(std::uintptr_t address) {
    return static_cast<Register>(address);
}

} // namespace

void WatchBlock(CONTEXT* context, std::uintptr_t block) {
    context->Dr0 = At(block + offsetof(PluginInterfaceBlock, labelsChanged));
    context->Dr1 = At(block + offsetof(PluginInterfaceBlock, errorPending));
    context->Dr2 = At(block + offsetof(PluginInterfaceBlock, stateChanged));
    context->Dr3 = At(block + offsetof(PluginInterfaceBlock, running));
    context->Dr7 = Enable(0) | Kind(0, READ_WRITE, LENGTH_1) | Enable(1) |
                   Kind(1, READ_WRITE, LENGTH_1) | Enable(2) | Kind(2, WRITE, LENGTH_4) |
                   Enable(3) | Kind(3, WRITE, LENGTH_4);
    context->Dr6 = 0;
}

void WatchClose(CONTEXT* context, std::uintptr_t block) {
    context->Dr0 = context->Dr1 = 0;
    // Running keeps its register: a store into it that a watch of the whole block stopped just
    // before is still told apart.
    context->Dr2 = At(block + offsetof(PluginInterfaceBlock, state));
    context->Dr3 = At(block + offsetof(PluginInterfaceBlock, running));
    context->Dr7 = Enable(2) | Kind(2, WRITE, LENGTH_4) | Enable(3) | Kind(3, WRITE, LENGTH_4);
    context->Dr6 = 0;
}

void WatchState(CONTEXT* context, std::uintptr_t block) {
    context->Dr0 = context->Dr1 = context->Dr2 = 0;
    context->Dr3 = At(block + offsetof(PluginInterfaceBlock, state));
    context->Dr7 = Enable(3) | Kind(3, WRITE, LENGTH_4);
    context->Dr6 = 0;
}

void WatchInstruction(CONTEXT* context, std::uintptr_t address) {
    context->Dr0 = At(address);
    context->Dr7 = Enable(0) | Kind(0, EXECUTE, LENGTH_1);
    context->Dr6 = 0;
}

void WatchNothing(CONTEXT* context) {
    context->Dr0 = context->Dr1 = context->Dr2 = context->Dr3 = 0;
    context->Dr7 = 0;
    context->Dr6 = 0;
}

unsigned WatchesFired(CONTEXT* context) {
    const unsigned fired = context->Dr6 & 0xF;
    context->Dr6 = 0;
    return fired;
}

bool SteppedByItself(const CONTEXT& context) {
    constexpr DWORD SINGLE_STEP_STATUS = 0x4000; // BS
    return (context.Dr6 & SINGLE_STEP_STATUS) != 0;
}
