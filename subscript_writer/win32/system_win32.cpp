// system_win32.cpp: the sub-script writer's system calls on Windows.
#include <windows.h>

#include "../system.h"

const char PATH_SEPARATOR = '\\';

std::size_t GetProgramPath(char* buffer, std::size_t size) {
    return GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
}

// Text mode turns each line feed into the carriage return and line feed the host expects.
std::FILE* CreateTextFile(const char* path) {
    return std::fopen(path, "wt");
}

bool WriteTextLine(std::FILE* file, const char* line) {
    return std::fputs(line, file) >= 0 && std::fputc('\n', file) != EOF;
}

void PauseMilliseconds(unsigned milliseconds) {
    Sleep(milliseconds);
}
