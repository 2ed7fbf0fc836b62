// bench_clock.h: milliseconds since the clock was made, from the performance counter.
#pragma once

#include <windows.h>

#include <cstdint>

class BenchClock {
  public:
    BenchClock() {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }
    std::uint64_t Ms() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<std::uint64_t>((now.QuadPart - start_.QuadPart) * 1000 /
                                          frequency_.QuadPart);
    }

  private:
    LARGE_INTEGER frequency_, start_;
};
