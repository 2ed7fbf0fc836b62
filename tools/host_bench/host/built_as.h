// built_as.h: what a program's own header says it is: a console program or a window program, for a
// hint when a plugin is run as the other kind; and the processor it is built for, which decides
// the bench that traces it.
#pragma once

#include <string>

enum class BuiltAs { Unknown, Console, Window };

// The subsystem in the program file's header; Unknown when it cannot be read or is neither.
BuiltAs ProgramBuiltAs(const std::string& utf8Path);

enum class BuiltFor { Unknown, X86, X64, Other };

// The machine in the program file's header: a 32-bit x86 program, a 64-bit x86-64 one, or one for
// another processor; Unknown when it cannot be read.
BuiltFor ProgramBuiltFor(const std::string& utf8Path);

// What this bench is built for itself.
constexpr BuiltFor BENCH_BUILT_FOR = sizeof(void*) == 8 ? BuiltFor::X64 : BuiltFor::X86;

// "a 32-bit program (x86)", "a 64-bit program (x86-64)", ...
const char* BuiltForName(BuiltFor kind);

// A note for a plugin run as the kind its header does not say (run with --gui when `gui`), or
// empty. Only a hint: a GUI plugin may be built as a console program too.
std::string KindHint(const std::string& utf8Path, bool gui);
