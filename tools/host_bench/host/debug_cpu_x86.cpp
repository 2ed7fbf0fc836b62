// debug_cpu_x86.cpp: the tracer's needs of a 32-bit x86 plugin process: its system call stubs and
// the arguments of a call, all on the stack.
#include "host/debug_cpu.h"

#include <cstring>

namespace {

// The stubs begin with `mov eax, imm32`, the system call's number.
constexpr std::uint8_t MOV_EAX = 0xB8;
constexpr std::uint32_t STUB_START_LENGTH = 5;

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
