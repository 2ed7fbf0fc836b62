// watchdog_process.h: the bench's watchdog in a process of its own. The bench starts itself
// again with a hidden option; that process knows by when the bench's runs will have ended and,
// past it, says so and ends the bench and what the bench started, even when none of the bench's
// own threads runs any more (its process suspended from outside, say), where a thread of the
// bench's would stand still with the rest.
#pragma once

#include <cstdint>
#include <string>

// The option that makes the bench its own watchdog: host_bench WATCHDOG_OPTION BOARD BENCH, both
// handle values that the process inherits.
extern const wchar_t WATCHDOG_OPTION[];

// Starts the watchdog process for this bench; false when it cannot.
bool StartWatchdogProcess();

// What the bench's own watchdog thread tells the process at each of its looks: when (on
// BenchNowMs's clock) the first of the unfinished runs is overdue, and what each waits for.
void TellWatchdogProcess(std::uint64_t overdueAtMs, const std::string& unfinished);

// The watchdog process itself: watches the bench until it ends; its exit code.
int RunWatchdogProcess(const wchar_t* board, const wchar_t* bench);
