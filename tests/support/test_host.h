// test_host.h: the host's side for end-to-end tests: a named block, a started program, its end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "block_text.h"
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
    std::uintptr_t mapping_ = 0;
    PluginInterfaceBlock* block_ = nullptr;
};

// A name no other test running at the same time uses.
std::string UniqueBlockName(const char* tag);

// The full path of a program built beside the running test program, by its name without the
// system's ending for programs.
std::string ProgramBesideMe(const char* programName);

// A started program. The tokens are exactly what the program finds in its argument vector: the
// host decides every one, the program's own name included or not.
class StartedProgram {
  public:
    StartedProgram(const std::string& program, const std::vector<std::string>& tokens);
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    bool started() const { return started_; }
    unsigned long processId() const { return processId_; }
    // The system's handle of the process (on POSIX systems its id).
    std::uintptr_t handle() const { return process_; }
    // The tokens joined by single spaces, as the program was started.
    const std::string& commandLine() const { return commandLine_; }
    // Waits up to the limit; true with the exit code when the program ended.
    bool WaitForExit(unsigned milliseconds, unsigned* exitCode);

  private:
    std::string commandLine_;
    bool started_ = false;
    bool ended_ = false;
    unsigned exitCode_ = 0;
    std::uintptr_t process_ = 0;
    unsigned long processId_ = 0;
};

// Milliseconds from a fixed point, for measuring.
std::uint64_t NowMs();
void PauseMs(unsigned milliseconds);

// Polls every millisecond until the condition holds or the limit passes; true when it held.
template <typename Condition> bool WaitUntil(unsigned milliseconds, Condition condition) {
    const std::uint64_t end = NowMs() + milliseconds;
    while (!condition()) {
        if (NowMs() >= end) {
            return false;
        }
        PauseMs(1);
    }
    return true;
}

// Reads a field the program writes, fresh from memory.
template <typename T> T Fresh(const T& field) {
    return *static_cast<const volatile T*>(&field);
}
