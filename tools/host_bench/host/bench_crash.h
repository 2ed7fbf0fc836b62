// bench_crash.h: a crash ends the bench, and the programs it starts, at once.
#pragma once

// Sets, for the bench and the programs it starts, that a crash ends the process instead of
// holding it open behind an error dialog (Wine does not heed this for the programs; there its
// debugger's own setting does it, see tools/cdx-wine.sh). A crash of the bench itself says so on
// standard error and ends it with EXIT_BENCH_FAILED.
void EndAtOnceOnCrash();
