// broken_writer.cpp: an external program with one deliberate fault, chosen when it is built, for
// showing that the host bench finds it.
#include <windows.h>

#include <cstdio>
#include <cstring>

#ifndef FAULT
#error "build with FAULT set to one of the faults below"
#endif

// The numbers follow the list in CMakeLists.txt.
#define FAULT_APPENDS 1        // adds its lines to an older file instead of replacing it
#define FAULT_WRITES_CWD 2     // writes into its working directory, not beside itself
#define FAULT_NO_MESSAGE 3     // writes the file and says nothing
#define FAULT_SETLOG_TWICE 4   // two SETLOG lines, no SETSERIAL
#define FAULT_SILENT_FAILURE 5 // cannot write the file, says nothing, exits with 0
// Its path in a buffer of MAX_PATH (260) bytes, the file name put behind the folder as far as it
// goes: from a folder whose path leaves less room, a file of a name cut short.
#define FAULT_PATH_260 6

int main() {
    char path[FAULT == FAULT_PATH_260 ? MAX_PATH : 400];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    char* slash = std::strrchr(path, '\\');
    if (FAULT == FAULT_PATH_260 && slash != nullptr) {
        std::snprintf(slash + 1, sizeof path - static_cast<std::size_t>(slash + 1 - path), "%s",
                      "cdx-script-input.txt");
    } else if (length == 0 || length >= sizeof path || slash == nullptr ||
               slash + 1 + sizeof "cdx-script-input.txt" > path + sizeof path) {
        return -1;
    } else {
        std::strcpy(slash + 1, "cdx-script-input.txt");
    }
    const char* target = FAULT == FAULT_WRITES_CWD ? "cdx-script-input.txt" : path;
    std::FILE* file = std::fopen(target, FAULT == FAULT_APPENDS ? "ab" : "wb");
    if (file == nullptr) {
        if (FAULT == FAULT_SILENT_FAILURE) {
            return 0;
        }
        std::puts("ERROR: TEST SUB-SCRIPT FILE NOT WRITTEN");
        return -1;
    }
    const char* first = FAULT == FAULT_SETLOG_TWICE ? "SETLOG \"\"\r\n" : "SETSERIAL \"1\"\r\n";
    std::fputs(first, file);
    std::fputs("SETMACHINETYPE \"Bench\"\r\nSETNOTES \"Broken on purpose\"\r\n", file);
    std::fputs("SETLOG \"\\log\"\r\n", file);
    std::fclose(file);
    if (FAULT != FAULT_NO_MESSAGE) {
        std::printf("TEST SUB-SCRIPT FILE WRITTEN: %s\n", path);
    }
    return 0;
}
