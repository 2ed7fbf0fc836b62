// cpu_meter.h: a process's CPU time, user and system together, as fine as the system counts it.
#pragma once

#include <cstdint>
#include <string>

#include "test_host.h"

// The CPU time of a started program.
class CpuMeter {
  public:
    explicit CpuMeter(const StartedProgram& program);

    // The CPU time so far, in microseconds; false when it cannot be read.
    bool Read(std::uint64_t* microseconds) const;

    // Where the figures come from, for a report.
    const char* source() const { return source_; }

  private:
    // Where the kernel's per-thread counters are (a /proc folder), or empty for the fallback.
    std::string procFolder_;
    // The process's own handle, for the system's own count where there is no such folder.
    [[maybe_unused]] std::uintptr_t process_ = 0;
    const char* source_ = "";
};
