// format_posix.cpp: one counter formatted by the C library.
#include <cstdio>

#include "../platform.h"

void PlatformFormatCount(char* buffer, std::size_t size, const char* format, std::int32_t value) {
    std::snprintf(buffer, size, format, static_cast<int>(value));
}
