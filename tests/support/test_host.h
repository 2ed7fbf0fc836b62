// test_host.h: the host's side for end-to-end tests: a named block, a started program, its end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "interface_block.h"

// A region of the block's size under a name of the test's own, created as the host creates it.
class HostBlock {
  public:
    explicit HostBlock(const std::string& name);
    ~HostBlock();
    HostBlock(const HostBlock&) = delete;
    HostBlock& operator=(const HostBlock&) = delete;

    bool ok() const { return block_ != nullptr; }
    PluginInterfaceBlock& block() { return *block_; }
    const std::string& name() const { return name_; }

  private:
    std::string name_;
    HANDLE mapping_ = nullptr;
    PluginInterfaceBlock* block_ = nullptr;
};

// A name no other test running at the same time uses.
std::string UniqueBlockName(const char* tag);

// The full path of a program built beside the running test program.
std::string ProgramBesideMe(const char* fileName);

// A started program. The command line is passed as it stands: the host decides every token.
class StartedProgram {
  public:
    // `environment`, when given, is a block of NAME=value entries, each ended by a zero byte.
    StartedProgram(const std::string& program, const std::string& commandLine,
                   const std::string* environment = nullptr);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool started() const { return process_ != nullptr; }
    DWORD processId() const { return processId_; }
    // Waits up to the limit; true with the exit code when the program ended.
    bool WaitForExit(DWORD milliseconds, DWORD* exitCode);

  private:
    HANDLE process_ = nullptr;
    DWORD processId_ = 0;
};

// Polls every millisecond until the condition holds or the limit passes; true when it held.
template <typename Condition> bool WaitUntil(DWORD milliseconds, Condition condition) {
    const ULONGLONG end = GetTickCount64() + milliseconds;
    while (!condition()) {
        if (GetTickCount64() >= end) {
            return false;
        }
        Sleep(1);
    }
    return true;
}

// Reads a field the program writes, fresh from memory.
template <typename T> T Fresh(const T& field) {
    return *static_cast<const volatile T*>(&field);
}

std::string BlockText(const char* field, int width);

// This process's environment as a block for a child, less the variables named `name`.
std::string EnvironmentWithout(const char* name);
