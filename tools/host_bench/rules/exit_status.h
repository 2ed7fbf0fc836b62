// exit_status.h: a program's exit code as a reader looks for it: a plain code in decimal, a crash
// (a status of the system's) in hex with its name.
#pragma once

#include <cstdint>
#include <string>

// True for the codes the system gives a process that ended by an exception or was ended for one
// (0xC0000005 and the like), not by its own exit.
bool IsCrashStatus(std::uint32_t code);

// "0", "1", "-1", or "0xC0000005, access violation".
std::string ExitCodeText(std::uint32_t code);
