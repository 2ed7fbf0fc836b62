// bench_crash.cpp: a crash ends the bench, and the programs it starts, at once.
#include "host/bench_crash.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <new>

#include "host/program_under_test.h"
#include "rules/exit_codes.h"

namespace {

// Kept from the start, given back when the bench must end with the rest of its room gone.
constexpr SIZE_T RESERVE_BYTES = 64u << 20;
// Below this much free address space the bench ends before anything of its own fails.
constexpr SIZE_T LEAST_FREE_BYTES = 32u << 20;

void* volatile reserve = nullptr;
volatile LONG ending = 0;

// Written without the C library: a crash may have left its locks held.
void SayRaw(const char* text, int length) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(length), &written, nullptr);
}

void Say(const char* text) {
    SayRaw(text, lstrlenA(text));
}

// The line for an exception, and the value in hex.
void SayCrash(DWORD code, const void* address) {
    char line[96] = "host_bench: the bench failed: it crashed, exception 0x";
    int n = lstrlenA(line);
    auto hex = [&](unsigned long long value, int digits) {
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
            line[n++] = "0123456789abcdef"[(value >> shift) & 0xF];
        }
    };
    hex(code, 8);
    for (const char* c = " at 0x"; *c != '\0'; ++c) {
        line[n++] = *c;
    }
    hex(reinterpret_cast<ULONG_PTR>(address), static_cast<int>(2 * sizeof(void*)));
    line[n++] = '\n';
    SayRaw(line, n);
}

// Once, from whichever thread comes first: the reserve given back, the line said, the programs
// ended, the bench ended. A second thread that comes meanwhile waits for the end.
[[noreturn]] void EndBench(void (*say)(const void*), const void* what) {
    if (InterlockedExchange(&ending, 1) != 0) {
        Sleep(INFINITE);
    }
    void* room = reserve;
    reserve = nullptr;
    if (room != nullptr) {
        VirtualFree(room, 0, MEM_RELEASE);
    }
    say(what);
    EndStartedPrograms();
    TerminateProcess(GetCurrentProcess(), EXIT_BENCH_FAILED);
    for (;;) {
        Sleep(INFINITE);
    }
}

void SayText(const void* text) {
    Say(static_cast<const char*>(text));
}

struct Exception {
    DWORD code;
    const void* address;
};

void SayException(const void* given) {
    const auto* exception = static_cast<const Exception*>(given);
    SayCrash(exception->code, exception->address);
}

const char OUT_OF_MEMORY[] =
    "host_bench: the bench failed: it ran out of memory (its address space is full; a program it "
    "runs may have filled it from outside)\n";

LONG WINAPI OnException(EXCEPTION_POINTERS* pointers) {
    const Exception exception{pointers->ExceptionRecord->ExceptionCode,
                              pointers->ExceptionRecord->ExceptionAddress};
    EndBench(SayException, &exception);
}

void OnNoMemory() {
    EndBench(SayText, OUT_OF_MEMORY);
}

void OnTerminate() {
    EndBench(SayText, "host_bench: the bench failed: it crashed, an error of its own that nothing "
                      "took (std::terminate)\n");
}

void OnAbort(int) {
    EndBench(SayText, "host_bench: the bench failed: it crashed (abort)\n");
}

void OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
    EndBench(SayText,
             "host_bench: the bench failed: it crashed, a call of the C run time refused\n");
}

void OnPureCall() {
    EndBench(SayText, "host_bench: the bench failed: it crashed, a pure virtual call\n");
}

// The free address space, as many bytes as the system would still give in all.
SIZE_T FreeAddressSpace() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    auto* at = static_cast<const char*>(system.lpMinimumApplicationAddress);
    const auto* end = static_cast<const char*>(system.lpMaximumApplicationAddress);
    SIZE_T free = 0;
    MEMORY_BASIC_INFORMATION region;
    while (at < end && VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_FREE && region.RegionSize >= system.dwAllocationGranularity) {
            free += region.RegionSize;
        }
        at = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    }
    return free;
}

} // namespace

void EndAtOnceOnCrash() {
    // The error mode is inherited by the programs the bench starts.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    reserve = VirtualAlloc(nullptr, RESERVE_BYTES, MEM_RESERVE, PAGE_NOACCESS);
    SetUnhandledExceptionFilter(OnException);
    std::set_new_handler(OnNoMemory);
    std::set_terminate(OnTerminate);
    std::signal(SIGABRT, OnAbort);
    _set_invalid_parameter_handler(OnInvalidParameter);
    _set_purecall_handler(OnPureCall);
}

void EndIfOutOfRoom() {
    if (FreeAddressSpace() < LEAST_FREE_BYTES) {
        EndBench(SayText, OUT_OF_MEMORY);
    }
}
