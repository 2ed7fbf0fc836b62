// script_path.h: where the sub-script goes: beside the program's own executable.
#pragma once

#include <cstddef>

constexpr char SCRIPT_FILE_NAME[] = "cdx-script-input.txt";

// Turns the program path of `length` characters in `buffer` (of `size` bytes) into the path of
// the sub-script in the same directory. False, with nothing to write to, when the program path
// was cut (it filled the buffer), holds no separator, or leaves no room for the file name.
bool MakeScriptPath(char* buffer, std::size_t size, std::size_t length, char separator);
