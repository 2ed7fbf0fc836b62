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

// The reading end of a program's output pipe and what came through it, shared with the thread
// that reads it: the thread may outlive the program under test when something the program
// started still holds the pipe's other end.
struct ProgramUnderTest::OutputReader {
    HANDLE pipe = nullptr;
    std::mutex lock;
    ProgramOutput output;
    ~OutputReader() {
        if (pipe != nullptr) {
            CloseHandle(pipe);
        }
    }
};

namespace {

constexpr DWORD OUTPUT_PIPE_BYTES = 256 * 1024;
constexpr DWORD OUTPUT_READ_BYTES = 64 * 1024;

// Reads until every writer has closed the pipe, so that the program never waits on a full pipe.
DWORD WINAPI ReadOutput(void* context) {
    auto* given = static_cast<std::shared_ptr<ProgramUnderTest::OutputReader>*>(context);
    const std::shared_ptr<ProgramUnderTest::OutputReader> reader = *given;
    delete given;
    std::vector<char> buffer(OUTPUT_READ_BYTES);
    DWORD got = 0;
    while (ReadFile(reader->pipe, buffer.data(), OUTPUT_READ_BYTES, &got, nullptr)) {
        std::lock_guard<std::mutex> hold(reader->lock);
        reader->output.Append(buffer.data(), got);
    }
    return 0;
}

} // namespace

ProgramUnderTest::~ProgramUnderTest() {
    if (started_ && !Ended()) {
        Kill();
    }
    if (started_) {
        Unregister(process_.hProcess);
        CloseHandle(process_.hProcess);
    }
    if (readerThread_ != nullptr) {
        // A reader still waiting on a pipe that something else holds open is let go; it keeps
        // what it shares alive until it ends.
        CloseHandle(readerThread_);
    }
}

bool ProgramUnderTest::StartReading(HANDLE pipe, std::string* error) {
    reader_ = std::make_shared<OutputReader>();
    reader_->pipe = pipe;
    auto* given = new std::shared_ptr<OutputReader>(reader_);
    readerThread_ = CreateThread(nullptr, 0, ReadOutput, given, 0, nullptr);
    if (readerThread_ == nullptr) {
        delete given;
        *error = "cannot start reading the program's output: " + SystemMessage(GetLastError());
        return false;
    }
    return true;
}

bool ProgramUnderTest::Start(const std::string& path, const std::string& commandLine,
                             const std::string& directory, std::string* error) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outputRead = nullptr, outputWrite = nullptr;
    if (!CreatePipe(&outputRead, &outputWrite, &inherit, OUTPUT_PIPE_BYTES)) {
        *error = "cannot make a pipe for the program's output: " + SystemMessage(GetLastError());
        return false;
    }
    SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
    const HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = outputWrite;
    startup.hStdError = outputWrite;
    std::string line = commandLine;
    // What it starts in turn inherits the pipe too: Wine's debugger, say, whose backtrace of a
    // crash then comes with the program's own output.
    const BOOL created =
        CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                       directory.empty() ? nullptr : directory.c_str(), &startup, &process_);
    const DWORD reason = GetLastError();
    CloseHandle(outputWrite);
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    if (!created) {
        CloseHandle(outputRead);
        *error = "cannot start " + path + ": " + SystemMessage(reason, "the program");
        return false;
    }
    CloseHandle(process_.hThread);
    started_ = true;
    Register(process_.hProcess);
    return StartReading(outputRead, error);
}

bool ProgramUnderTest::Ended() {
    if (!started_ || ended_) {
        return ended_;
    }
    if (WaitForSingleObject(process_.hProcess, 0) != WAIT_OBJECT_0) {
        return false;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    exitCode_ = code;
    ended_ = true;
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

ProgramOutput ProgramUnderTest::output(std::uint32_t waitMs) const {
    if (reader_ == nullptr) {
        return ProgramOutput();
    }
    if (WaitForSingleObject(readerThread_, waitMs) == WAIT_TIMEOUT && waitMs > 0) {
        // Whatever still holds the pipe open is no longer the program's to wait for.
        CancelSynchronousIo(readerThread_);
        WaitForSingleObject(readerThread_, 100);
    }
    std::lock_guard<std::mutex> hold(reader_->lock);
    return reader_->output;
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
