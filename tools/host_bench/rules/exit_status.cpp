// exit_status.cpp: a program's exit code as a reader looks for it.
#include "rules/exit_status.h"

#include <cstdio>

namespace {

// Turns a process's exit code into text for a reader. ExitCodeText asks IsCrashStatus which form
// to use: a code that fails that test becomes a signed decimal, and one that passes becomes hex
// followed by its name from this table.
const struct {
    std::uint32_t code;
    const char* name;
} STATUS_NAMES[] = {
    {0x80000003u, "breakpoint"},
    {0x80000004u, "single step"},
    {0xC0000005u, "access violation"},
    {0xC0000008u, "invalid handle"},
    {0xC0000017u, "out of memory"},
    {0xC000001Du, "illegal instruction"},
    {0xC0000025u, "noncontinuable exception"},
    {0xC000008Cu, "array bounds exceeded"},
    {0xC000008Eu, "floating-point division by zero"},
    {0xC0000094u, "integer division by zero"},
    {0xC0000095u, "integer overflow"},
    {0xC0000096u, "privileged instruction"},
    {0xC00000FDu, "stack overflow"},
    {0xC0000135u, "a DLL it needs was not found"},
    {0xC0000139u, "an entry point it needs was not found"},
    {0xC0000142u, "a DLL failed to initialise"},
    {0xC000013Au, "ended by Ctrl+C"},
    {0xC0000374u, "heap corruption"},
    {0xC0000409u, "stack buffer overrun"},
    {0xC0000420u, "assertion failure"},
    {0xE06D7363u, "unhandled C++ exception"},
};

} // namespace

// The top bits decide, so a status needs no table entry to count: 0xC0000005 passes the first
// mask, 0x80000003 the second, and 1 neither.
bool IsCrashStatus(std::uint32_t code) {
    // Error and warning statuses, and the exception code the C++ run time raises.
    return (code & 0xC0000000u) == 0xC0000000u || (code & 0xF0000000u) == 0x80000000u ||
           code == 0xE06D7363u;
}

std::string ExitCodeText(std::uint32_t code) {
    if (!IsCrashStatus(code)) {
        return std::to_string(static_cast<std::int32_t>(code));
    }
    char text[80];
    // Stays when the table has no match, so 0xC0000006 gives "0xC0000006, an exception".
    const char* name = "an exception";
    for (const auto& status : STATUS_NAMES) {
        if (status.code == code) {
            name = status.name;
        }
    }
    std::snprintf(text, sizeof text, "0x%08X, %s", static_cast<unsigned>(code), name);
    return text;
}
