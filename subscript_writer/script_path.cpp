// script_path.cpp: the sub-script's path, built in the buffer that held the program's path.
#include "script_path.h"

#include <cstring>

bool MakeScriptPath(char* buffer, std::size_t size, std::size_t length, char separator) {
    // A path that filled the buffer was cut: its directory part cannot be trusted.
    if (length == 0 || length >= size) {
        return false;
    }
    const char* last = nullptr;
    for (std::size_t i = 0; i < length; ++i) {
        if (buffer[i] == separator) {
            last = buffer + i;
        }
    }
    if (last == nullptr) {
        return false;
    }
    const std::size_t directory = static_cast<std::size_t>(last - buffer);
    // The directory, one separator, the name and its zero byte.
    if (directory + 1 + sizeof SCRIPT_FILE_NAME > size) {
        return false;
    }
    std::memcpy(buffer + directory + 1, SCRIPT_FILE_NAME, sizeof SCRIPT_FILE_NAME);
    return true;
}
