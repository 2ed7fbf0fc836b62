// test_host_posix.cpp: the test host on POSIX systems: a shared-memory object and execv.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "test_host.h"

// Creates the shared block that tests work on and starts child programs next to it. The HostBlock
// constructor opens, sizes and maps a named object, and a failure at any step leaves block_ null.
// mapping_ is set right after the open, so the destructor closes and unlinks the object even when
// sizing or mapping failed. StartedProgram forks and execs, WaitForExit polls with NowMs and
// PauseMs until the child is reaped, and the destructor kills a child that was not.
HostBlock::HostBlock(const std::string& name) : name_(name) {
    const std::string object = "/" + name;
    // A leftover object of the same name would make the O_EXCL open below fail.
    shm_unlink(object.c_str());
    const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        return;
    }
    mapping_ = static_cast<std::uintptr_t>(fd) + 1; // 0 stays "nothing open"
    if (ftruncate(fd, sizeof(PluginInterfaceBlock)) != 0) {
        return;
    }
    void* view =
        mmap(nullptr, sizeof(PluginInterfaceBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (view != MAP_FAILED) {
        block_ = static_cast<PluginInterfaceBlock*>(view);
    }
}

HostBlock::~HostBlock() {
    if (block_ != nullptr) {
        munmap(block_, sizeof(PluginInterfaceBlock));
    }
    if (mapping_ != 0) {
        close(static_cast<int>(mapping_ - 1));
        shm_unlink(("/" + name_).c_str());
    }
}

std::string UniqueBlockName(const char* tag) {
    static std::atomic<int> serial{0};
    char name[64];
    std::snprintf(name, sizeof name, "%s_%s_%d_%d", BLOCK_NAME_PREFIX, tag,
                  static_cast<int>(getpid()), ++serial);
    return name;
}

std::string ProgramBesideMe(const char* programName) {
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string directory(path, length > 0 ? static_cast<std::size_t>(length) : 0);
    // Keeps the trailing slash. If readlink failed the text is empty, find_last_of gives npos,
    // npos + 1 wraps to 0, and the result is the bare program name.
    directory.resize(directory.find_last_of('/') + 1);
    return directory + programName;
}

StartedProgram::StartedProgram(const std::string& program, const std::vector<std::string>& tokens) {
    std::vector<char*> argv;
    // argv needs writable strings that live until execv, and its pointers stay valid because
    // copies does not grow in the loop.
    std::vector<std::string> copies = tokens;
    for (std::string& token : copies) {
        argv.push_back(token.data());
        commandLine_ += (commandLine_.empty() ? "" : " ") + token;
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return;
    }
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        // Reached only when execv fails. The parent still has started_ true and learns of the
        // failure as exit code 127.
        _exit(127);
    }
    process_ = static_cast<std::uintptr_t>(pid);
    processId_ = static_cast<unsigned long>(pid);
    started_ = true;
}

StartedProgram::~StartedProgram() {
    if (started_ && !ended_) {
        const pid_t pid = static_cast<pid_t>(process_);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

bool StartedProgram::WaitForExit(unsigned milliseconds, unsigned* exitCode) {
    if (!started_) {
        return false;
    }
    const pid_t pid = static_cast<pid_t>(process_);
    const std::uint64_t end = NowMs() + milliseconds;
    while (!ended_) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended_ = true;
            // A child ended by a signal reports 128 plus the signal number, so SIGKILL (9) gives
            // 137.
            exitCode_ = WIFEXITED(status) ? static_cast<unsigned>(WEXITSTATUS(status))
                                          : 128u + static_cast<unsigned>(WTERMSIG(status));
            break;
        }
        if (NowMs() >= end) {
            return false;
        }
        PauseMs(1);
    }
    *exitCode = exitCode_;
    return true;
}

std::uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void PauseMs(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
