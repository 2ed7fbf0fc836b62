// pause_posix.cpp: the timed pause.
#include <cerrno>
#include <ctime>

#include "../platform.h"

void PlatformPause(std::uint32_t milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal cuts the pause short; sleep the rest.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
