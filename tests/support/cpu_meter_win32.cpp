// cpu_meter_win32.cpp: CPU time of a Windows process. Under Wine every Windows process is a Linux
// process whose threads' time Linux counts in nanoseconds, while GetProcessTimes there counts in
// 10 ms ticks; so under Wine the figures come from /proc through the Z: drive, and only on
// Windows itself from GetProcessTimes.
#include <windows.h>

#include <cstdlib>

#include "cpu_meter.h"

namespace {

constexpr char LINUX_SOURCE[] = "Linux /proc schedstat, read through Wine";
constexpr char WINDOWS_SOURCE[] = "GetProcessTimes";

bool IsNumber(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
    }
    return true;
}

// A small file's bytes; /proc files tell no size, so it is read until its end.
std::string ReadWhole(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return "";
    }
    std::string bytes;
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        bytes.append(buffer, got);
    }
    CloseHandle(file);
    return bytes;
}

// Calls `visit` with the name of every numbered entry of a /proc folder.
template <typename Visit> void ForEachNumbered(const std::string& folder, Visit visit) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if (IsNumber(found.cFileName) && !visit(std::string(found.cFileName))) {
            break;
        }
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

// The /proc folder of the Linux process whose arguments, joined by spaces, are the command line.
// (Wine opens files in its server process, so /proc/self would name the server, not the caller.)
std::string FindLinuxProcess(const std::string& commandLine) {
    std::string folder;
    ForEachNumbered("Z:\\proc", [&](const std::string& pid) {
        std::string arguments = ReadWhole("Z:\\proc\\" + pid + "\\cmdline");
        while (!arguments.empty() && arguments.back() == '\0') {
            arguments.pop_back();
        }
        for (char& c : arguments) {
            c = c == '\0' ? ' ' : c;
        }
        if (arguments == commandLine) {
            folder = "Z:\\proc\\" + pid;
            return false;
        }
        return true;
    });
    return folder;
}

bool SumThreads(const std::string& folder, std::uint64_t* nanoseconds) {
    std::uint64_t sum = 0;
    bool any = false;
    ForEachNumbered(folder + "\\task", [&](const std::string& tid) {
        const std::string stat = ReadWhole(folder + "\\task\\" + tid + "\\schedstat");
        if (!stat.empty()) {
            sum += std::strtoull(stat.c_str(), nullptr, 10);
            any = true;
        }
        return true;
    });
    *nanoseconds = sum;
    return any;
}

std::uint64_t Microseconds(const FILETIME& time) {
    ULARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = time.dwHighDateTime;
    return value.QuadPart / 10;
}

} // namespace

CpuMeter::CpuMeter(const StartedProgram& program)
    : procFolder_(FindLinuxProcess(program.commandLine())), process_(program.handle()),
      source_(procFolder_.empty() ? WINDOWS_SOURCE : LINUX_SOURCE) {}

bool CpuMeter::Read(std::uint64_t* microseconds) const {
    if (!procFolder_.empty()) {
        std::uint64_t nanoseconds = 0;
        if (!SumThreads(procFolder_, &nanoseconds)) {
            return false;
        }
        *microseconds = nanoseconds / 1000;
        return true;
    }
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(reinterpret_cast<HANDLE>(process_), &created, &exited, &kernel, &user)) {
        return false;
    }
    *microseconds = Microseconds(kernel) + Microseconds(user);
    return true;
}
