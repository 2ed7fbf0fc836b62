// test_host_win32.cpp: the test host on Windows: a named file mapping and CreateProcessA.
#include <windows.h>

#include <cstdio>

#include "test_host.h"

// Does on Windows what the tests need from a host: a named block in shared memory, and child
// programs that can be waited for. HostBlock keeps the mapping handle and the view apart, so a
// failed view leaves block_ null while the destructor still closes the handle. StartedProgram
// holds the process handle from a successful start until its destructor, which lets WaitForExit be
// called repeatedly.
HostBlock::HostBlock(const std::string& name) : name_(name) {
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(PluginInterfaceBlock), name.c_str());
    if (mapping == nullptr) {
        return;
    }
    mapping_ = reinterpret_cast<std::uintptr_t>(mapping);
    block_ =
        static_cast<PluginInterfaceBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
}

HostBlock::~HostBlock() {
    if (block_ != nullptr) {
        UnmapViewOfFile(block_);
    }
    if (mapping_ != 0) {
        CloseHandle(reinterpret_cast<HANDLE>(mapping_));
    }
}

std::string UniqueBlockName(const char* tag) {
    static LONG serial = 0;
    char name[64];
    std::snprintf(name, sizeof name, "%s_%s_%lu_%ld", BLOCK_NAME_PREFIX, tag, GetCurrentProcessId(),
                  InterlockedIncrement(&serial));
    return name;
}

std::string ProgramBesideMe(const char* programName) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path, length);
    // Keeps the trailing backslash, so the program name can be appended directly.
    directory.resize(directory.find_last_of('\\') + 1);
    return directory + programName + ".exe";
}

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& tokens) {
    // The tokens of these tests hold no spaces or quotes: joined, the start-up splits them back.
    for (const std::string& token : tokens) {
        commandLine_ += (commandLine_.empty() ? "" : " ") + token;
    }
    // CreateProcessA takes a non-const command line, so it gets a copy and commandLine_ keeps the
    // joined tokens.
    std::string line = commandLine_;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
        return;
    }
    // Only the process handle is used later. The thread handle would leak if it stayed open.
    CloseHandle(info.hThread);
    process_ = reinterpret_cast<std::uintptr_t>(info.hProcess);
    processId_ = info.dwProcessId;
    started_ = true;
}

StartedProgram::~StartedProgram() {
    if (!started_) {
        return;
    }
    HANDLE process = reinterpret_cast<HANDLE>(process_);
    // A wait of 0 ms only asks whether the child still runs. If so it is ended with code 99 and
    // given up to 5 seconds to go.
    if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
}

bool StartedProgram::WaitForExit(unsigned milliseconds, unsigned* exitCode) {
    HANDLE process = reinterpret_cast<HANDLE>(process_);
    DWORD code = 0;
    // started_ is tested first, so no wait is made on a handle that was never obtained. A timeout
    // returns false and leaves *exitCode untouched.
    if (!started_ || WaitForSingleObject(process, milliseconds) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(process, &code)) {
        return false;
    }
    *exitCode = code;
    return true;
}

std::uint64_t NowMs() {
    return GetTickCount64();
}

void PauseMs(unsigned milliseconds) {
    Sleep(milliseconds);
}
