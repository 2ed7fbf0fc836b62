// debug_cpu.h: what the tracer asks of the processor its plugin runs on: the arguments of a system
// call at its stub's first instruction, the step past the stub's start, and the debug registers
// that watch the block. The stubs and the arguments have one implementation for each processor
// the bench is built for (debug_cpu_x86.cpp, debug_cpu_x64.cpp): a bench traces plugins of its
// own kind. The debug registers are laid out alike on both (debug_registers.cpp).
#pragma once

#include <windows.h>

#include <cstdint>

// A call stub of the system's library, hooked by a breakpoint on its first byte: the tracer then
// does what the stub's first instructions would have done, and lets the thread go on after them.
struct StubHook {
    std::uintptr_t address = 0;
    std::uint8_t original = 0;
    std::uint32_t loads = 0; // the system call's number, which the stub's start loads
    bool usable = false;     // its start is one the tracer can do in its place
};
// The stub at `stub`, as its first bytes show it in this process: the system's library has the
// same stubs at the same place in every process of this processor's kind.
StubHook HookableStub(const void* stub);

// The context the tracer reads and writes at a stub: enough for the arguments and the step.
constexpr DWORD STUB_CONTEXT = CONTEXT_CONTROL | CONTEXT_INTEGER;

// What a thread stopped on a stub's first byte has on its stack: the return address, the call's
// arguments (those the processor's convention does not pass in registers), and beyond them its
// caller's frame, where a wait's time-out usually lies. Read in one go: each read of the plugin's
// memory is a call to the system.
struct StubStack {
    std::uintptr_t base = 0; // the stack pointer
    std::uint8_t bytes[24 * sizeof(std::uintptr_t)] = {};
    std::size_t size = 0;
    // The first arguments, where the convention passes them in registers (x86-64: rcx, rdx, r8,
    // r9); unused on x86, which passes all on the stack.
    std::uintptr_t inRegisters[4] = {};
    // The call's n-th argument, from 1.
    std::uintptr_t Argument(int n) const;
    std::uintptr_t ReturnAddress() const;
    // The bytes at `address`, when they lie in what was read.
    bool Holds(std::uintptr_t address, void* to, std::size_t count) const;
};
bool ReadStubStack(HANDLE process, const CONTEXT& context, StubStack* stack);
// The thread goes on after the stub's start, as if it had run it.
void StepOverStubStart(CONTEXT* context, const StubHook& hook);

// Which watch fired, as the debug status register says.
enum WatchBit : unsigned {
    WATCH_LABELS = 1,  // labelsChanged read or written
    WATCH_ERROR = 2,   // errorPending read or written
    WATCH_VALUES = 4,  // stateChanged, the two value flags or reserved written
    WATCH_RUNNING = 8, // running written (state, under WatchState)
};
// The four watches on the block at `block` (its address in the plugin's process).
void WatchBlock(CONTEXT* context, std::uintptr_t block);
// Only the stores into state (in the place of WATCH_VALUES) and into running, the others off.
void WatchClose(CONTEXT* context, std::uintptr_t block);
// Only the stores into state, in the place of running's watch (WATCH_RUNNING), the others off.
void WatchState(CONTEXT* context, std::uintptr_t block);
// One breakpoint on the instruction at `address` instead, where no block is watched yet.
void WatchInstruction(CONTEXT* context, std::uintptr_t address);
void WatchNothing(CONTEXT* context);
// The watches that fired (WatchBit), and the status cleared for the next.
unsigned WatchesFired(CONTEXT* context);
// The single step is one the thread asked for itself (its trap flag), not a watch's: the processor
// says so in the debug status, which the tracer's own writes of the registers clear.
bool SteppedByItself(const CONTEXT& context);
