// system.h: the sub-script writer's few system calls, implemented once per platform.
#pragma once

#include <cstddef>
#include <cstdio>

// The separator between a directory and a name, as the system writes paths.
extern const char PATH_SEPARATOR;

// The full path of the running program into `buffer`; returns its length, which equals `size`
// when the path did not fit and was cut, and 0 on failure.
std::size_t GetProgramPath(char* buffer, std::size_t size);

// Creates or empties the file for writing lines; null when it cannot be opened.
std::FILE* CreateTextFile(const char* path);

// Writes one line and the system's line end; false when the write failed.
bool WriteTextLine(std::FILE* file, const char* line);

void PauseMilliseconds(unsigned milliseconds);
