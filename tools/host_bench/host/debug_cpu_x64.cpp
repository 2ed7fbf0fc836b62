// debug_cpu_x64.cpp: the tracer's needs of a 64-bit x86-64 plugin process: its system call stubs
// and the arguments of a call, the first four in registers.
#include "host/debug_cpu.h"

#include <cstring>

namespace {

// The stubs begin with `mov r10, rcx` (the system call takes its first argument in r10, as the
// `syscall` instruction overwrites rcx) and `mov eax, imm32`, the system call's number.
constexpr std::uint8_t MOV_R10_RCX[3] = {0x4C, 0x8B, 0xD1};
constexpr std::uint8_t MOV_EAX = 0xB8;
constexpr std::uintptr_t STUB_START_LENGTH = 8;

// At the stub's first byte the stack holds the return address, then the four slots the caller
// keeps for the arguments passed in registers, then the fifth argument and those after it.
constexpr int IN_REGISTERS = 4;
constexpr std::size_t SLOT = 8;

} // namespace

StubHook HookableStub(const void* stub) {
    StubHook hook;
    if (stub == nullptr) {
        return hook;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(stub);
    hook.address = reinterpret_cast<std::uintptr_t>(stub);
    hook.original = bytes[0];
    if (std::memcmp(bytes, MOV_R10_RCX, sizeof MOV_R10_RCX) == 0 && bytes[3] == MOV_EAX) {
        std::memcpy(&hook.loads, bytes + 4, 4);
        hook.usable = true;
    }
    return hook;
}

bool ReadStubStack(HANDLE process, const CONTEXT& context, StubStack* stack) {
    stack->base = context.Rsp;
    stack->inRegisters[0] = context.Rcx;
    stack->inRegisters[1] = context.Rdx;
    stack->inRegisters[2] = context.R8;
    stack->inRegisters[3] = context.R9;
    SIZE_T got = 0;
    // The stack ends somewhere above: a short read is as good, as long as the arguments are in it.
    ReadProcessMemory(process, reinterpret_cast<const void*>(stack->base), stack->bytes,
                      sizeof stack->bytes, &got);
    stack->size = got;
    return got >= SLOT * 6;
}

std::uintptr_t StubStack::Argument(int n) const {
    if (n >= 1 && n <= IN_REGISTERS) {
        return inRegisters[n - 1];
    }
    std::uint64_t value = 0;
    if (n > IN_REGISTERS && SLOT * (n + 1) <= size) {
        std::memcpy(&value, bytes + SLOT * n, SLOT);
    }
    return value;
}

std::uintptr_t StubStack::ReturnAddress() const {
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, SLOT);
    return value;
}

bool StubStack::Holds(std::uintptr_t address, void* to, std::size_t count) const {
    if (address < base || address + count > base + size) {
        return false;
    }
    std::memcpy(to, bytes + (address - base), count);
    return true;
}

void StepOverStubStart(CONTEXT* context, const StubHook& hook) {
    context->R10 = context->Rcx;
    context->Rax = hook.loads; // a 32-bit move clears the register's upper half
    context->Rip = hook.address + STUB_START_LENGTH;
}
