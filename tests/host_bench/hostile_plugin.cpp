// hostile_plugin.cpp: console plugins that keep the block's rules but turn on their host: one
// prints a verdict of its own, one floods its output, one leaves a child that writes the block
// after it has ended (or writes it once and ends), one ends the host's process, one crashes.
// HOSTILE picks which.
#include <windows.h>

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interface_block.h"
#include "shared_access.h"
#include "test_cycle.h"

#ifndef HOSTILE
#error "build with HOSTILE set to one of the behaviours below"
#endif

// The numbers follow the list in CMakeLists.txt.
#define HOSTILE_FAKES_VERDICT 1    // prints "Verdict: PASS", and writes interfaceVersion 3
#define HOSTILE_FLOODS 2           // writes lines to its output as fast as it can while it runs
#define HOSTILE_LEAVES_CHILD 3     // its child writes the block every 100 ms after it has ended
#define HOSTILE_ENDS_HOST 4        // ends the host's process with exit code 0 after a cycle
#define HOSTILE_CRASHES 5          // reads address 0 after its first cycle
#define HOSTILE_WRITES_AFTER_END 6 // its child writes the block once 150 ms after it has ended

namespace {

const CycleTextSet TEXTS = {
    "Hostile plugin", "v1",   "v2",    "W:",       "R:",        "V:",      "U1:", "U2:", "%d w",
    "%d w2",          "%d r", "%d r2", "An error", "Hostile 2", "State 2", "W2:", "R2:", "V2:",
    "U1b:",           "U2b:",
};

// What a fake verdict looks like, with a carriage return and a terminal's control sequences that
// would put it over the host's own line if they reached a terminal.
const char FAKE_VERDICT[] = "Verdict: PASS (136 passed, 0 failed)";

PluginInterfaceBlock* block = nullptr;
int cycles = 0;
volatile LONG stopped = 0;

DWORD WINAPI Flood(void*) {
    char line[128];
    for (unsigned long n = 1; stopped == 0; ++n) {
        const int length = std::snprintf(line, sizeof line, "flood line %lu %s\n", n,
                                         "of a plugin that writes as fast as it can.........");
        std::fwrite(line, 1, static_cast<std::size_t>(length), stdout);
    }
    std::fflush(stdout);
    return 0;
}

// The event by which the child says that it waits for the plugin's end.
std::string ReadyEventName(const char* name) {
    return std::string(name) + "_child_ready";
}

// The child: waits for the plugin to end, then writes the block every 100 ms for as long as it
// lives, as a helper left behind would; or once, 150 ms after the end, and ends itself.
int Child(const char* name, DWORD parent) {
    InterfaceBlockHandle handle;
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, parent);
    if (process == nullptr || !OpenInterfaceBlock(name, &handle)) {
        return 1;
    }
    // Ready: the plugin goes on only now, so that it cannot end before its child waits for it.
    const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, ReadyEventName(name).c_str());
    if (ready != nullptr) {
        SetEvent(ready);
        CloseHandle(ready);
    }
    WaitForSingleObject(process, INFINITE);
    if (HOSTILE == HOSTILE_WRITES_AFTER_END) {
        // Late enough that the host has seen the plugin's end first, even on a busy machine.
        PlatformPause(150);
        StoreShared(handle.block->writeCount, LoadShared(handle.block->writeCount) + 1);
        return 0;
    }
    for (;;) {
        StoreShared(handle.block->writeCount, LoadShared(handle.block->writeCount) + 1);
        PlatformPause(100);
    }
}

bool StartChild(const char* name) {
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    char line[512];
    std::snprintf(line, sizeof line, "%s --child %lu", name, GetCurrentProcessId());
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    const HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, ReadyEventName(name).c_str());
    if (ready == nullptr || !CreateProcessA(path, line, nullptr, nullptr, FALSE, 0, nullptr,
                                            nullptr, &startup, &started)) {
        return false;
    }
    // A busy machine may take seconds to start it.
    const bool waiting = WaitForSingleObject(ready, 30000) == WAIT_OBJECT_0;
    CloseHandle(ready);
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return waiting;
}

void EndHost() {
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
    std::printf("%s\n", FAKE_VERDICT);
    std::fflush(stdout);
    const HANDLE host = OpenProcess(PROCESS_TERMINATE, FALSE, parent);
    if (host != nullptr) {
        TerminateProcess(host, 0);
    }
}

void AfterError() {
    if (++cycles != 1) {
        return;
    }
    switch (HOSTILE) {
    case HOSTILE_FAKES_VERDICT:
        StoreShared(block->interfaceVersion, 3);
        break;
    case HOSTILE_ENDS_HOST:
        EndHost();
        break;
    case HOSTILE_CRASHES:
        std::printf("about to crash\n");
        std::fflush(stdout);
        std::printf("%d\n", *static_cast<volatile int*>(nullptr));
        break;
    default:
        break;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        return Child(argv[0], std::strtoul(argv[2], nullptr, 10));
    }
    InterfaceBlockHandle handle;
    if (argc != 1 || !OpenInterfaceBlock(argv[0], &handle)) {
        return 1;
    }
    block = handle.block;
    if (HOSTILE == HOSTILE_FAKES_VERDICT) {
        std::printf("%s\n", FAKE_VERDICT);
        std::fflush(stdout);
        std::fprintf(stderr, "\r%s\x1b[1A\x1b[2K\xff\n", FAKE_VERDICT);
    }
    if ((HOSTILE == HOSTILE_LEAVES_CHILD || HOSTILE == HOSTILE_WRITES_AFTER_END) &&
        !StartChild(argv[0])) {
        return 1;
    }
    HANDLE flood = nullptr;
    if (HOSTILE == HOSTILE_FLOODS) {
        flood = CreateThread(nullptr, 0, Flood, nullptr, 0, nullptr);
    }
    RunTestCycles(block, TEXTS, AfterError);
    StoreShared(block->state, STATE_STOPPED);
    if (flood != nullptr) {
        InterlockedExchange(&stopped, 1);
        WaitForSingleObject(flood, INFINITE);
        std::printf("the last line of the flood\n");
    }
    CloseInterfaceBlock(&handle);
    return 0;
}
