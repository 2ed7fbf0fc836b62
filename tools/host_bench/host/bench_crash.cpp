// bench_crash.cpp: a crash ends the bench, and the programs it starts, at once.
#include "host/bench_crash.h"

#include <windows.h>

#include "host/program_under_test.h"
#include "rules/exit_codes.h"

namespace {

// Writes the text and the value in hex without the C library: a crash may have left its locks
// held.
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
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
}

LONG WINAPI EndBench(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    SayCrash(record->ExceptionCode, record->ExceptionAddress);
    EndStartedPrograms();
    TerminateProcess(GetCurrentProcess(), EXIT_BENCH_FAILED);
    return EXCEPTION_EXECUTE_HANDLER;
}

} // namespace

void EndAtOnceOnCrash() {
    // The error mode is inherited by the programs the bench starts.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndBench);
}
