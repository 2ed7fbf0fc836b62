// watchdog.h: the bench's guard against its own hang. Past the bound of what it runs (each
// unfinished run's own bounds and a margin), it says what each run was waiting for, ends the
// programs the bench started and exits with the bench's failure code, whatever the bench's other
// threads are doing, a system call that never returns included. Should the whole bench stand
// still (its process suspended from outside), its process of its own (host/watchdog_process.h)
// does it a moment later.
#pragma once

// Starts the watchdog's process and its thread; false when either cannot be started.
bool StartWatchdog();

// A hook for testing the watchdog: when the environment holds HOST_BENCH_TEST_HANG=1, the bench's
// stepping loop calls this and never returns from it.
void HangHereIfAskedTo();
