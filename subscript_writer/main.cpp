// main.cpp: the sub-script writer; leaves four host commands in a file beside its executable.
#include <cstdio>

#include "script_path.h"
#include "system.h"

namespace {

constexpr std::size_t PATH_BUFFER_SIZE = 400;

// Written as they stand, one command a line.
const char* const SCRIPT_LINES[] = {
    "SETSERIAL \"1234-shdfgdhs-GHGHG\"",
    "SETMACHINETYPE \"Dell XPS800\"",
    "SETNOTES \"Test notes defined by the external application.\"",
    "SETLOG \"\\Program Files\\Plugin\\plugin_log\"",
};

char path[PATH_BUFFER_SIZE];

// Writes every line and closes the file; false when any write or the close failed. The file is
// then removed: opening it emptied any older one already, and a sub-script the host reads half of
// is worse than none.
bool WriteScript(std::FILE* file, const char* scriptPath) {
    bool written = true;
    for (const char* line : SCRIPT_LINES) {
        written = written && WriteTextLine(file, line);
    }
    const bool closed = std::fclose(file) == 0;
    if (written && closed) {
        return true;
    }
    std::remove(scriptPath);
    return false;
}

// Console lines are put out whole rather than formatted, so that no formatter is linked in.
void Say(const char* text, const char* detail) {
    std::fputs(text, stdout);
    std::fputs(detail, stdout);
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

int Fail() {
    Say("ERROR: TEST SUB-SCRIPT FILE NOT WRITTEN", "");
    PauseMilliseconds(2000);
    return -1;
}

} // namespace

int main() {
    const std::size_t length = GetProgramPath(path, PATH_BUFFER_SIZE);
    if (!MakeScriptPath(path, PATH_BUFFER_SIZE, length, PATH_SEPARATOR)) {
        return Fail();
    }
    std::FILE* file = CreateTextFile(path);
    if (file == nullptr || !WriteScript(file, path)) {
        return Fail();
    }
    Say("TEST SUB-SCRIPT FILE WRITTEN: ", path);
    PauseMilliseconds(1000);
    return 0;
}
