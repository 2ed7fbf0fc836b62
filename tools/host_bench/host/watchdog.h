// watchdog.h: the bench's guard against its own hang. Past the bound of what it runs (each
// unfinished run's own bounds and a margin), it says what each run was waiting for, ends the
// programs the bench started and exits with the bench's failure code, whatever the bench's other
// threads are doing, a system call that never returns included.
#pragma once

// Starts the watchdog's thread; false when it cannot be started.
bool StartWatchdog();

// A hook for testing the watchdog: when the environment holds HOST_BENCH_TEST_HANG=1, the bench's
// stepping loop calls this and never returns from it.
void HangHereIfAskedTo();
