// test_host.cpp: the host's side for end-to-end tests.
#include "test_host.h"

#include <cstdio>
#include <cstring>

// Plays the host for end-to-end tests: a named shared memory region stands in for the host's
// block, and a child process runs against it. A test makes a unique name, creates the region under
// it, then starts the program. Destructors release both, so a program still running at the end of
// a test is killed.
HostBlock::HostBlock(const std::string& name) : name_(name) {
    mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                  sizeof(PluginInterfaceBlock), name.c_str());
    if (mapping_ == nullptr) {
        return;
    }
    void* view = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, 0);
    block_ = static_cast<PluginInterfaceBlock*>(view);
}

HostBlock::~HostBlock() {
    if (block_ != nullptr) {
        UnmapViewOfFile(block_);
    }
    if (mapping_ != nullptr) {
        CloseHandle(mapping_);
    }
}

// The process id separates test programs running at once, the serial separates calls within one:
// the second call with tag "kit" in process 1234 ends in "_kit_1234_2".
std::string UniqueBlockName(const char* tag) {
    static LONG serial = 0;
    char name[64];
    std::snprintf(name, sizeof name, "%s_%s_%lu_%ld", BLOCK_NAME_PREFIX, tag, GetCurrentProcessId(),
                  InterlockedIncrement(&serial));
    return name;
}

std::string ProgramBesideMe(const char* fileName) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path, length);
    // Keeps the last backslash; without one, npos + 1 wraps to 0 and the bare file name is
    // returned.
    directory.resize(directory.find_last_of('\\') + 1);
    return directory + fileName;
}

StartedProgram::StartedProgram(const std::string& program, const std::string& commandLine,
                               const std::string* environment) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::string line = commandLine; // CreateProcessA may write into it
    // Each entry already ends in a zero; the one added here ends the whole list. A null
    // environment lets the child inherit this process's.
    std::string block = environment ? *environment + '\0' : std::string();
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                        environment ? block.data() : nullptr, nullptr, &startup, &info)) {
        return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    processId_ = info.dwProcessId;
}

StartedProgram::~StartedProgram() {
    if (process_ == nullptr) {
        return;
    }
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 99);
        // TerminateProcess returns before the process is gone, hence the bounded wait.
        WaitForSingleObject(process_, 5000);
    }
    CloseHandle(process_);
}

// On a timeout the program keeps running and exitCode is left untouched.
bool StartedProgram::WaitForExit(DWORD milliseconds, DWORD* exitCode) {
    if (process_ == nullptr || WaitForSingleObject(process_, milliseconds) != WAIT_OBJECT_0) {
        return false;
    }
    return GetExitCodeProcess(process_, exitCode) != 0;
}

std::string BlockText(const char* field, int width) {
    // Bounds width to 128.
    char copy[128] = {};
    for (int i = 0; i < width; ++i) {
        copy[i] = Fresh(field[i]);
    }
    return std::string(copy, strnlen(copy, static_cast<std::size_t>(width)));
}

std::string EnvironmentWithout(const char* name) {
    std::string result;
    char* strings = GetEnvironmentStringsA();
    // With the "=" included, removing PATH leaves PATHEXT in place.
    const std::string prefix = std::string(name) + "=";
    for (const char* entry = strings; *entry != '\0'; entry += std::strlen(entry) + 1) {
        if (_strnicmp(entry, prefix.c_str(), prefix.size()) != 0) {
            result.append(entry);
            result.push_back('\0');
        }
    }
    FreeEnvironmentStringsA(strings);
    return result;
}
