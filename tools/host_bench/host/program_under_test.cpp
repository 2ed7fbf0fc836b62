// program_under_test.cpp: the program that the bench runs.
#include "host/program_under_test.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/process_start.h"
#include "host/run_status.h"
#include "host/system_message.h"
#include "host/tracer.h"
#include "record/win32/wide_text.h"

namespace {

// Every program the bench has started and not yet released, with the job that holds it and all
// it starts, for the watchdog.
struct Started {
    HANDLE process;
    HANDLE job; // null when the program could not be put into a job of its own
};
// Never destroyed: the watchdog's thread and a crash may read them while the bench's statics are
// destroyed as it exits.
std::timed_mutex& startedLock = *new std::timed_mutex;
std::vector<Started>& startedPrograms = *new std::vector<Started>;

void Register(HANDLE process, HANDLE job) {
    std::lock_guard<std::timed_mutex> hold(startedLock);
    startedPrograms.push_back({process, job});
}

void Unregister(HANDLE process) {
    std::lock_guard<std::timed_mutex> hold(startedLock);
    for (std::size_t i = 0; i < startedPrograms.size(); ++i) {
        if (startedPrograms[i].process == process) {
            startedPrograms.erase(startedPrograms.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

// The only limit of a program's job: its processes end when the job's last handle closes.
constexpr DWORD JOB_LIMITS = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;

bool SetJobLimits(HANDLE job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_LIMITS;
    return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                                   sizeof limits) != 0;
}

// A job for one program and every process it starts, directly or not (they cannot leave it).
// Its processes end when the job's last handle closes: with the run, or with the bench however
// the bench ends, so that nothing it started writes on a block that nobody looks at any more.
// The bench's handle cannot be closed from outside: a program that takes it over from the bench's
// process (DuplicateHandle with DUPLICATE_CLOSE_SOURCE) gets a copy and leaves the bench its own.
HANDLE MakeJob() {
    const HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job == nullptr) {
        return nullptr;
    }
    if (!SetJobLimits(job)) {
        CloseHandle(job);
        return nullptr;
    }
    SetHandleInformation(job, HANDLE_FLAG_PROTECT_FROM_CLOSE, HANDLE_FLAG_PROTECT_FROM_CLOSE);
    return job;
}

void CloseJob(HANDLE job) {
    SetHandleInformation(job, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
    CloseHandle(job);
}

// The job's limits as the system reports them; Wine reports none, whatever they are.
DWORD JobLimits(HANDLE job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    if (!QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits,
                                   nullptr)) {
        return 0;
    }
    return limits.BasicLimitInformation.LimitFlags;
}

// How long a buffer SearchPathW needs for `name`, its terminating zero included.
DWORD GetSearchPathLength(const std::wstring& name) {
    const DWORD needed = SearchPathW(nullptr, name.c_str(), L".exe", 0, nullptr, nullptr);
    return needed > 0 ? needed : 1;
}

// The standard handles of a startup record, as StartProcessAs takes them: only these are handed on.
StandardHandles StandardOf(const STARTUPINFOW& startup) {
    return {startup.hStdInput, startup.hStdOutput, startup.hStdError};
}

// A hook for the tests: the bench as it runs where no job can hold a program, so that what a
// program starts is found by its parents.
bool JobAskedAway() {
    const char* hook = std::getenv("HOST_BENCH_TEST_NO_JOB");
    return hook != nullptr && std::strcmp(hook, "1") == 0;
}

// A hook for the tests: HOST_BENCH_TEST_LATE_MS=N makes the bench's thread stand still N ms once
// it has let a program run, as a machine whose every core is busy may hold it, so that the
// program's first events come before the bench looks at it at all.
void LateIfAskedTo() {
    const char* hook = std::getenv("HOST_BENCH_TEST_LATE_MS");
    const long ms = hook != nullptr ? std::strtol(hook, nullptr, 10) : 0;
    if (ms > 0) {
        Sleep(static_cast<DWORD>(ms));
    }
}

// The processes of a job now.
std::vector<DWORD> JobProcesses(HANDLE job) {
    // The list's two counts, then room for as many ids as a program could sensibly start.
    std::vector<ULONG_PTR> buffer(2 + 1024);
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    std::vector<DWORD> ids;
    if (QueryInformationJobObject(job, JobObjectBasicProcessIdList, list,
                                  static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR)), nullptr) ||
        GetLastError() == ERROR_MORE_DATA) {
        for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
            ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
        }
    }
    return ids;
}

std::uint64_t CreationTime(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    const bool got = GetProcessTimes(process, &created, &exited, &kernel, &user);
    return got ? (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime
               : 0;
}

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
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
            const std::wstring wide = Wide(candidate);
            std::wstring full(GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr), L'\0');
            const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()),
                                                  full.data(), nullptr);
            *path = length > 0 && length < full.size() ? Utf8(full.substr(0, length)) : candidate;
            return true;
        }
    }
    if (base == std::string::npos) {
        const std::wstring wide = Wide(name);
        std::wstring found(GetSearchPathLength(wide), L'\0');
        const DWORD length = SearchPathW(nullptr, wide.c_str(), L".exe",
                                         static_cast<DWORD>(found.size()), found.data(), nullptr);
        if (length > 0 && length < found.size()) {
            *path = Utf8(found.substr(0, length));
            return true;
        }
    }
    return false;
}

bool IsDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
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
    // The thread that hangs or crashed may hold the lock: then the jobs end them with the bench.
    std::unique_lock<std::timed_mutex> hold(startedLock, std::chrono::milliseconds(500));
    if (!hold.owns_lock()) {
        return 0;
    }
    int ended = 0;
    for (const Started& started : startedPrograms) {
        if (WaitForSingleObject(started.process, 0) == WAIT_TIMEOUT) {
            ended += started.job != nullptr ? TerminateJobObject(started.job, 1) != 0
                                            : TerminateProcess(started.process, 1) != 0;
        } else if (started.job != nullptr) {
            TerminateJobObject(started.job, 1);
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
    Resume();
    if (started_) {
        // Nothing it started outlives the run.
        EndAll();
        WaitForSingleObject(process_.hProcess, 5000);
        Unregister(process_.hProcess);
        CloseHandle(process_.hProcess);
    }
    if (job_ != nullptr) {
        CloseJob(job_);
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
                             const std::string& directory, std::string* error, bool suspended,
                             Tracer* tracer) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outputRead = nullptr, outputWrite = nullptr;
    if (!CreatePipe(&outputRead, &outputWrite, &inherit, OUTPUT_PIPE_BYTES)) {
        *error = "cannot make a pipe for the program's output: " + SystemMessage(GetLastError());
        return false;
    }
    SetHandleInformation(outputRead, HANDLE_FLAG_INHERIT, 0);
    const HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = outputWrite;
    startup.hStdError = outputWrite;
    const std::wstring folder = Wide(directory);
    // What it starts in turn inherits the pipe too: Wine's debugger, say, whose backtrace of a
    // crash then comes with the program's own output. Started suspended, so that it is in its job
    // before it can start anything.
    BOOL created = FALSE;
    DWORD reason = 0;
    for (const std::wstring& name : StartNames(path)) {
        if (tracer != nullptr) {
            DWORD refused = 0;
            if (tracer->Start(name, Wide(commandLine), folder, &startup, CREATE_SUSPENDED,
                              &process_, &refused)) {
                created = TRUE;
                break;
            }
            traceRefused_ = SystemMessage(refused);
        }
        std::wstring line = Wide(commandLine);
        const ProcessStart tried =
            StartProcessAs(name, line, folder, StandardOf(startup), CREATE_SUSPENDED);
        created = tried.started;
        process_ = tried.process;
        if (created) {
            break;
        }
        traceRefused_.clear();
        reason = reason != 0 ? reason : GetLastError();
    }
    CloseHandle(outputWrite);
    if (input != INVALID_HANDLE_VALUE) {
        CloseHandle(input);
    }
    if (!created) {
        CloseHandle(outputRead);
        *error = "cannot start " + path + ": " + SystemMessage(reason, "the program");
        return false;
    }
    job_ = JobAskedAway() ? nullptr : MakeJob();
    if (job_ != nullptr && !AssignProcessToJobObject(job_, process_.hProcess)) {
        // The bench itself in a job that cannot hold another (before Windows 8): what the
        // program starts is then found by its parents alone.
        CloseJob(job_);
        job_ = nullptr;
    }
    createdTime_ = CreationTime(process_.hProcess);
    family_.Begin(process_.dwProcessId, createdTime_);
    jobLimitsReported_ = job_ != nullptr && JobLimits(job_) == JOB_LIMITS;
    suspended_ = suspended;
    if (!suspended) {
        ResumeThread(process_.hThread);
        CloseHandle(process_.hThread);
    }
    started_ = true;
    Register(process_.hProcess, job_);
    return StartReading(outputRead, error);
}

void ProgramUnderTest::Resume() {
    if (started_ && suspended_) {
        ResumeThread(process_.hThread);
        CloseHandle(process_.hThread);
        suspended_ = false;
        LateIfAskedTo();
    }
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

std::uint64_t ProgramUnderTest::EndedMsAgo() const {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!started_ || !ended_ ||
        !GetProcessTimes(process_.hProcess, &created, &exited, &kernel, &user)) {
        return 0;
    }
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const auto units = [](const FILETIME& time) {
        return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    const std::uint64_t end = units(exited);
    return end != 0 && end < units(now) ? (units(now) - end) / 10000 : 0;
}

bool ProgramUnderTest::EndSeen() {
    constexpr std::uint64_t ASK_EVERY_MS = 20;
    const std::uint64_t now = BenchNowMs();
    if (!ended_ && now - lastAskedMs_ < ASK_EVERY_MS) {
        return false;
    }
    lastAskedMs_ = now;
    if (started_ && now - familyLookedMs_ >= FAMILY_LOOK_MS) {
        familyLookedMs_ = now;
        LookAtFamily(false);
    }
    return Ended();
}

// What the program has started so far, recorded, and its job as the bench made it.
void ProgramUnderTest::LookAtFamily(bool fresh) {
    family_.Look(fresh);
    if (job_ == nullptr) {
        return;
    }
    family_.Add(JobProcesses(job_));
    // Where the system reports them, a change is seen; where it does not, they are set again all
    // the same.
    if (!jobLimitsReported_ || JobLimits(job_) != JOB_LIMITS) {
        jobLimitsChanged_ = jobLimitsChanged_ || jobLimitsReported_;
        SetJobLimits(job_);
    }
}

void ProgramUnderTest::Kill() {
    if (!started_ || ended_) {
        return;
    }
    EndAll();
    WaitForSingleObject(process_.hProcess, 5000);
    Ended();
}

std::vector<StartedProcess> ProgramUnderTest::StillRunning() {
    if (!started_) {
        return {};
    }
    LookAtFamily(true);
    return family_.Running();
}

void ProgramUnderTest::EndAll() {
    if (!started_) {
        return;
    }
    if (job_ != nullptr) {
        TerminateJobObject(job_, 1);
    }
    // Those that left the job, or that no job held.
    LookAtFamily(true);
    family_.EndAll();
    TerminateProcess(process_.hProcess, 1);
}

std::vector<unsigned long> ProgramUnderTest::ProcessIds() const {
    if (!started_) {
        return {};
    }
    std::vector<unsigned long> ids{process_.dwProcessId};
    for (const StartedProcess& started : family_.Running()) {
        ids.push_back(started.id);
    }
    if (job_ != nullptr) {
        for (const DWORD id : JobProcesses(job_)) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) {
                ids.push_back(id);
            }
        }
    }
    return ids;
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
