// program_under_test.cpp: the program that the bench runs.
#include "host/program_under_test.h"

#include <chrono>
#include <mutex>

#include "host/run_status.h"
#include "host/system_message.h"

namespace {

// Every process the bench has started and not yet released, for the watchdog.
std::timed_mutex startedLock;
std::vector<HANDLE> startedProcesses;

// A job that ends every program the bench started when the bench itself ends, however it ends:
// no plugin is left running on a block that nobody looks at any more.
HANDLE ProgramsJob() {
    static const HANDLE job = [] {
        const HANDLE made = CreateJobObjectA(nullptr, nullptr);
        if (made != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
            limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                    sizeof limits);
        }
        return made;
    }();
    return job;
}

void Register(HANDLE process) {
    if (ProgramsJob() != nullptr) {
        AssignProcessToJobObject(ProgramsJob(), process);
    }
    std::lock_guard<std::timed_mutex> hold(startedLock);
    startedProcesses.push_back(process);
}

void Unregister(HANDLE process) {
    std::lock_guard<std::timed_mutex> hold(startedLock);
    for (std::size_t i = 0; i < startedProcesses.size(); ++i) {
        if (startedProcesses[i] == process) {
            startedProcesses.erase(startedProcesses.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

struct WindowSearch {
    DWORD processId;
    std::vector<HWND> windows;
};

BOOL CALLBACK CollectWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId) {
        search->windows.push_back(window);
    }
    return TRUE;
}

std::vector<HWND> WindowsOf(DWORD processId) {
    WindowSearch search{processId, {}};
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
    return search.windows;
}

struct ControlSearch {
    int id;
    HWND found;
};

BOOL CALLBACK FindControl(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<ControlSearch*>(context);
    if (GetDlgCtrlID(window) == search->id) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The control of this id anywhere in the window: a direct child, or one inside a panel or a
// group of the window's own.
HWND ControlOf(HWND window, int id) {
    if (window == nullptr) {
        return nullptr;
    }
    const HWND child = GetDlgItem(window, id);
    if (child != nullptr) {
        return child;
    }
    ControlSearch search{id, nullptr};
    EnumChildWindows(window, FindControl, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

} // namespace

bool ResolveProgram(const std::string& name, std::string* path) {
    const std::size_t base = name.find_last_of("\\/:");
    const std::string file = base == std::string::npos ? name : name.substr(base + 1);
    const bool hasExtension = file.find('.') != std::string::npos;
    for (const std::string& candidate : {name, name + ".exe"}) {
        if ((candidate == name || !hasExtension) && FileExists(candidate)) {
            char full[MAX_PATH * 2];
            const DWORD length = GetFullPathNameA(candidate.c_str(), sizeof full, full, nullptr);
            *path = length > 0 && length < sizeof full ? full : candidate;
            return true;
        }
    }
    if (base == std::string::npos) {
        char found[MAX_PATH * 2];
        const DWORD length =
            SearchPathA(nullptr, name.c_str(), ".exe", sizeof found, found, nullptr);
        if (length > 0 && length < sizeof found) {
            *path = found;
            return true;
        }
    }
    return false;
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DisplayUsable() {
    GetDesktopWindow();
    const HWND probe = CreateWindowExA(0, "STATIC", "host_bench", WS_POPUP, 0, 0, 1, 1, nullptr,
                                       nullptr, GetModuleHandleA(nullptr), nullptr);
    if (probe == nullptr) {
        return false;
    }
    DestroyWindow(probe);
    return true;
}

int EndStartedPrograms() {
    // The thread that hangs or crashed may hold the lock: then the job ends them with the bench.
    std::unique_lock<std::timed_mutex> hold(startedLock, std::chrono::milliseconds(500));
    if (!hold.owns_lock()) {
        return 0;
    }
    int ended = 0;
    for (HANDLE process : startedProcesses) {
        if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT && TerminateProcess(process, 1)) {
            ++ended;
        }
    }
    return ended;
}

ProgramUnderTest::~ProgramUnderTest() {
    if (started_ && !Ended()) {
        Kill();
    }
    if (started_) {
        Unregister(process_.hProcess);
        CloseHandle(process_.hProcess);
    }
    if (outputRead_ != nullptr) {
        CloseHandle(outputRead_);
    }
}

bool ProgramUnderTest::Start(const std::string& path, const std::string& commandLine,
                             const std::string& directory, bool captureOutput, std::string* error) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    HANDLE outputWrite = nullptr;
    if (captureOutput) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        if (!CreatePipe(&outputRead_, &outputWrite, &inherit, 1 << 16)) {
            *error =
                "cannot make a pipe for the program's output: " + SystemMessage(GetLastError());
            return false;
        }
        SetHandleInformation(outputRead_, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = outputWrite;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    }
    std::string line = commandLine;
    const BOOL created = CreateProcessA(
        path.c_str(), line.data(), nullptr, nullptr, captureOutput ? TRUE : FALSE, 0, nullptr,
        directory.empty() ? nullptr : directory.c_str(), &startup, &process_);
    const DWORD reason = GetLastError();
    if (outputWrite != nullptr) {
        CloseHandle(outputWrite);
    }
    if (!created) {
        *error = "cannot start " + path + ": " + SystemMessage(reason, "the program");
        return false;
    }
    CloseHandle(process_.hThread);
    started_ = true;
    Register(process_.hProcess);
    return true;
}

bool ProgramUnderTest::Ended() {
    if (!started_ || ended_) {
        return ended_;
    }
    DrainOutput();
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    exitCode_ = code;
    ended_ = true;
    DrainOutput();
    return true;
}

bool ProgramUnderTest::EndSeen() {
    constexpr std::uint64_t ASK_EVERY_MS = 20;
    const std::uint64_t now = BenchNowMs();
    if (!ended_ && now - lastAskedMs_ < ASK_EVERY_MS) {
        return false;
    }
    lastAskedMs_ = now;
    return Ended();
}

void ProgramUnderTest::Kill() {
    if (!started_ || ended_) {
        return;
    }
    TerminateProcess(process_.hProcess, 1);
    WaitForSingleObject(process_.hProcess, 5000);
    Ended();
}

const std::string& ProgramUnderTest::output() {
    DrainOutput();
    return output_;
}

void ProgramUnderTest::DrainOutput() {
    if (outputRead_ == nullptr) {
        return;
    }
    DWORD available = 0;
    while (PeekNamedPipe(outputRead_, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(outputRead_, buffer, sizeof buffer, &got, nullptr) || got == 0) {
            break;
        }
        output_.append(buffer, got);
    }
}

HWND ProgramUnderTest::MainWindow() const {
    if (!started_) {
        return nullptr;
    }
    for (HWND window : WindowsOf(process_.dwProcessId)) {
        if (IsWindowVisible(window)) {
            return window;
        }
    }
    return nullptr;
}

bool ProgramUnderTest::HasButton(int id) const {
    return ControlOf(MainWindow(), id) != nullptr;
}

bool ProgramUnderTest::PressButton(int id) const {
    const HWND button = ControlOf(MainWindow(), id);
    if (button == nullptr) {
        return false;
    }
    // A click's notification goes to the button's parent: the window, or the panel it sits in.
    return PostMessageA(GetParent(button), WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                        reinterpret_cast<LPARAM>(button)) != 0;
}

bool ProgramUnderTest::AskToClose() const {
    if (!started_) {
        return false;
    }
    bool any = false;
    for (HWND window : WindowsOf(process_.dwProcessId)) {
        any = PostMessageA(window, WM_CLOSE, 0, 0) != 0 || any;
    }
    return any;
}

bool ProgramUnderTest::PressCloseBox() const {
    const HWND window = MainWindow();
    return window != nullptr && PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0) != 0;
}
