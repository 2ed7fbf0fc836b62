// script_check.h: reads a sub-script as the host takes it.
#pragma once

#include <string>
#include <vector>

struct ScriptCommand {
    std::string keyword;
    std::string argument;
};

// Splits the file's bytes into commands: CR LF lines, each a known upper-case keyword, one
// space and a double-quoted argument. False, with the first fault, when a line breaks the form.
bool ParseScript(const std::string& bytes, std::vector<ScriptCommand>* commands,
                 std::string* fault);

// What keeps the commands from being exactly SETSERIAL, SETMACHINETYPE, SETNOTES and SETLOG,
// each once and in that order, or nothing.
std::string CommandOrderFault(const std::vector<ScriptCommand>& commands);
