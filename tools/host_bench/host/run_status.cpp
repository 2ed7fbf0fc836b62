// run_status.cpp: what each unfinished run waits for, for the watchdog.
#include "host/run_status.h"

#include <chrono>
#include <mutex>

namespace {

// Keeps a board of slots under one lock: a RunStatus takes a slot when made, rewrites its report
// through Update and frees it when destroyed, while UnfinishedRuns copies out the used ones. Runs
// hold an index, not a pointer, since the vector may move its entries as it grows.
struct Entry {
    bool used = false;
    RunReport report;
};

// Never destroyed: the watchdog's thread reads the board every 250 ms, and still runs while the
// bench's statics are destroyed as it exits.
std::timed_mutex& boardLock = *new std::timed_mutex;
std::vector<Entry>& board = *new std::vector<Entry>;

const std::chrono::steady_clock::time_point benchStart = std::chrono::steady_clock::now();

} // namespace

std::uint64_t BenchNowMs() {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - benchStart)
                                          .count());
}

RunStatus::RunStatus(const std::string& name) {
    std::lock_guard<std::timed_mutex> hold(boardLock);
    slot_ = -1;
    // The lowest free slot is reused: with 0 and 2 taken, a new run gets 1.
    for (std::size_t i = 0; i < board.size(); ++i) {
        if (!board[i].used) {
            slot_ = static_cast<int>(i);
            break;
        }
    }
    if (slot_ < 0) {
        slot_ = static_cast<int>(board.size());
        board.emplace_back();
    }
    board[slot_].used = true;
    // Stands until the first Update: made at 5000 ms, the deadline is 65000.
    board[slot_].report = {name, "its start", BenchNowMs() + 60000};
}

RunStatus::~RunStatus() {
    std::lock_guard<std::timed_mutex> hold(boardLock);
    // The entry is kept, not erased, so the other runs' indexes stay right.
    board[slot_].used = false;
}

void RunStatus::Update(const std::string& waitingFor, std::uint64_t deadlineMs) {
    std::lock_guard<std::timed_mutex> hold(boardLock);
    RunReport& report = board[slot_].report;
    if (report.waitingFor != waitingFor) {
        report.waitingFor = waitingFor;
    }
    report.deadlineMs = deadlineMs;
}

std::vector<RunReport> UnfinishedRuns() {
    std::vector<RunReport> reports;
    // The wait is bounded so that a stuck holder cannot block the caller too; an empty result can
    // thus also mean that the lock was not had.
    std::unique_lock<std::timed_mutex> hold(boardLock, std::chrono::milliseconds(500));
    if (!hold.owns_lock()) {
        return reports;
    }
    for (const Entry& entry : board) {
        if (entry.used) {
            reports.push_back(entry.report);
        }
    }
    return reports;
}
