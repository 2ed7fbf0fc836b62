// watchdog_process.cpp: the bench's watchdog in a process of its own.
#include "host/watchdog_process.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "host/process_start.h"
#include "host/run_status.h"
#include "record/win32/wide_text.h"
#include "rules/exit_codes.h"

const wchar_t WATCHDOG_OPTION[] = L"--watchdog-of-bench";

namespace {

// What the bench's watchdog thread leaves for the process, in a region of their own that nothing
// else can open (it has no name, and only the watchdog process inherits it). The times are on
// the system's tick count, the one clock both processes share.
struct Board {
    volatile LONG64 overdueTick;   // the first unfinished run is overdue then
    volatile LONG64 heartbeatTick; // the bench's watchdog thread last looked then
    volatile LONG sequence;        // odd while the text is being written
    char unfinished[4000];         // what each unfinished run waits for, a line each
};

// Once a bench's threads have all stood still this long, none of them will end it.
constexpr ULONGLONG STILL_MS = 2000;
// Past the first run's overdue time: how long the process gives a bench whose threads stand
// still, and one whose own watchdog thread still looks (and should have ended it by then).
constexpr ULONGLONG STILL_GRACE_MS = 1000;
constexpr ULONGLONG LOOKING_GRACE_MS = 15000;
constexpr DWORD LOOK_EVERY_MS = 250;

Board* board = nullptr;

// A crash of the watchdog process ends it alone, at once, and the bench goes on unwatched.
LONG WINAPI EndWatchdog(EXCEPTION_POINTERS*) {
    TerminateProcess(GetCurrentProcess(), EXIT_BENCH_FAILED);
    return EXCEPTION_EXECUTE_HANDLER;
}

ULONGLONG Tick() {
    return GetTickCount64();
}

void Say(HANDLE out, const std::string& text) {
    DWORD written = 0;
    WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::uint64_t CreatedOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return 0;
    }
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// Every process whose chain of parents leads to the bench, made after it, this one left out:
// what the bench started, whichever job holds it.
std::vector<HANDLE> StartedByBench(DWORD bench, std::uint64_t benchCreated) {
    std::vector<PROCESSENTRY32W> entries;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return {};
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        entries.push_back(entry);
    }
    CloseHandle(snapshot);
    std::vector<DWORD> family{bench};
    std::vector<HANDLE> found;
    for (std::size_t next = 0; next < family.size(); ++next) {
        for (const PROCESSENTRY32W& candidate : entries) {
            if (candidate.th32ParentProcessID != family[next] ||
                candidate.th32ProcessID == candidate.th32ParentProcessID ||
                candidate.th32ProcessID == GetCurrentProcessId()) {
                continue;
            }
            const HANDLE process =
                OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                            candidate.th32ProcessID);
            if (process != nullptr && CreatedOf(process) >= benchCreated) {
                family.push_back(candidate.th32ProcessID);
                found.push_back(process);
            } else if (process != nullptr) {
                CloseHandle(process);
            }
        }
    }
    return found;
}

std::string UnfinishedText() {
    char copy[sizeof board->unfinished];
    for (int attempt = 0; attempt < 100; ++attempt) {
        const LONG before = board->sequence;
        CopyMemory(copy, const_cast<const char*>(board->unfinished), sizeof copy);
        if ((before & 1) == 0 && board->sequence == before) {
            break;
        }
        Sleep(1);
    }
    copy[sizeof copy - 1] = '\0';
    return copy;
}

// Ends the bench, then what it started, and says so.
int EndBench(HANDLE bench, HANDLE out, bool still, ULONGLONG stillForMs) {
    DWORD id = GetProcessId(bench);
    const std::vector<HANDLE> started = StartedByBench(id, CreatedOf(bench));
    std::string text =
        still ? "host_bench: the bench failed: it was stopped from outside: none of its threads "
                "has run for " +
                    std::to_string(stillForMs / 1000) +
                    " s (its process suspended or frozen), and its runs' bounds have passed. "
                    "Unfinished:\n"
              : "host_bench: the bench failed: it did not end its runs within their bounds, and "
                "its own watchdog did not end it. Unfinished:\n";
    const std::string unfinished = UnfinishedText();
    text += unfinished.empty() ? "  (no run)\n" : unfinished;
    TerminateProcess(bench, EXIT_BENCH_FAILED);
    WaitForSingleObject(bench, 5000);
    int ended = 0;
    for (const HANDLE process : started) {
        ended += TerminateProcess(process, 1) != 0;
        CloseHandle(process);
    }
    text += "host_bench: its watchdog ended the bench and the " + std::to_string(ended) +
            " program(s) it had started; exit code 3\n";
    Say(out, text);
    return 0;
}

} // namespace

bool StartWatchdogProcess() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE region = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0,
                                             sizeof(Board), nullptr);
    if (region == nullptr) {
        return false;
    }
    board = static_cast<Board*>(MapViewOfFile(region, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Board)));
    HANDLE self = nullptr;
    if (board == nullptr ||
        !DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE,
                         0)) {
        return false;
    }
    TellWatchdogProcess(BenchNowMs() + 60000, "");
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::string line = "host_bench " + Utf8(WATCHDOG_OPTION) + " " +
                             std::to_string(reinterpret_cast<ULONG_PTR>(region)) + " " +
                             std::to_string(reinterpret_cast<ULONG_PTR>(self));
    // Its words go where the bench's own failures go: to the bench's standard error.
    HANDLE error = nullptr;
    DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                    &error, 0, TRUE, DUPLICATE_SAME_ACCESS);
    const ProcessStart start = StartProcess(Utf8(path), line, "", {nullptr, error, error}, 0,
                                            {region, self}, ConsoleOf::Caller);
    if (error != nullptr) {
        CloseHandle(error);
    }
    CloseHandle(self);
    // Only the watchdog process was to have it.
    SetHandleInformation(region, HANDLE_FLAG_INHERIT, 0);
    if (!start.started) {
        return false;
    }
    CloseHandle(start.process.hThread);
    CloseHandle(start.process.hProcess);
    return true;
}

void TellWatchdogProcess(std::uint64_t overdueAtMs, const std::string& unfinished) {
    if (board == nullptr) {
        return;
    }
    const ULONGLONG now = Tick();
    const std::uint64_t benchNow = BenchNowMs();
    const LONG64 overdue = static_cast<LONG64>(
        overdueAtMs > benchNow ? now + (overdueAtMs - benchNow) : now - (benchNow - overdueAtMs));
    InterlockedIncrement(&board->sequence);
    const std::size_t length = std::min(unfinished.size(), sizeof board->unfinished - 1);
    CopyMemory(const_cast<char*>(board->unfinished), unfinished.data(), length);
    board->unfinished[length] = '\0';
    InterlockedIncrement(&board->sequence);
    InterlockedExchange64(&board->overdueTick, overdue);
    InterlockedExchange64(&board->heartbeatTick, static_cast<LONG64>(now));
}

int RunWatchdogProcess(const wchar_t* boardHandle, const wchar_t* benchHandle) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter(EndWatchdog);
    const auto region = reinterpret_cast<HANDLE>(std::wcstoul(boardHandle, nullptr, 10));
    const auto bench = reinterpret_cast<HANDLE>(std::wcstoul(benchHandle, nullptr, 10));
    // Written too: a 64-bit value is read by an interlocked exchange, which writes.
    board = static_cast<Board*>(MapViewOfFile(region, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Board)));
    if (board == nullptr) {
        return 1;
    }
    const HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
    while (WaitForSingleObject(bench, LOOK_EVERY_MS) == WAIT_TIMEOUT) {
        const ULONGLONG now = Tick();
        const auto overdue = static_cast<ULONGLONG>(
            InterlockedCompareExchange64(const_cast<LONG64*>(&board->overdueTick), 0, 0));
        const auto heartbeat = static_cast<ULONGLONG>(
            InterlockedCompareExchange64(const_cast<LONG64*>(&board->heartbeatTick), 0, 0));
        const ULONGLONG stillFor = now > heartbeat ? now - heartbeat : 0;
        const bool still = stillFor >= STILL_MS;
        if (now > overdue + (still ? STILL_GRACE_MS : LOOKING_GRACE_MS)) {
            return EndBench(bench, out, still, stillFor);
        }
    }
    return 0;
}
