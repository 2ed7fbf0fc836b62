// script_check.cpp: reads a sub-script as the host takes it.
#include "rules/script_check.h"

namespace {

// The order matters as well as the words: CommandOrderFault compares each command with the keyword
// at its own position.
const char* const KEYWORDS[] = {"SETSERIAL", "SETMACHINETYPE", "SETNOTES", "SETLOG"};

bool IsKeyword(const std::string& word) {
    for (const char* keyword : KEYWORDS) {
        if (word == keyword) {
            return true;
        }
    }
    return false;
}

// Returns an empty text for a sound line. The line SETNOTES "a b" gives the keyword SETNOTES and
// the argument a b, since only the first space separates.
std::string LineFault(const std::string& line, ScriptCommand* command) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) {
        return "no space after the keyword";
    }
    command->keyword = line.substr(0, space);
    if (!IsKeyword(command->keyword)) {
        return "unknown keyword \"" + command->keyword + "\"";
    }
    const std::string rest = line.substr(space + 1);
    // The size test keeps a lone quote from serving as both the opening and the closing one. A
    // second space after the keyword fails here too, as the rest then starts with a space.
    if (rest.size() < 2 || rest.front() != '"' || rest.back() != '"') {
        return "the argument is not one double-quoted text after one space";
    }
    command->argument = rest.substr(1, rest.size() - 2);
    if (command->argument.find('"') != std::string::npos) {
        return "a double quote inside the argument";
    }
    return "";
}

} // namespace

// Stops at the first fault. Commands are appended to what the caller passed in, and those of the
// lines before a fault stay there; `fault` is written only on failure.
bool ParseScript(const std::string& bytes, std::vector<ScriptCommand>* commands,
                 std::string* fault) {
    if (bytes.empty()) {
        *fault = "the file is empty";
        return false;
    }
    std::size_t start = 0;
    int number = 1;
    while (start < bytes.size()) {
        const std::size_t end = bytes.find("\r\n", start);
        if (end == std::string::npos) {
            *fault = "line " + std::to_string(number) + " does not end with CR LF";
            return false;
        }
        const std::string line = bytes.substr(start, end - start);
        // The line was cut at the first CR LF pair, so a CR or LF still inside it stands alone.
        if (line.find_first_of("\r\n") != std::string::npos) {
            *fault = "line " + std::to_string(number) + " holds a lone CR or LF";
            return false;
        }
        ScriptCommand command;
        const std::string lineFault = LineFault(line, &command);
        if (!lineFault.empty()) {
            *fault = "line " + std::to_string(number) + ": " + lineFault;
            return false;
        }
        commands->push_back(command);
        // Steps over both CR and LF. After the last line `start` equals the size, so the closing
        // pair does not count as one more, empty line.
        start = end + 2;
        ++number;
    }
    return true;
}

// A wrong keyword is reported before a wrong count. Three commands in the right order give "3
// commands, not the four".
std::string CommandOrderFault(const std::vector<ScriptCommand>& commands) {
    const std::size_t expected = sizeof KEYWORDS / sizeof KEYWORDS[0];
    for (std::size_t i = 0; i < commands.size() && i < expected; ++i) {
        if (commands[i].keyword != KEYWORDS[i]) {
            return "line " + std::to_string(i + 1) + " is " + commands[i].keyword + ", not " +
                   KEYWORDS[i];
        }
    }
    if (commands.size() != expected) {
        return std::to_string(commands.size()) + " commands, not the four";
    }
    return "";
}
