// thread_win32.cpp: a detached thread with default security and stack, running at once.
#include <windows.h>

#include "../platform.h"

namespace {

DWORD WINAPI ThreadEntry(LPVOID parameter) {
    reinterpret_cast<PlatformThreadRoutine>(parameter)();
    return 0;
}

} // namespace

bool PlatformStartThread(PlatformThreadRoutine routine) {
    HANDLE thread =
        CreateThread(nullptr, 0, ThreadEntry, reinterpret_cast<LPVOID>(routine), 0, nullptr);
    if (thread == nullptr) {
        return false;
    }
    // Nobody joins the worker; the handle is not needed.
    CloseHandle(thread);
    return true;
}
