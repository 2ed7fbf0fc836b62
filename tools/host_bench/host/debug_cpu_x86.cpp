// debug_cpu_x86.cpp: the tracer's needs of a 32-bit x86 plugin process.
#include <cstring>

#include "host/debug_cpu.h"

#include <cstddef>

#include "interface_block.h"

namespace {

// The stubs begin with `mov eax, imm32`, the system call's number.
constexpr std::uint8_t MOV_EAX = 0xB8;
constexpr std::uint32_t STUB_START_LENGTH = 5;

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

} // namespace

StubHook HookableStub(const void* stub) {
    StubHook hook;
    if (stub == nullptr) {
        return hook;
    }
    const auto* bytes = static_cast<const std::uint8_t*>(stub);
    hook.address = reinterpret_cast<std::uintptr_t>(stub);
    hook.original = bytes[0];
    if (bytes[0] == MOV_EAX) {
        std::memcpy(&hook.loads, bytes + 1, 4);
        hook.usable = true;
    }
    return hook;
}

bool ReadStubStack(HANDLE process, const CONTEXT& context, StubStack* stack) {
    stack->base = context.Esp;
    SIZE_T got = 0;
    // The stack ends somewhere above: a short read is as good, as long as the arguments are in it.
    ReadProcessMemory(process, reinterpret_cast<const void*>(stack->base), stack->bytes,
                      sizeof stack->bytes, &got);
    stack->size = got;
    return got >= 4 * 6;
}

std::uintptr_t StubStack::Argument(int n) const {
    std::uint32_t value = 0;
    if (4 * (n + 1) <= static_cast<int>(size)) {
        std::memcpy(&value, bytes + 4 * n, 4);
    }
    return value;
}

std::uintptr_t StubStack::ReturnAddress() const {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, 4);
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
    context->Eax = hook.loads;
    context->Eip = static_cast<DWORD>(hook.address + STUB_START_LENGTH);
}

void WatchBlock(CONTEXT* context, std::uintptr_t block) {
    context->Dr0 = static_cast<DWORD>(block + offsetof(PluginInterfaceBlock, labelsChanged));
    context->Dr1 = static_cast<DWORD>(block + offsetof(PluginInterfaceBlock, errorPending));
    context->Dr2 = static_cast<DWORD>(block + offsetof(PluginInterfaceBlock, stateChanged));
    context->Dr3 = static_cast<DWORD>(block + offsetof(PluginInterfaceBlock, running));
    context->Dr7 = Enable(0) | Kind(0, READ_WRITE, LENGTH_1) | Enable(1) |
                   Kind(1, READ_WRITE, LENGTH_1) | Enable(2) | Kind(2, WRITE, LENGTH_4) |
                   Enable(3) | Kind(3, WRITE, LENGTH_4);
    context->Dr6 = 0;
}

void WatchInstruction(CONTEXT* context, std::uintptr_t address) {
    context->Dr0 = static_cast<DWORD>(address);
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
