// pause_win32.cpp: the timed pause.
#include <windows.h>

#include "../platform.h"

void PlatformPause(std::uint32_t milliseconds) {
    Sleep(milliseconds);
}
