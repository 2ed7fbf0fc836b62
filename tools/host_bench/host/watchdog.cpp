// watchdog.cpp: the bench's guard against its own hang.
#include "host/watchdog.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/bench_crash.h"
#include "host/program_under_test.h"
#include "host/run_status.h"
#include "host/watchdog_process.h"
#include "rules/exit_codes.h"

namespace {

// Beyond a run's own bounds: time for the bench to end a program that overstays, and to spare.
constexpr std::uint64_t MARGIN_MS = 10000;
constexpr DWORD LOOK_EVERY_MS = 250;
// With no run under way (the bench checks, or writes its files), how long it may take.
constexpr std::uint64_t IDLE_BOUND_MS = 60000;

// Written straight to the handle: the C run time's own lock may be held by the thread that hangs.
void Say(const std::string& text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    WriteFile(error, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

DWORD WINAPI Watch(void* started) {
    SetEvent(static_cast<HANDLE>(started));
    for (;;) {
        Sleep(LOOK_EVERY_MS);
        EndIfOutOfRoom();
        const std::uint64_t now = BenchNowMs();
        const std::vector<RunReport> runs = UnfinishedRuns();
        std::uint64_t overdueAt = runs.empty() ? now + IDLE_BOUND_MS : ~std::uint64_t{0};
        std::string unfinished;
        for (const RunReport& run : runs) {
            overdueAt = std::min(overdueAt, run.deadlineMs + MARGIN_MS);
            unfinished += "  " + run.name + ": waiting for " + run.waitingFor + "\n";
        }
        // The watchdog process ends the bench if this thread stands still with the rest of it.
        TellWatchdogProcess(overdueAt, unfinished);
        if (now <= overdueAt) {
            continue;
        }
        std::string text = "host_bench: the bench failed: it did not end its runs within their "
                           "bounds (its own fault, not the program's). Unfinished:\n" +
                           unfinished;
        const int ended = EndStartedPrograms();
        text += "host_bench: ended the " + std::to_string(ended) +
                " program(s) it had started; exit code 3\n";
        Say(text);
        TerminateProcess(GetCurrentProcess(), EXIT_BENCH_FAILED);
    }
}

} // namespace

// Returns once the thread runs: under Wine, a process that ends while one of its threads is still
// starting has been seen to crash in Wine's own code (SIGSEGV under NtCurrentTeb), and a bench
// that finds nothing to run ends at once.
bool StartWatchdog() {
    if (!StartWatchdogProcess()) {
        return false;
    }
    const HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (started == nullptr) {
        return false;
    }
    const HANDLE thread = CreateThread(nullptr, 0, Watch, started, 0, nullptr);
    if (thread == nullptr) {
        CloseHandle(started);
        return false;
    }
    CloseHandle(thread);
    WaitForSingleObject(started, INFINITE);
    CloseHandle(started); // the thread set it first, and uses it no more
    return true;
}

void HangHereIfAskedTo() {
    const char* hook = std::getenv("HOST_BENCH_TEST_HANG");
    if (hook != nullptr && std::strcmp(hook, "1") == 0) {
        Sleep(INFINITE);
    }
}
