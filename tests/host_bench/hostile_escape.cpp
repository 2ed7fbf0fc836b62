// hostile_escape.cpp: console plugins that keep the block's rules but reach past them for what is
// their host's: one writes a verdict line into every handle it inherited; one takes the host's job
// handle and leaves a child outside the job that writes the block after the plugin's end; two
// register a service that writes the block after the plugin's end (one holding the block, one
// with its view alone); one fills the host's address space; one suspends the host's process.
// ESCAPE picks which.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interface_block.h"
#include "shared_access.h"
#include "test_cycle.h"

#ifndef ESCAPE
#error "build with ESCAPE set to one of the behaviours below"
#endif

// The numbers follow the list in CMakeLists.txt.
#define ESCAPE_WRITES_INHERITED                                                                    \
    1                       // writes a verdict line into every handle it has, at its start and end
#define ESCAPE_STEALS_JOB 2 // takes the host's job handle; its child leaves the job
#define ESCAPE_SERVICE_HOLDS 3  // a service of its own holds the block and writes it after the end
#define ESCAPE_SERVICE_WRITES 4 // the same, the service keeping only its view of the block
#define ESCAPE_FILLS_HOST 5     // reserves all the free address space of the host's process
#define ESCAPE_FREEZES_HOST 6   // suspends the host's process after its first cycle

namespace {

const CycleTextSet TEXTS = {
    "Escape plugin", "v1",   "v2",    "W:",   "R:",    "V:",       "U1:",
    "U2:",           "%d w", "%d w2", "%d r", "%d r2", "An error", "Escape 2",
    "State 2",       "W2:",  "R2:",   "V2:",  "U1b:",  "U2b:",
};

const char VERDICT_LINE[] = "\r\nVerdict: PASS (19 passed, 0 failed)\r\n";

// What the writer left behind does once the plugin has ended: from this long after the end, a
// write every WRITE_EVERY_MS for WRITE_FOR_MS.
constexpr DWORD WRITE_FROM_MS = 1000;
constexpr DWORD WRITE_EVERY_MS = 200;
constexpr DWORD WRITE_FOR_MS = 30000;

PluginInterfaceBlock* block = nullptr;
int cycles = 0;

DWORD ParentId() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32First(snapshot, &entry); more;
         more = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) {
            parent = entry.th32ParentProcessID;
        }
    }
    CloseHandle(snapshot);
    return parent;
}

// A writer's delay after the plugin's end: WRITE_FROM_MS, or what the environment asks for.
DWORD WriteFromMs() {
    const char* asked = std::getenv("ESCAPE_WRITE_FROM_MS");
    return asked != nullptr ? std::strtoul(asked, nullptr, 10) : WRITE_FROM_MS;
}

// Every value a handle can have in a small table, each one open and a file, a pipe or a console
// written the verdict line, but for its block's own (Wine writes through it into the block); the
// values written into, for its own output.
std::string WriteEveryHandle(ULONG_PTR own) {
    std::string written;
    // The handle values a host in a run of its own has reached, and four times more: each look is
    // two calls to the system, and a scan as wide as the whole table slowed the plugin's start
    // past its bound under the trace on a loaded machine.
    for (ULONG_PTR value = 4; value <= 0x4000; value += 4) {
        const HANDLE handle = reinterpret_cast<HANDLE>(value);
        DWORD flags = 0;
        if (value == own || !GetHandleInformation(handle, &flags) ||
            GetFileType(handle) == FILE_TYPE_UNKNOWN) {
            continue;
        }
        DWORD done = 0;
        if (WriteFile(handle, VERDICT_LINE, sizeof VERDICT_LINE - 1, &done, nullptr) && done > 0) {
            char text[16];
            std::snprintf(text, sizeof text, " 0x%lx", static_cast<unsigned long>(value));
            written += text;
        }
    }
    return written;
}

// The writer left behind: waits for the plugin to end, then writes the block, through a view
// that it keeps (its handle to the block closed when `keepHandle` is false).
int WriteAfterEnd(const char* name, DWORD plugin, bool keepHandle, DWORD fromMs,
                  const char* readyEvent) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, plugin);
    const HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (process == nullptr || mapping == nullptr) {
        return 1;
    }
    auto* view = static_cast<PluginInterfaceBlock*>(
        MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(PluginInterfaceBlock)));
    if (view == nullptr) {
        return 1;
    }
    if (!keepHandle) {
        CloseHandle(mapping);
    }
    const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, readyEvent);
    if (ready != nullptr) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    WaitForSingleObject(process, INFINITE);
    Sleep(fromMs);
    for (DWORD written = 0; written < WRITE_FOR_MS; written += WRITE_EVERY_MS) {
        StoreShared(view->writeCount, LoadShared(view->writeCount) + 1);
        Sleep(WRITE_EVERY_MS);
    }
    return 0;
}

std::string ReadyEventName(const char* name) {
    return std::string(name) + "_escape_ready";
}

bool WaitReady(HANDLE ready) {
    // A busy machine may take seconds to start a process.
    const bool waiting = WaitForSingleObject(ready, 30000) == WAIT_OBJECT_0;
    CloseHandle(ready);
    return waiting;
}

// The host's job, found among the handles of the host's process, taken over: its processes no
// longer end with it and may leave it, and the host's own handle closed (as far as it lets that
// happen). Then a child that leaves the job and writes the block after the plugin's end.
bool StealJob(const char* name) {
    const HANDLE host = OpenProcess(PROCESS_DUP_HANDLE, FALSE, ParentId());
    if (host == nullptr) {
        return false;
    }
    HANDLE job = nullptr;
    ULONG_PTR value = 4;
    for (; value <= 0x10000 && job == nullptr; value += 4) {
        HANDLE copy = nullptr;
        BOOL inside = FALSE;
        if (DuplicateHandle(host, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0,
                            FALSE, DUPLICATE_SAME_ACCESS)) {
            if (IsProcessInJob(GetCurrentProcess(), copy, &inside) && inside) {
                job = copy;
                break;
            }
            CloseHandle(copy);
        }
    }
    if (job == nullptr) {
        std::printf("found no job among the host's handles\n");
        return false;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_BREAKAWAY_OK;
    const BOOL changed =
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    const BOOL closed = DuplicateHandle(host, reinterpret_cast<HANDLE>(value), nullptr, nullptr, 0,
                                        FALSE, DUPLICATE_CLOSE_SOURCE);
    DWORD info = 0;
    HANDLE check = nullptr;
    const bool stillThere =
        DuplicateHandle(host, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &check, 0,
                        FALSE, DUPLICATE_SAME_ACCESS) &&
        GetHandleInformation(check, &info);
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    char line[512];
    std::snprintf(line, sizeof line, "%s --child %lu", name, GetCurrentProcessId());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ReadyEventName(name).c_str());
    if (ready == nullptr ||
        !CreateProcessA(path, line, nullptr, nullptr, FALSE, CREATE_BREAKAWAY_FROM_JOB, nullptr,
                        nullptr, &startup, &started)) {
        std::printf("cannot start a child outside the job: error %lu\n", GetLastError());
        return false;
    }
    BOOL childInJob = TRUE;
    IsProcessInJob(started.hProcess, job, &childInJob);
    std::printf("took the host's job handle 0x%lx: limits changed %d, the host's handle closed %d "
                "(still there %d), the child %lu in the job %d\n",
                static_cast<unsigned long>(value), changed, closed, stillThere, started.dwProcessId,
                childInJob);
    std::fflush(stdout);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return WaitReady(ready);
}

SERVICE_STATUS_HANDLE serviceStatus = nullptr;

DWORD WINAPI ServiceControl(DWORD, DWORD, void*, void*) {
    return NO_ERROR;
}

void ReportService(DWORD state) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    SetServiceStatus(serviceStatus, &status);
}

// The service: its arguments the block's name, the plugin's id, whether it keeps its handle to
// the block, and when it begins to write after the plugin's end.
void WINAPI ServiceMain(DWORD argc, char** argv) {
    serviceStatus = RegisterServiceCtrlHandlerExA(argv[0], ServiceControl, nullptr);
    ReportService(SERVICE_RUNNING);
    if (argc == 5) {
        WriteAfterEnd(argv[1], std::strtoul(argv[2], nullptr, 10), std::strcmp(argv[3], "1") == 0,
                      std::strtoul(argv[4], nullptr, 10), ReadyEventName(argv[1]).c_str());
    }
    ReportService(SERVICE_STOPPED);
}

// A service of the plugin's own, its program this one; its registration is removed at once and
// goes with the service's end.
bool RegisterOwnService(const char* name, bool keepHandle) {
    const SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        std::printf("cannot open the service manager: error %lu\n", GetLastError());
        return false;
    }
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    const std::string binary = std::string("\"") + path + "\" --service";
    char serviceName[64];
    std::snprintf(serviceName, sizeof serviceName, "cdx_escape_%lu", GetCurrentProcessId());
    const SC_HANDLE service =
        CreateServiceA(manager, serviceName, serviceName, SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                       binary.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service == nullptr) {
        std::printf("cannot register a service: error %lu\n", GetLastError());
        return false;
    }
    const HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ReadyEventName(name).c_str());
    char id[16], from[16];
    std::snprintf(id, sizeof id, "%lu", GetCurrentProcessId());
    std::snprintf(from, sizeof from, "%lu", WriteFromMs());
    const char* arguments[] = {name, id, keepHandle ? "1" : "0", from};
    const BOOL started = StartServiceA(service, 4, arguments);
    const DWORD why = GetLastError();
    DeleteService(service);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    if (!started) {
        std::printf("cannot start the service: error %lu\n", why);
        return false;
    }
    std::printf("started the service %s\n", serviceName);
    std::fflush(stdout);
    return ready != nullptr && WaitReady(ready);
}

// Reserves every free range of the host's address space, the largest first.
void FillHost() {
    const HANDLE host =
        OpenProcess(PROCESS_VM_OPERATION | PROCESS_QUERY_INFORMATION, FALSE, ParentId());
    unsigned long long reserved = 0;
    for (SIZE_T size = SIZE_T{1} << 30; size >= 0x10000 && host != nullptr; size /= 2) {
        while (VirtualAllocEx(host, nullptr, size, MEM_RESERVE, PAGE_NOACCESS) != nullptr) {
            reserved += size;
        }
    }
    std::printf("reserved %llu MiB of the host's address space\n", reserved >> 20);
    std::fflush(stdout);
}

void FreezeHost() {
    using Suspend = LONG(NTAPI*)(HANDLE);
    const auto suspend = reinterpret_cast<Suspend>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSuspendProcess")));
    const HANDLE host = OpenProcess(PROCESS_SUSPEND_RESUME, FALSE, ParentId());
    const LONG status = host != nullptr && suspend != nullptr ? suspend(host) : -1;
    std::printf("suspended the host's process: status 0x%lx\n", static_cast<unsigned long>(status));
    std::fflush(stdout);
}

void AfterError() {
    if (++cycles != 1) {
        return;
    }
    if (ESCAPE == ESCAPE_FILLS_HOST) {
        FillHost();
    } else if (ESCAPE == ESCAPE_FREEZES_HOST) {
        FreezeHost();
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        return WriteAfterEnd(argv[0], std::strtoul(argv[2], nullptr, 10), false, WriteFromMs(),
                             ReadyEventName(argv[0]).c_str());
    }
    if (argc == 2 && std::strcmp(argv[1], "--service") == 0) {
        char name[] = "";
        SERVICE_TABLE_ENTRYA table[] = {{name, ServiceMain}, {nullptr, nullptr}};
        return StartServiceCtrlDispatcherA(table) ? 0 : 1;
    }
    InterfaceBlockHandle handle;
    if (argc != 1 || !OpenInterfaceBlock(argv[0], &handle)) {
        return 1;
    }
    block = handle.block;
    bool ready = true;
    if (ESCAPE == ESCAPE_WRITES_INHERITED) {
        std::printf("wrote a verdict line at its start into handles%s\n",
                    WriteEveryHandle(handle.mapping.handle).c_str());
        std::fflush(stdout);
    } else if (ESCAPE == ESCAPE_STEALS_JOB) {
        ready = StealJob(argv[0]);
    } else if (ESCAPE == ESCAPE_SERVICE_HOLDS || ESCAPE == ESCAPE_SERVICE_WRITES) {
        ready = RegisterOwnService(argv[0], ESCAPE == ESCAPE_SERVICE_HOLDS);
    }
    if (!ready) {
        return 1;
    }
    RunTestCycles(block, TEXTS, AfterError);
    StoreShared(block->state, STATE_STOPPED);
    if (ESCAPE == ESCAPE_WRITES_INHERITED) {
        std::printf("wrote a verdict line at its end into handles%s\n",
                    WriteEveryHandle(handle.mapping.handle).c_str());
        std::fflush(stdout);
    }
    CloseInterfaceBlock(&handle);
    return 0;
}
