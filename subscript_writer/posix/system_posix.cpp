// system_posix.cpp: the sub-script writer's system calls on POSIX systems.
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "../system.h"

const char PATH_SEPARATOR = '/';

std::size_t GetProgramPath(char* buffer, std::size_t size) {
    const ssize_t length = readlink("/proc/self/exe", buffer, size);
    if (length <= 0) {
        return 0;
    }
    // A path that fills the buffer may have been cut; the caller refuses it.
    if (static_cast<std::size_t>(length) >= size) {
        return size;
    }
    buffer[length] = '\0';
    return static_cast<std::size_t>(length);
}

std::FILE* CreateTextFile(const char* path) {
    return std::fopen(path, "w");
}

// The host reads CR LF lines whatever system wrote them.
bool WriteTextLine(std::FILE* file, const char* line) {
    return std::fputs(line, file) >= 0 && std::fputs("\r\n", file) >= 0;
}

void PauseMilliseconds(unsigned milliseconds) {
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}
