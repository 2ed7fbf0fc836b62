// bench_crash.h: a crash ends the bench, and the programs it starts, at once.
#pragma once

// Sets, for the bench and the programs it starts, that a crash ends the process instead of
// holding it open behind an error dialog (Wine does not heed this for the programs; there its
// debugger's own setting does it, see tools/cdx-wine.sh). A crash of the bench itself, whatever
// its cause (an exception of the system's, one of the C++ run time's that nothing caught, an abort,
// memory that could not be had), says so on standard error, ends the programs it started and
// ends it with EXIT_BENCH_FAILED. Some address space is kept in reserve from the start and given
// back first, so that the bench, and under Wine the system's own code, can still end it when a
// program has filled the rest.
void EndAtOnceOnCrash();

// Ends the bench as above, for want of memory, when its free address space has run low (a program
// it runs may fill it from outside). Called now and then by the watchdog's thread.
void EndIfOutOfRoom();
