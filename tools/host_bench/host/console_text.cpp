// console_text.cpp: the bench's UTF-8 text on a console.
#include "host/console_text.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>

namespace {

UINT codePageBefore = 0;

void RestoreCodePage() {
    SetConsoleOutputCP(codePageBefore);
}

bool IsConsole(DWORD which) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// The bytes go to the console as they are: in text mode some run times take each byte for a
// character of their own code page, and unbuffered they write a character's bytes one by one.
void WriteWhole(std::FILE* stream) {
    _setmode(_fileno(stream), _O_BINARY);
    std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
}

} // namespace

void UseUtf8Console() {
    const bool output = IsConsole(STD_OUTPUT_HANDLE);
    const bool error = IsConsole(STD_ERROR_HANDLE);
    if (!output && !error) {
        return;
    }
    codePageBefore = GetConsoleOutputCP();
    if (codePageBefore != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        std::atexit(RestoreCodePage);
    }
    if (output) {
        WriteWhole(stdout);
    }
    if (error) {
        WriteWhole(stderr);
    }
}
