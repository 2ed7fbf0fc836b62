// cycle_bench.cpp: how closely the console plugin keeps its cycle, what it costs, and its size.
//
// In one run: a bare loop of 200 pauses of 10 ms (the floor any cycle at load level 100 stands
// on), then the real plugin for a few cycles at load level 100 with a host that takes every
// error at once, its CPU time from the system, and the size of its executable.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "interface_block.h"

namespace {

constexpr int MEASURED_CYCLES = 4;
constexpr double IDEAL_MS = 2000.0;

double NowMs() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

std::string Beside(const char* name) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of('\\') + 1) + name;
}

double Seconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return static_cast<double>(value.QuadPart) / 1e7;
}

// The child's CPU time so far, user and kernel, in milliseconds.
double CpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    GetProcessTimes(process, &created, &exited, &kernel, &user);
    return (Seconds(kernel) + Seconds(user)) * 1000.0;
}

template <typename T> T Fresh(const T& field) {
    return *static_cast<const volatile T*>(&field);
}

} // namespace

int main() {
    // The floor: the same pauses the two phases make, and nothing else.
    const double floorStart = NowMs();
    const double floorCpuStart = CpuMs(GetCurrentProcess());
    for (int i = 0; i < 200; ++i) {
        Sleep(10);
    }
    const double floorMs = NowMs() - floorStart;
    const double floorCpuMs = CpuMs(GetCurrentProcess()) - floorCpuStart;

    char name[64];
    std::snprintf(name, sizeof name, "%s_cycle_bench_%lu", BLOCK_NAME_PREFIX,
                  GetCurrentProcessId());
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(PluginInterfaceBlock), name);
    auto* block = mapping ? static_cast<PluginInterfaceBlock*>(
                                MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0))
                          : nullptr;
    if (block == nullptr) {
        std::fprintf(stderr, "cycle_bench: cannot create the block\n");
        return 1;
    }
    std::memset(block, 0, sizeof *block);
    block->loadLevel = 100;
    block->running = 1;

    const std::string plugin = Beside("plugin.exe");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(plugin.c_str(), name, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "cycle_bench: cannot start %s\n", plugin.c_str());
        return 1;
    }
    CloseHandle(process.hThread);

    // Times and CPU use at each cycle's end; the start-up before the first end is left out.
    double cycleEnds[MEASURED_CYCLES + 1] = {};
    double cpuAtEnd[MEASURED_CYCLES + 1] = {};
    std::int32_t seen = 0;
    const double started = NowMs();
    while (seen <= MEASURED_CYCLES && NowMs() - started < 60000) {
        const std::int32_t cycles = Fresh(block->cycleCount);
        if (cycles != seen && cycles <= MEASURED_CYCLES) {
            cycleEnds[cycles] = NowMs();
            cpuAtEnd[cycles] = CpuMs(process.hProcess);
            seen = cycles;
            if (seen == MEASURED_CYCLES) {
                break;
            }
        }
        if (Fresh(block->errorPending)) {
            block->errorPending = 0;
        }
        if (Fresh(block->labelsChanged)) {
            block->labelsChanged = 0;
        }
        Sleep(1);
    }
    block->running = 0;
    WaitForSingleObject(process.hProcess, 10000);
    const double totalCpuMs = CpuMs(process.hProcess);
    CloseHandle(process.hProcess);

    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    GetFileAttributesExA(plugin.c_str(), GetFileExInfoStandard, &attributes);
    const double sizeKiB = attributes.nFileSizeLow / 1024.0;

    if (seen < MEASURED_CYCLES) {
        std::fprintf(stderr, "cycle_bench: only %d cycles in a minute\n", seen);
        return 1;
    }
    const double periodMs = (cycleEnds[MEASURED_CYCLES] - cycleEnds[1]) / (MEASURED_CYCLES - 1);
    const double cpuMs = cpuAtEnd[MEASURED_CYCLES] - cpuAtEnd[1];
    const double cpuPerCycle = cpuMs / (MEASURED_CYCLES - 1);
    const double overFloor = periodMs / floorMs - 1.0;
    std::printf("bare loop of 200 x Sleep(10)   %8.1f ms   ratio to 2000 ms %.4f\n", floorMs,
                floorMs / IDEAL_MS);
    std::printf("cycle period at load level 100 %8.1f ms   ratio to 2000 ms %.4f\n", periodMs,
                periodMs / IDEAL_MS);
    std::printf("period over the bare loop      %+8.2f %%   target within 0.5 %%: %s\n",
                overFloor * 100.0, overFloor < 0.005 && overFloor > -0.005 ? "met" : "MISSED");
    std::printf("plugin CPU time per cycle      %8.3f ms   (%.1f ms over cycles 2 to %d; %.1f ms "
                "in all with start-up) target under 1 ms: %s\n",
                cpuPerCycle, cpuMs, MEASURED_CYCLES, totalCpuMs,
                cpuPerCycle < 1.0 ? "met" : "MISSED");
    std::printf("the bare loop's own CPU time   %8.3f ms   (what 200 pauses cost on this system)\n",
                floorCpuMs);
    std::printf("plugin.exe size                %8.1f KiB  target under 48 KiB: %s\n", sizeKiB,
                sizeKiB < 48.0 ? "met" : "MISSED");
    return 0;
}
