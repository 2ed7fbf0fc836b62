// cpu_meter_posix.cpp: CPU time from each thread's schedstat under /proc, in nanoseconds.
#include <dirent.h>

#include <cstdio>

#include "cpu_meter.h"

namespace {

constexpr char SOURCE[] = "Linux /proc schedstat";

// The sum of the first field of every thread's schedstat: its time on a CPU in nanoseconds.
bool SumThreads(const std::string& folder, std::uint64_t* nanoseconds) {
    DIR* tasks = opendir((folder + "/task").c_str());
    if (tasks == nullptr) {
        return false;
    }
    std::uint64_t sum = 0;
    bool any = false;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] < '0' || entry->d_name[0] > '9') {
            continue;
        }
        const std::string path = folder + "/task/" + entry->d_name + "/schedstat";
        if (std::FILE* file = std::fopen(path.c_str(), "r")) {
            unsigned long long onCpu = 0;
            if (std::fscanf(file, "%llu", &onCpu) == 1) {
                sum += onCpu;
                any = true;
            }
            std::fclose(file);
        }
    }
    closedir(tasks);
    *nanoseconds = sum;
    return any;
}

} // namespace

CpuMeter::CpuMeter(const StartedProgram& program)
    : procFolder_("/proc/" + std::to_string(program.processId())), process_(program.handle()),
      source_(SOURCE) {}

bool CpuMeter::Read(std::uint64_t* microseconds) const {
    std::uint64_t nanoseconds = 0;
    if (!SumThreads(procFolder_, &nanoseconds)) {
        return false;
    }
    *microseconds = nanoseconds / 1000;
    return true;
}
