// run_status.h: what each unfinished run waits for, and by when its own bounds end that wait, kept
// where the bench's watchdog can read it from a thread of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Milliseconds since the bench started, on one clock for every thread.
std::uint64_t BenchNowMs();

// One run's entry on the board, from its start to its end.
class RunStatus {
  public:
    explicit RunStatus(const std::string& name);
    ~RunStatus();
    RunStatus(const RunStatus&) = delete;
    RunStatus& operator=(const RunStatus&) = delete;

    // `deadlineMs`, on BenchNowMs's clock, is when the run's own bounds will have ended what it
    // waits for now, the end of its program included.
    void Update(const std::string& waitingFor, std::uint64_t deadlineMs);

  private:
    int slot_;
};

struct RunReport {
    std::string name;
    std::string waitingFor;
    std::uint64_t deadlineMs;
};

// The runs on the board now; empty when the lock cannot be had within a moment.
std::vector<RunReport> UnfinishedRuns();
