// format_win32.cpp: one counter formatted by the system's C run time.
#include <cstdio>

#include "../platform.h"

void PlatformFormatCount(char* buffer, std::size_t size, const char* format, std::int32_t value) {
    // The run time's _snprintf leaves the zero byte out when the text fills the buffer or is cut,
    // so it is set here in every case.
    _snprintf(buffer, size, format, static_cast<int>(value));
    buffer[size - 1] = '\0';
}
