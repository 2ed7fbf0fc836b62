// built_as.h: what a program's own header says it is, a console program or a window program, for a
// hint when a plugin is run as the other kind.
#pragma once

#include <string>

enum class BuiltAs { Unknown, Console, Window };

// The subsystem in the program file's header; Unknown when it cannot be read or is neither.
BuiltAs ProgramBuiltAs(const std::string& utf8Path);

// A note for a plugin run as the kind its header does not say (run with --gui when `gui`), or
// empty. Only a hint: a GUI plugin may be built as a console program too.
std::string KindHint(const std::string& utf8Path, bool gui);
