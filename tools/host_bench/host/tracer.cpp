// tracer.cpp: the plugin's process as its debugger sees it.
#include "host/tracer.h"

#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "host/process_start.h"
#include "host/run_status.h"
#include "rules/announced.h"
#include "rules/block_look.h"
#include "test_cycle.h"

namespace {

// The first exception a debugger of a new process gets is the system's own breakpoint, once the
// process's libraries are loaded and before its own code runs.
constexpr DWORD STATUS_FIRST_BREAK = EXCEPTION_BREAKPOINT;

// How long the tracer waits for the next event before it looks whether it is to end.
constexpr DWORD EVENT_WAIT_MS = 100;
// How long the tracer waits for the process to end once it has been told to end.
constexpr DWORD END_WAIT_MS = 5000;
// How long past the end of its sleep a thread may make no event, while other threads make theirs,
// before it is taken for one that Wine holds for ever.
constexpr std::uint64_t STUCK_AFTER_US = 2000000;
// How long a store into a flag may show in the block with no event of the trace for it. A watch
// stops the storing thread right after its store, and its event is the next but few the tracer
// takes: one missing for this long never comes.
constexpr std::uint64_t UNSEEN_AFTER_US = 250000;
// How long after the window was asked to close the trace follows a plugin that has not marked
// its close yet: as long as its close may take.
constexpr std::uint64_t CLOSE_TRACE_US = 2000000;
// How long the thread that marked the close is followed alone, the others held, to its store into
// state.
constexpr DWORD CLOSE_STATE_WAIT_MS = 50;
// Before it goes on alone, the events of the others still on their way are answered: until none
// has come for LEAVE_QUIET_MS, for LEAVE_DRAIN_MAX_US at the most.
constexpr DWORD LEAVE_QUIET_MS = 10;
constexpr std::uint64_t LEAVE_DRAIN_MAX_US = 200000;

// A sleep of this many microseconds ends that much later at the soonest; the system's timer may
// end it a little early, and the thread goes on only after the tracer's continue.
std::uint64_t SleepsUntilUs(std::uint64_t continuedUs, std::int64_t units) {
    const std::uint64_t us = static_cast<std::uint64_t>(units / 10);
    const std::uint64_t margin = 1000 + us / 20;
    return us > margin ? continuedUs + us - margin : 0;
}

std::uint64_t NowUs() {
    static const LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<std::uint64_t>(now.QuadPart * 1000000 / frequency.QuadPart);
}

// Under Wine the system hands a debugger its process's exceptions only while the process's
// environment block says it is debugged; there the check is patched instead.
bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// An exception of the plugin's that ends it unless the plugin handles it: a debugger then steps
// aside, so that what follows (its own handler, or the system's report of a crash) is as it would
// be untraced.
bool IsFault(DWORD code) {
    return (code & 0xF0000000u) == 0xC0000000u;
}

const char* FaultName(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
        return "access violation";
    case EXCEPTION_STACK_OVERFLOW:
        return "stack overflow";
    case EXCEPTION_ILLEGAL_INSTRUCTION:
        return "illegal instruction";
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
        return "division by zero";
    default:
        return "an exception";
    }
}

std::uint8_t Bit(int flag) {
    return static_cast<std::uint8_t>(1u << flag);
}

} // namespace

Tracer::Tracer(PluginInterfaceBlock* block, std::size_t regionSize)
    : block_(block), regionSize_(regionSize) {
    KnowTheBlock();
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const struct {
        const char* name;
        WaitCall call;
        int timeout, alertable;
    } waits[] = {
        {"NtDelayExecution", WaitCall::Sleep, 2, 1},
        {"NtWaitForSingleObject", WaitCall::Object, 3, 2},
        {"NtWaitForMultipleObjects", WaitCall::Objects, 5, 4},
        {"NtSignalAndWaitForSingleObject", WaitCall::SignalAndWait, 4, 3},
    };
    for (const auto& wait : waits) {
        waits_.push_back(
            {HookableStub(reinterpret_cast<const void*>(GetProcAddress(ntdll, wait.name))),
             wait.call, wait.timeout, wait.alertable});
    }
    map_ = HookableStub(reinterpret_cast<const void*>(GetProcAddress(ntdll, "NtMapViewOfSection")));
}

Tracer::~Tracer() {
    if (thread_ != nullptr) {
        quit_.store(true);
        WaitForSingleObject(thread_, END_WAIT_MS + 2 * EVENT_WAIT_MS);
        CloseHandle(thread_);
    }
}

bool Tracer::Start(const std::wstring& path, std::wstring commandLine, const std::wstring& folder,
                   STARTUPINFOW* startup, DWORD flags, PROCESS_INFORMATION* process, DWORD* error) {
    // A plugin the tracer could not follow would go untraced unseen: without the stubs it steps
    // over, the system is not one it knows.
    if (!map_.usable || !waits_[0].hook.usable) {
        *error = ERROR_NOT_SUPPORTED;
        return false;
    }
    StartRequest request{&path,   &commandLine, &folder,
                         startup, flags,        process,
                         0,       FALSE,        CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (request.done == nullptr) {
        *error = GetLastError();
        return false;
    }
    start_ = &request;
    thread_ = CreateThread(nullptr, 0, ThreadMain, this, 0, nullptr);
    if (thread_ == nullptr) {
        *error = GetLastError();
        CloseHandle(request.done);
        return false;
    }
    WaitForSingleObject(request.done, INFINITE);
    CloseHandle(request.done);
    start_ = nullptr;
    if (!request.created) {
        *error = request.error;
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        thread_ = nullptr;
        return false;
    }
    return true;
}

DWORD WINAPI Tracer::ThreadMain(void* self) {
    static_cast<Tracer*>(self)->Run();
    return 0;
}

// The debugging interface hands a process's events to the thread that created it: the start and
// the whole loop run here.
void Tracer::Run() {
    StartRequest& request = *start_;
    // The program inherits its standard handles and nothing else of the bench's, as untraced.
    const StandardHandles standard{request.startup->hStdInput, request.startup->hStdOutput,
                                   request.startup->hStdError};
    const ProcessStart started =
        StartProcessAs(*request.path, *request.commandLine, *request.folder, standard,
                       request.flags | DEBUG_ONLY_THIS_PROCESS);
    request.created = started.started ? TRUE : FALSE;
    *request.process = started.process;
    request.error = started.error;
    const bool created = request.created;
    SetEvent(request.done);
    if (!created) {
        return;
    }
    std::uint64_t quitSinceMs = 0;
    for (;;) {
        DEBUG_EVENT event{};
        LookForStuckThreads();
        if (!WaitForDebugEvent(&event, EVENT_WAIT_MS)) {
            if (quit_.load() && process_ != nullptr) {
                // The bench is done with the run: the process, if it still runs, ends with it.
                if (quitSinceMs == 0) {
                    quitSinceMs = BenchNowMs();
                    TerminateProcess(process_, 1);
                } else if (BenchNowMs() - quitSinceMs > END_WAIT_MS) {
                    return;
                }
            }
            continue;
        }
        eventCount_.fetch_add(1);
        std::unique_lock<std::mutex> hold(lock_);
        for (Thread& thread : threads_) {
            if (thread.id != event.dwThreadId) {
                ++thread.othersSince;
            } else {
                thread.othersSince = 0;
                thread.dueUs = 0;
            }
        }
        faulted_ = false;
        closeMark_ = false;
        const DWORD how = Handle(event);
        LeaveAtClose(event);
        if (closeMark_ && leaveWhy_.empty() && status_.load() == Status::Tracing) {
            hold.unlock();
            FollowTheClose(event, how);
            return;
        }
        if (closeAsked_ && !closeWatch_ && leaveWhy_.empty() && status_.load() == Status::Tracing) {
            WatchTheClose();
        }
        if (!leaveWhy_.empty() && status_.load() != Status::Left &&
            event.dwDebugEventCode != EXIT_PROCESS_DEBUG_EVENT) {
            // Left where the plugin stands still: after a fault of its own the event is left
            // pending, and the fault comes again once the tracer has gone, as it would untraced.
            StandAside();
            if (!faulted_) {
                ContinueDebugEvent(event.dwProcessId, event.dwThreadId, how);
            }
            DebugActiveProcessStop(processId_);
            return;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, how);
        if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
            status_.store(Status::Ended);
            return;
        }
    }
}

Tracer::Thread* Tracer::ThreadById(DWORD id) {
    for (Thread& thread : threads_) {
        if (thread.id == id) {
            return &thread;
        }
    }
    return nullptr;
}

DWORD Tracer::Handle(const DEBUG_EVENT& event) {
    switch (event.dwDebugEventCode) {
    case CREATE_PROCESS_DEBUG_EVENT:
        process_ = event.u.CreateProcessInfo.hProcess;
        processId_ = event.dwProcessId;
        if (event.u.CreateProcessInfo.hFile != nullptr) {
            CloseHandle(event.u.CreateProcessInfo.hFile);
        }
        threads_.push_back({event.dwThreadId, event.u.CreateProcessInfo.hThread, ++threadsBegun_});
        Push(TraceKind::ThreadStart, &threads_.back());
        return DBG_CONTINUE;
    case CREATE_THREAD_DEBUG_EVENT: {
        threads_.push_back({event.dwThreadId, event.u.CreateThread.hThread, ++threadsBegun_});
        Thread& thread = threads_.back();
        if (status_.load() == Status::Tracing) {
            CONTEXT context{};
            context.ContextFlags = CONTEXT_DEBUG_REGISTERS;
            if (closeWatch_) {
                WatchClose(&context, blockThere_);
            } else {
                WatchBlock(&context, blockThere_);
            }
            SetThreadContext(thread.handle, &context);
        }
        Push(TraceKind::ThreadStart, &thread);
        // A thread begins at once: Wine may hold it at its first store as at any other.
        thread.dueUs = NowUs();
        return DBG_CONTINUE;
    }
    case EXIT_THREAD_DEBUG_EVENT:
        for (std::size_t i = 0; i < threads_.size(); ++i) {
            if (threads_[i].id == event.dwThreadId) {
                Push(TraceKind::ThreadEnd, &threads_[i]);
                threads_.erase(threads_.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
        return DBG_CONTINUE;
    case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile != nullptr) {
            CloseHandle(event.u.LoadDll.hFile);
        }
        return DBG_CONTINUE;
    case EXCEPTION_DEBUG_EVENT: {
        Thread* thread = ThreadById(event.dwThreadId);
        if (thread == nullptr) {
            return DBG_EXCEPTION_NOT_HANDLED;
        }
        return OnException(event, *thread);
    }
    default:
        return DBG_CONTINUE;
    }
}

DWORD Tracer::OnException(const DEBUG_EVENT& event, Thread& thread) {
    const EXCEPTION_RECORD& record = event.u.Exception.ExceptionRecord;
    thread.sleepsUntilUs = 0;
    if (record.ExceptionCode == STATUS_FIRST_BREAK && !initialBreak_) {
        initialBreak_ = true;
        BeginTracing();
        return DBG_CONTINUE;
    }
    if (record.ExceptionCode == EXCEPTION_BREAKPOINT) {
        return OnBreakpoint(record, thread);
    }
    if (record.ExceptionCode == EXCEPTION_SINGLE_STEP) {
        // After a watch the thread goes on at once, as after its store.
        thread.dueUs = NowUs();
        return OnWatch(thread);
    }
    if (IsFault(record.ExceptionCode) && event.u.Exception.dwFirstChance) {
        char why[96];
        std::snprintf(why, sizeof why, "at the plugin's exception 0x%08lX (%s)",
                      static_cast<unsigned long>(record.ExceptionCode),
                      FaultName(record.ExceptionCode));
        leaveWhy_ = why;
        faulted_ = true;
        return DBG_EXCEPTION_NOT_HANDLED;
    }
    // Its own exceptions reach its own handlers as they are.
    return DBG_EXCEPTION_NOT_HANDLED;
}

// The process's own code is about to run: the stubs of its waits and of its mappings are hooked,
// and the check for a debugger answers as it would untraced.
void Tracer::BeginTracing() {
    const std::uint8_t breakpoint = 0xCC;
    for (WaitStub& wait : waits_) {
        if (wait.hook.usable) {
            Write(wait.hook.address, &breakpoint, 1);
        }
    }
    Write(map_.address, &breakpoint, 1);
    if (UnderWine()) {
        // xor eax, eax; ret
        static const std::uint8_t answerNo[3] = {0x31, 0xC0, 0xC3};
        const FARPROC check =
            GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "IsDebuggerPresent");
        if (check != nullptr &&
            Read(reinterpret_cast<std::uintptr_t>(check), debuggerCheckBytes_, 3) &&
            Write(reinterpret_cast<std::uintptr_t>(check), answerNo, 3)) {
            debuggerCheck_ = reinterpret_cast<std::uintptr_t>(check);
        }
        return;
    }
    using QueryProcess = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    if (query != nullptr &&
        query(process_, ProcessBasicInformation, &basic, sizeof basic, nullptr) == 0 &&
        basic.PebBaseAddress != nullptr) {
        const std::uint8_t no = 0;
        Write(reinterpret_cast<std::uintptr_t>(basic.PebBaseAddress) + offsetof(PEB, BeingDebugged),
              &no, 1);
    }
}

DWORD Tracer::OnBreakpoint(const EXCEPTION_RECORD& record, Thread& thread) {
    const auto at = reinterpret_cast<std::uintptr_t>(record.ExceptionAddress);
    const WaitStub* wait = nullptr;
    for (const WaitStub& candidate : waits_) {
        if (candidate.hook.usable && candidate.hook.address == at) {
            wait = &candidate;
        }
    }
    const bool mapping = at == map_.address;
    if (wait == nullptr && !mapping) {
        return DBG_EXCEPTION_NOT_HANDLED; // the plugin's own
    }
    CONTEXT context{};
    context.ContextFlags = STUB_CONTEXT;
    if (!GetThreadContext(thread.handle, &context)) {
        return DBG_EXCEPTION_NOT_HANDLED;
    }
    if (mapping) {
        thread.dueUs = NowUs();
    }
    if (mapping && status_.load() != Status::Looking) {
        // A breakpoint on the stub that another thread had reached as the block was found.
        StepOverStubStart(&context, map_);
        SetThreadContext(thread.handle, &context);
        return DBG_CONTINUE;
    }
    StubStack stack;
    const bool read = ReadStubStack(process_, context, &stack);
    if (mapping) {
        // NtMapViewOfSection(section, process, &base, ...): for the process itself, where the view
        // will be once the call returns.
        if (read && stack.Argument(2) == static_cast<std::uintptr_t>(-1)) {
            thread.mapReturn = stack.ReturnAddress();
            thread.mapOut = stack.Argument(3);
            WatchInstruction(&context, thread.mapReturn);
            context.ContextFlags = STUB_CONTEXT | CONTEXT_DEBUG_REGISTERS;
        }
        StepOverStubStart(&context, map_);
        SetThreadContext(thread.handle, &context);
        return DBG_CONTINUE;
    }
    TraceEvent event;
    event.call = wait->call;
    bool sleeps = false;
    if (read) {
        const std::uintptr_t timeout = stack.Argument(wait->timeoutArgument);
        std::int64_t value = 0;
        // A relative time-out is negative, in 100 ns; none is a wait without one. It is mostly in
        // the caller's frame, read with the arguments.
        if (timeout != 0 &&
            (stack.Holds(timeout, &value, sizeof value) || Read(timeout, &value, sizeof value)) &&
            value <= 0) {
            event.timed = true;
            // The longest relative time-out there is stands for the one beyond it.
            event.waitUnits = value == INT64_MIN ? INT64_MAX : -value;
        }
        sleeps = wait->call == WaitCall::Sleep && event.timed &&
                 (stack.Argument(wait->alertableArgument) & 0xFF) == 0;
    }
    StepOverStubStart(&context, wait->hook);
    SetThreadContext(thread.handle, &context);
    if (status_.load() != Status::Tracing) {
        return DBG_CONTINUE;
    }
    Enter(thread);
    const bool poll = thread.polled != 0;
    bool place = false;
    switch (placement_.place) {
    case StopPlace::SlotWait:
        place = (thread.polled & placement_.flags) != 0;
        break;
    case StopPlace::PhaseStep:
        // The steps of a thread that takes part in the cycle (it has raised a flag): another's
        // waits are not.
        place = thread.storedFlags && thread.state == placement_.state &&
                thread.phaseWaits + 1 >= placement_.step;
        break;
    case StopPlace::Pause:
        place = thread.storedFlags && thread.afterRead && !poll && thread.state != STATE_WRITING &&
                thread.state != STATE_READING && event.timed && event.waitUnits > 0;
        break;
    default:
        break;
    }
    ++thread.phaseWaits;
    event.flags = static_cast<std::uint8_t>(thread.polled);
    Push(TraceKind::Wait, &thread, &event);
    thread.polled = 0;
    if (place) {
        PlacedStop();
    }
    if (sleeps) {
        // The sleep begins after the tracer's continue, which comes within the lock: it cannot
        // end before this.
        thread.sleepsUntilUs = SleepsUntilUs(NowUs(), event.waitUnits);
    }
    if (sleeps && thread.sleepsUntilUs == 0) {
        // A sleep too short to be sure of (Sleep(0), a yield): the thread goes on at once.
        thread.dueUs = NowUs();
    }
    return DBG_CONTINUE;
}

DWORD Tracer::OnWatch(Thread& thread) {
    CONTEXT context{};
    if (status_.load() == Status::Looking) {
        if (thread.mapOut == 0) {
            return DBG_EXCEPTION_NOT_HANDLED;
        }
        context.ContextFlags = CONTEXT_DEBUG_REGISTERS | CONTEXT_INTEGER | CONTEXT_CONTROL;
        GetThreadContext(thread.handle, &context);
        std::uintptr_t base = 0; // the view's address, a pointer of the plugin's own width
        const bool mapped = Read(thread.mapOut, &base, sizeof base) && base != 0;
        thread.mapOut = 0;
        WatchNothing(&context);
        context.ContextFlags = CONTEXT_DEBUG_REGISTERS;
        SetThreadContext(thread.handle, &context);
        if (mapped && IsTheBlock(base)) {
            blockThere_ = base;
            status_.store(Status::Tracing);
            const std::uint8_t original = map_.original;
            Write(map_.address, &original, 1);
            WatchEveryThread();
        }
        return DBG_CONTINUE;
    }
    if (status_.load() == Status::Tracing && closeWatch_) {
        return OnCloseWatch(thread);
    }
    if (status_.load() != Status::Tracing) {
        // A watch of the trace that fired as the trace ended is still the tracer's (its status
        // may have been cleared as the tracer took its watches away): passed on, it would end a
        // plugin that has no handler for it.
        context.ContextFlags = CONTEXT_DEBUG_REGISTERS;
        if (!GetThreadContext(thread.handle, &context) || SteppedByItself(context)) {
            return DBG_EXCEPTION_NOT_HANDLED;
        }
        WatchesFired(&context);
        SetThreadContext(thread.handle, &context);
        return DBG_CONTINUE;
    }
    // A store that raised a flag shows in the block: the plugin stands still right after it.
    std::uint8_t rose = 0;
    for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
        const std::uint8_t now = block_->*BLOCK_FLAGS[f].member;
        if (now != 0 && now != known_[f]) {
            rose |= Bit(f);
        }
    }
    TraceEvent event;
    TraceKind kind = TraceKind::FlagStore;
    // Where another thread raises flags too, a store of its may be waiting to be reported: only
    // the flags under the watch that fired here are this thread's (once the window was asked to
    // close, whatever thread raised them: the store into running that marks the close must not be
    // taken for another's). Where nothing rose, the watch tells what the plugin did: looked at a
    // flag it waits on, stored into running, or stored what the flags held already.
    if (rose == 0 || flagThreads_ >= 2 || closeAsked_) {
        unsigned fired = 0;
        bool itself = false;
        if (!WatchStatus(thread, &fired, &itself)) {
            return DBG_EXCEPTION_NOT_HANDLED;
        }
        if (fired == 0) {
            // A single step of the plugin's own goes to the plugin; one with no status at all is
            // a watch whose status an earlier write of the registers cleared.
            return itself ? DBG_EXCEPTION_NOT_HANDLED : DBG_CONTINUE;
        }
        rose &= static_cast<std::uint8_t>(
            (fired & WATCH_LABELS ? BY_LABELS : 0) | (fired & WATCH_ERROR ? BY_ERROR : 0) |
            (fired & WATCH_VALUES ? BY_STATE | BY_USER1 | BY_USER2 : 0));
        if (rose != 0) {
            // a store that raised a flag of its own
        } else if (fired & WATCH_RUNNING) {
            kind = TraceKind::RunningStore;
        } else if (fired & (WATCH_LABELS | WATCH_ERROR)) {
            kind = TraceKind::FlagRead;
            event.flags = fired & WATCH_ERROR ? BY_ERROR : BY_LABELS;
            const int f = fired & WATCH_ERROR ? 1 : 0;
            if (block_->*BLOCK_FLAGS[f].member != 0) {
                thread.polled |= event.flags;
            } else {
                thread.polled &= ~event.flags;
                event.readUnsure = clears_[f] != thread.clearsSeen[f];
            }
        }
    }
    if (kind == TraceKind::FlagStore && rose != 0 && !thread.storedFlags) {
        thread.storedFlags = true;
        ++flagThreads_;
    }
    event.flags = kind == TraceKind::FlagStore ? rose : event.flags;
    Enter(thread);
    const bool ends = kind == TraceKind::FlagStore && (rose & BY_LABELS) &&
                      placement_.place == StopPlace::InitialState;
    // The host takes at once what it takes the moment it rises: cleared before the plugin goes on.
    const unsigned atOnce = atOnce_.load();
    for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
        if ((rose & Bit(f)) && (atOnce & Bit(f))) {
            event.taken |= Bit(f);
        }
    }
    Push(kind, &thread, &event);
    // Right after a store into the block a thread goes on at once; one that makes no event for long
    // after it while others make theirs may be one that Wine holds (LookForStuckThreads).
    thread.dueUs = NowUs();
    for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
        if (event.taken & Bit(f)) {
            block_->*BLOCK_FLAGS[f].member = 0;
            ++clears_[f];
        }
        known_[f] = block_->*BLOCK_FLAGS[f].member;
    }
    ++knownTaken_;
    // The thread has seen the clears of its own event: it goes on after them.
    std::copy(std::begin(clears_), std::end(clears_), std::begin(thread.clearsSeen));
    if (ends) {
        PlacedStop();
    }
    closeMark_ = kind == TraceKind::RunningStore && closeAsked_;
    return DBG_CONTINUE;
}

// The watches that fired at a thread's single step (WatchBit), their status cleared for the next,
// and whether the step was one of the plugin's own; false where its registers could not be read.
bool Tracer::WatchStatus(const Thread& thread, unsigned* fired, bool* itself) {
    CONTEXT context{};
    context.ContextFlags = CONTEXT_DEBUG_REGISTERS;
    if (!GetThreadContext(thread.handle, &context)) {
        return false;
    }
    *itself = SteppedByItself(context);
    *fired = WatchesFired(&context);
    SetThreadContext(thread.handle, &context);
    return true;
}

// The view the plugin has just mapped is the host's block when it holds the same bytes, and a byte
// the host changes in its own view changes there too; the plugin stands still meanwhile.
bool Tracer::IsTheBlock(std::uintptr_t address) {
    PluginInterfaceBlock there;
    if (!Read(address, &there, sizeof there) || std::memcmp(&there, block_, sizeof there) != 0) {
        return false;
    }
    if (regionSize_ <= sizeof(PluginInterfaceBlock)) {
        return true;
    }
    auto* probe = reinterpret_cast<volatile std::uint8_t*>(block_) + sizeof(PluginInterfaceBlock);
    const std::uint8_t kept = *probe;
    *probe = static_cast<std::uint8_t>(~kept);
    std::uint8_t seen = kept;
    const bool read = Read(address + sizeof(PluginInterfaceBlock), &seen, 1);
    *probe = kept;
    return read && seen == static_cast<std::uint8_t>(~kept);
}

void Tracer::WatchEveryThread() {
    for (Thread& thread : threads_) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_DEBUG_REGISTERS;
        WatchBlock(&context, blockThere_);
        SetThreadContext(thread.handle, &context);
    }
}

// The thread's state at its event: the phase it is in, and whether its read phase has ended.
void Tracer::Enter(Thread& thread) {
    const std::int32_t state = block_->state;
    if (state != thread.state) {
        thread.phaseWaits = 0;
    }
    if (state == STATE_READING) {
        thread.afterRead = true;
    } else if (state == STATE_WRITING) {
        thread.afterRead = false;
    }
    thread.state = state;
}

void Tracer::Push(TraceKind kind, Thread* thread, TraceEvent* given) {
    TraceEvent event = given != nullptr ? *given : TraceEvent{};
    event.kind = kind;
    event.ms = BenchNowMs();
    event.thread = thread != nullptr ? thread->number : 0;
    ConsistentLook(block_, &event.block);
    if (thread != nullptr) {
        // The flags as the plugin left them, before the host's clears at this event.
        for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
            if (kind != TraceKind::FlagStore || !(event.flags & Bit(f))) {
                event.block.*BLOCK_FLAGS[f].member = known_[f];
            }
        }
        std::copy(std::begin(clears_), std::end(clears_), std::begin(thread->clearsSeen));
    }
    queue_.push_back(event);
}

// The host's stop, written where it was placed: the plugin stands still, and reads running only
// after this.
void Tracer::PlacedStop() {
    placement_ = {};
    std::atomic_ref<std::int32_t>(block_->running).store(0);
    TraceEvent event;
    event.placed = true;
    Push(TraceKind::HostRunning, nullptr, &event);
}

// Wine's handling of a thread stopped by a debug register asks the system for that thread's
// registers; where another thread's event stops the process at that moment, the thread waits for
// its own stop, which never comes. It then makes no event again: a thread that made none long past
// the end of a sleep, or past an event after which it goes on at once (a store, the mapping of its
// view), while others made theirs, and that has used no processor time meanwhile, is taken for one
// so held. Nothing of the tracer's may touch it then but the system's count of its time (a look at
// its registers would wait as long): the run can only end the process.
void Tracer::LookForStuckThreads() {
    if (status_.load() != Status::Tracing || closeWatch_) {
        return;
    }
    std::lock_guard<std::mutex> hold(lock_);
    const std::uint64_t now = NowUs();
    if (LookForUnseenStores(now)) {
        return;
    }
    for (Thread& thread : threads_) {
        const std::uint64_t due = thread.sleepsUntilUs > 0 ? thread.sleepsUntilUs : thread.dueUs;
        if (due > 0 && thread.othersSince > 0 && now > due + STUCK_AFTER_US) {
            FILETIME created{}, ended{}, kernel{}, user{};
            if (GetThreadTimes(thread.handle, &created, &ended, &kernel, &user)) {
                const std::uint64_t cpu =
                    ((std::uint64_t{kernel.dwHighDateTime} << 32) | kernel.dwLowDateTime) +
                    ((std::uint64_t{user.dwHighDateTime} << 32) | user.dwLowDateTime);
                if (cpu != thread.cpu) {
                    // It runs code of its own that makes no event: due again from now.
                    thread.cpu = cpu;
                    thread.sleepsUntilUs = 0;
                    thread.dueUs = now;
                    continue;
                }
            }
            why_ = "thread " + std::to_string(thread.number) +
                   " of the plugin stood still after a store or a sleep while another thread's "
                   "event stopped the process, as Wine holds a thread that a watch of the trace "
                   "stopped then";
            status_.store(Status::Stuck);
            return;
        }
    }
}

// Every store into the flags through the view the tracer watches makes an event, and the events
// keep known_ as the block holds it. A flag that differs from it for long, while the tracer has
// taken or waited for events since and none of them reported the flags, was written where the
// trace cannot see: by a thread that Wine holds after its watch stopped it (the store made, its
// event never sent), or through another view of the block, or by another process. The trace
// would judge the plugin by stores it never saw: the run can only begin again.
bool Tracer::LookForUnseenStores(std::uint64_t nowUs) {
    int unseen = -1;
    for (int f = 0; f < BLOCK_FLAG_COUNT && unseen < 0; ++f) {
        if (std::atomic_ref<std::uint8_t>(block_->*BLOCK_FLAGS[f].member).load() != known_[f]) {
            unseen = f;
        }
    }
    if (unseen < 0) {
        unseenSinceUs_ = 0;
        return false;
    }
    if (unseenSinceUs_ == 0 || unseenAtTaken_ != knownTaken_) {
        unseenSinceUs_ = nowUs;
        unseenAtTaken_ = knownTaken_;
        unseenLooks_ = 0;
        return false;
    }
    if (++unseenLooks_ < 3 || nowUs < unseenSinceUs_ + UNSEEN_AFTER_US) {
        return false;
    }
    why_ = std::string(BLOCK_FLAGS[unseen].name) +
           " changed in the block with no store of the plugin's seen for " +
           std::to_string(UNSEEN_AFTER_US / 1000) +
           " ms: written where the trace cannot see (another view of the block, another "
           "process), or by a thread that Wine holds after a watch of the trace stopped it";
    status_.store(Status::Stuck);
    return true;
}

// The threads whose place in their code the tracer does not know now: any but those inside a sleep
// that cannot have ended yet.
std::uint64_t Tracer::UnsureThreads() const {
    std::uint64_t unsure = 0;
    const std::uint64_t now = NowUs();
    for (const Thread& thread : threads_) {
        if (thread.number <= 64 && !(thread.sleepsUntilUs > 0 && now < thread.sleepsUntilUs)) {
            unsure |= std::uint64_t{1} << (thread.number - 1);
        }
    }
    return unsure;
}

std::string Tracer::why() const {
    std::lock_guard<std::mutex> hold(lock_);
    return why_;
}

void Tracer::Leave(const std::string& why) {
    std::lock_guard<std::mutex> hold(lock_);
    if (leaveWhy_.empty()) {
        leaveWhy_ = why;
    }
}

// The watches, the hooks and the patched check taken out, while the plugin stands still at one of
// its events; the process then goes on as if it had never been traced.
void Tracer::StandAside() {
    for (Thread& thread : threads_) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_DEBUG_REGISTERS;
        WatchNothing(&context);
        SetThreadContext(thread.handle, &context);
    }
    RestoreCode();
    why_ = leaveWhy_;
    status_.store(Status::Left);
    KnowTheBlock();
}

// The waits' stubs as they were: no wait makes an event from now on.
void Tracer::UnhookWaits() {
    for (const WaitStub& wait : waits_) {
        if (wait.hook.usable) {
            Write(wait.hook.address, &wait.hook.original, 1);
        }
    }
}

// The flags as the block holds them now, taken for those the events reported.
void Tracer::KnowTheBlock() {
    for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
        known_[f] = block_->*BLOCK_FLAGS[f].member;
    }
}

void Tracer::RestoreCode() {
    UnhookWaits();
    if (status_.load() == Status::Looking) {
        Write(map_.address, &map_.original, 1);
    }
    if (debuggerCheck_ != 0) {
        Write(debuggerCheck_, debuggerCheckBytes_, 3);
    }
}

// The window's close is the end of the trace. Its threads then end one after another, each with
// events of its own, and under Wine a thread that a watch stops while another's event stops the
// process can wait for ever: the tracer follows the plugin to its mark of the close (its store into
// running, FollowTheClose), and leaves at the first event that shows the closed state or a thread's
// end, or once the close has had its time. The rest is looked at as a host looks at it.
void Tracer::CloseAsked() {
    std::lock_guard<std::mutex> hold(lock_);
    Push(TraceKind::HostClose, nullptr);
    if (status_.load() == Status::Tracing && !closeAsked_) {
        closeAsked_ = true;
        closeAskedUs_ = NowUs();
    }
}

void Tracer::LeaveAtClose(const DEBUG_EVENT& event) {
    if (closeAsked_ && leaveWhy_.empty() && status_.load() == Status::Tracing &&
        (std::atomic_ref<std::int32_t>(block_->state).load() == STATE_CLOSED ||
         event.dwDebugEventCode == EXIT_THREAD_DEBUG_EVENT ||
         NowUs() > closeAskedUs_ + CLOSE_TRACE_US)) {
        leaveWhy_ = "as the window was asked to close";
    }
}

// The plugin's events while the close is watched: its stores into running and into state, the block
// as it left it (its flags too).
DWORD Tracer::OnCloseWatch(Thread& thread) {
    unsigned fired = 0;
    bool itself = false;
    if (!WatchStatus(thread, &fired, &itself)) {
        return DBG_EXCEPTION_NOT_HANDLED;
    }
    if (fired == 0) {
        return itself ? DBG_EXCEPTION_NOT_HANDLED : DBG_CONTINUE;
    }
    KnowTheBlock();
    Enter(thread);
    const bool running = (fired & WATCH_RUNNING) != 0;
    Push(running ? TraceKind::RunningStore : TraceKind::StateStore, &thread);
    closeMark_ = running;
    return DBG_CONTINUE;
}

// While the plugin stands still at its first event after the close was asked: the waits' hooks
// out, and on every thread the watches of the close alone. Its threads' events then come seldom.
void Tracer::WatchTheClose() {
    UnhookWaits();
    for (Thread& thread : threads_) {
        CONTEXT context{};
        context.ContextFlags = CONTEXT_DEBUG_REGISTERS;
        WatchClose(&context, blockThere_);
        SetThreadContext(thread.handle, &context);
    }
    KnowTheBlock();
    closeWatch_ = true;
}

// One event answered as the trace answers it; a fault of the plugin's own is left pending, and the
// process's end ends the trace.
Tracer::Answer Tracer::AnswerEvent(const DEBUG_EVENT& event) {
    if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
        status_.store(Status::Ended);
        return Answer::Ended;
    }
    faulted_ = false;
    const DWORD how = Handle(event);
    if (faulted_) {
        return Answer::Fault;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, how);
    return Answer::Continued;
}

// The plugin's own store into running after the close was asked is its mark of the close: the
// closed state follows, mostly from the same thread, and a thread of the plugin's still in its
// phase may show a phase over it at once, before any look of the host's. The marking thread goes
// on alone, watched for its stores into state only, the others held and their events on the way
// answered first, so that no event of theirs stops the process as that watch stops it; at its
// first store into state, or once CLOSE_STATE_WAIT_MS have passed (it may wait for the others),
// the tracer leaves and the others go on.
void Tracer::FollowTheClose(const DEBUG_EVENT& mark, DWORD how) {
    std::vector<HANDLE> held;
    HANDLE marking = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        for (Thread& thread : threads_) {
            CONTEXT context{};
            context.ContextFlags = CONTEXT_DEBUG_REGISTERS;
            if (thread.id == mark.dwThreadId) {
                WatchState(&context, blockThere_);
                marking = thread.handle;
            } else {
                WatchNothing(&context);
            }
            if (SuspendThread(thread.handle) != static_cast<DWORD>(-1) &&
                thread.handle != marking) {
                held.push_back(thread.handle);
            }
            SetThreadContext(thread.handle, &context);
        }
        RestoreCode();
        leaveWhy_ = "as the window was asked to close";
    }
    ContinueDebugEvent(mark.dwProcessId, mark.dwThreadId, how);
    DEBUG_EVENT event{};
    bool standing = false; // the process stands still at `event`
    bool fault = false;    // at a fault of the plugin's own, left pending
    // The events already on their way, until none comes for a while.
    const std::uint64_t quietBy = NowUs() + LEAVE_DRAIN_MAX_US;
    while (!standing && NowUs() < quietBy && WaitForDebugEvent(&event, LEAVE_QUIET_MS)) {
        std::lock_guard<std::mutex> hold(lock_);
        const Answer answer = AnswerEvent(event);
        if (answer == Answer::Ended) {
            return;
        }
        standing = fault = answer == Answer::Fault;
    }
    const bool goesOn = marking != nullptr && !standing;
    if (goesOn) {
        ResumeThread(marking);
    }
    const std::uint64_t until = NowUs() + std::uint64_t{CLOSE_STATE_WAIT_MS} * 1000;
    for (std::uint64_t now = NowUs(); now < until && !standing; now = NowUs()) {
        if (!WaitForDebugEvent(&event, static_cast<DWORD>((until - now) / 1000 + 1))) {
            break;
        }
        std::lock_guard<std::mutex> hold(lock_);
        Thread* thread = ThreadById(event.dwThreadId);
        if (thread != nullptr && event.dwThreadId == mark.dwThreadId &&
            event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
            event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_SINGLE_STEP) {
            unsigned fired = 0;
            bool itself = false;
            if (WatchStatus(*thread, &fired, &itself) && fired != 0) {
                KnowTheBlock();
                Enter(*thread);
                Push(TraceKind::StateStore, thread);
                standing = true;
                continue;
            }
        }
        const Answer answer = AnswerEvent(event);
        if (answer == Answer::Ended) {
            return;
        }
        standing = fault = answer == Answer::Fault;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // Its watch is taken away while it stands still too.
    const Thread* still = ThreadById(mark.dwThreadId);
    const bool suspended = goesOn && !standing && still != nullptr &&
                           SuspendThread(still->handle) != static_cast<DWORD>(-1);
    StandAside();
    if (suspended) {
        ResumeThread(still->handle);
    }
    if (marking != nullptr && !goesOn) {
        ResumeThread(marking); // held since the mark
    }
    for (HANDLE thread : held) {
        ResumeThread(thread);
    }
    if (standing && !fault) {
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
    }
    DebugActiveProcessStop(processId_);
}

void Tracer::PlaceStop(const StopPlacement& placement) {
    std::lock_guard<std::mutex> hold(lock_);
    placement_ = placement;
}

std::uint64_t Tracer::Drain(std::vector<TraceEvent>* events, PluginInterfaceBlock* look,
                            const std::function<unsigned(const PluginInterfaceBlock&)>& take,
                            unsigned* taken) {
    std::lock_guard<std::mutex> hold(lock_);
    const std::uint64_t ms = BenchNowMs();
    events->swap(queue_);
    queue_.clear();
    ConsistentLook(block_, look);
    if (FlagsTraced()) {
        for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
            look->*BLOCK_FLAGS[f].member = known_[f];
        }
    }
    if (take) {
        const unsigned flags = take(*look);
        for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
            if (flags & Bit(f)) {
                std::atomic_ref<std::uint8_t>(block_->*BLOCK_FLAGS[f].member).store(0);
                known_[f] = 0;
                ++clears_[f];
            }
        }
        if (taken != nullptr) {
            *taken = flags;
        }
    }
    return ms;
}

std::uint8_t Tracer::Flag(std::uint8_t PluginInterfaceBlock::*flag) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (FlagsTraced()) {
        return known_[FlagIndex(flag)];
    }
    return std::atomic_ref<std::uint8_t>(block_->*flag).load();
}

void Tracer::Look(PluginInterfaceBlock* copy) const {
    std::lock_guard<std::mutex> hold(lock_);
    ConsistentLook(block_, copy);
    if (FlagsTraced()) {
        for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
            copy->*BLOCK_FLAGS[f].member = known_[f];
        }
    }
}

void Tracer::SetRunning(std::int32_t value) {
    std::lock_guard<std::mutex> hold(lock_);
    std::atomic_ref<std::int32_t>(block_->running).store(value);
    TraceEvent event;
    event.unsure = UnsureThreads();
    Push(TraceKind::HostRunning, nullptr, &event);
}

void Tracer::SetLoadLevel(std::int32_t value) {
    std::lock_guard<std::mutex> hold(lock_);
    std::atomic_ref<std::int32_t>(block_->loadLevel).store(value);
    Push(TraceKind::HostLoadLevel, nullptr);
}

// A flag the events have not reported as set is left as it is: its store has not been seen yet.
void Tracer::ClearFlag(std::uint8_t PluginInterfaceBlock::*flag) {
    std::lock_guard<std::mutex> hold(lock_);
    const int f = FlagIndex(flag);
    if (FlagsTraced()) {
        if (known_[f] == 0) {
            return;
        }
        known_[f] = 0;
    }
    std::atomic_ref<std::uint8_t>(block_->*flag).store(0);
    ++clears_[f];
}

bool Tracer::Write(std::uintptr_t address, const void* bytes, std::size_t size) {
    SIZE_T written = 0;
    const bool ok =
        WriteProcessMemory(process_, reinterpret_cast<void*>(address), bytes, size, &written) &&
        written == size;
    FlushInstructionCache(process_, reinterpret_cast<void*>(address), size);
    return ok;
}

bool Tracer::Read(std::uintptr_t address, void* bytes, std::size_t size) {
    SIZE_T got = 0;
    return ReadProcessMemory(process_, reinterpret_cast<const void*>(address), bytes, size, &got) &&
           got == size;
}
