// tracer.h: the plugin's process as its debugger sees it. The tracer starts the program under the
// system's debugging interface on a thread of its own, finds the block in the plugin's address
// space as the plugin maps it, and from then on stops the plugin at each store to the flags and to
// running, at each look at a flag it waits on and at each wait it makes: the block is read then,
// with the plugin standing still, and every event is reported in the order it happened, whatever
// the machine's load. The host's own writes go through it too, each in its place among the events.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/block_access.h"
#include "host/debug_cpu.h"
#include "rules/trace_event.h"

// Where the host puts a stop of its own among the plugin's events, rather than at once.
enum class StopPlace : std::uint8_t {
    None,
    // At the store that ends the initial state (labelsChanged), before the plugin can read
    // running.
    InitialState,
    // At the first wait after a look that found `flags` (BY_ERROR or BY_LABELS) still held.
    SlotWait,
    // At the `step`-th wait of a phase in `state`, counted from the phase's start.
    PhaseStep,
    // At the first wait of a pause: after the read phase, not a look at a held slot.
    Pause,
};

struct StopPlacement {
    StopPlace place = StopPlace::None;
    unsigned flags = 0;
    std::int32_t state = 0;
    int step = 0;
};

class Tracer : public BlockAccess {
  public:
    // `block` is the host's own view of the region the plugin will attach to, `regionSize` its
    // size.
    Tracer(PluginInterfaceBlock* block, std::size_t regionSize);
    ~Tracer() override;
    Tracer(const Tracer&) = delete;
    Tracer& operator=(const Tracer&) = delete;

    // Starts the program as CreateProcessW would, with `flags` and `startup`, as the debugger of
    // its process, on the tracer's own thread. False, with the system's error, when the system
    // refuses.
    bool Start(const std::wstring& path, std::wstring commandLine, const std::wstring& folder,
               STARTUPINFOW* startup, DWORD flags, PROCESS_INFORMATION* process, DWORD* error);

    enum class Status {
        Looking, // the plugin has not mapped the block yet
        Tracing,
        Left,  // the tracer left the process: why() says why
        Ended, // the process ended while traced
        // A thread of the plugin stands still where it should have gone on: under Wine a thread
        // that a watch of the trace stops as another thread's event stops the process can wait
        // for ever. why() says which; the process can only be ended.
        Stuck,
    };
    Status status() const { return status_.load(); }
    std::string why() const;
    // Leaves the plugin's process: it goes on as if it had never been traced.
    void Leave(const std::string& why);

    // The flags (BY_LABELS, ...) that the host takes the moment they rise.
    void TakeAtOnce(unsigned flags) { atOnce_.store(flags); }
    // The host asks the plugin's window to close: an event in its place, and the end of the trace
    // (the tracer leaves at the plugin's next event).
    void CloseAsked();
    // The window was asked to close while the tracer followed the plugin.
    bool FollowedTheClose() const {
        std::lock_guard<std::mutex> hold(lock_);
        return closeAsked_;
    }
    // The host's stop, to be written at the plugin's event of that kind.
    void PlaceStop(const StopPlacement& placement);

    // The events since the last call, and then a look at the block under the same lock: no
    // event from before the look is left for the next call. The flags in the look are those the
    // events reported, never one a store set that the tracer has not reported yet. Returns the
    // look's time (BenchNowMs), which no event's comes after.
    // `take`, when given, says from the look which flags the host takes now: they are cleared
    // within the same lock, so that no event comes between the look and the clear, and the
    // flags taken returned in `taken` (BY_LABELS, ...).
    std::uint64_t Drain(std::vector<TraceEvent>* events, PluginInterfaceBlock* look,
                        const std::function<unsigned(const PluginInterfaceBlock&)>& take = {},
                        unsigned* taken = nullptr);

    // BlockAccess, each in its place among the events while the plugin is traced.
    std::uint8_t Flag(std::uint8_t PluginInterfaceBlock::*flag) const override;
    void Look(PluginInterfaceBlock* copy) const override;
    void SetRunning(std::int32_t value) override;
    void SetLoadLevel(std::int32_t value) override;
    void ClearFlag(std::uint8_t PluginInterfaceBlock::*flag) override;

    // What the trace cost: the events, and the time the tracer's thread spent on them.
    std::uint64_t eventCount() const { return eventCount_.load(); }

  private:
    struct Thread {
        DWORD id = 0;
        HANDLE handle = nullptr;
        std::uint32_t number = 0;
        std::uintptr_t mapOut = 0; // a mapping under way: where its address will be
        std::uintptr_t mapReturn = 0;
        std::int32_t state = -1;         // the block's state at its last event
        bool storedFlags = false;        // it has raised a flag
        unsigned polled = 0;             // flags it found held since its last wait
        bool afterRead = false;          // its read phase ended, its next write phase not begun
        int phaseWaits = 0;              // waits since its state last changed
        std::uint64_t sleepsUntilUs = 0; // in a sleep that cannot end before this (0: not)
        // From when on it should have made its next event: the end of its sleep, or its store
        // into a watched byte (0: not known); and the other threads' events since.
        std::uint64_t dueUs = 0;
        int othersSince = 0;
        std::uint64_t cpu = 0; // its processor time when last looked at, in 100 ns
        // The host's clears of each flag (clears_) as of its last event.
        std::uint32_t clearsSeen[5] = {};
    };
    struct WaitStub {
        StubHook hook;
        WaitCall call;
        int timeoutArgument; // its place among the arguments, from 1
        int alertableArgument;
    };

    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    DWORD Handle(const DEBUG_EVENT& event);
    DWORD OnException(const DEBUG_EVENT& event, Thread& thread);
    DWORD OnBreakpoint(const EXCEPTION_RECORD& record, Thread& thread);
    DWORD OnWatch(Thread& thread);
    void BeginTracing();
    bool IsTheBlock(std::uintptr_t address);
    void WatchEveryThread();
    void Push(TraceKind kind, Thread* thread, TraceEvent* event = nullptr);
    void Enter(Thread& thread);
    void PlacedStop();
    void StandAside();
    void RestoreCode();
    void UnhookWaits();
    void KnowTheBlock();
    Thread* ThreadById(DWORD id);
    std::uint64_t UnsureThreads() const;
    void LookForStuckThreads();
    bool LookForUnseenStores(std::uint64_t nowUs);
    void LeaveAtClose(const DEBUG_EVENT& event);
    void FollowTheClose(const DEBUG_EVENT& event, DWORD how);
    enum class Answer { Continued, Fault, Ended };
    Answer AnswerEvent(const DEBUG_EVENT& event);
    void WatchTheClose();
    DWORD OnCloseWatch(Thread& thread);
    bool WatchStatus(const Thread& thread, unsigned* fired, bool* itself);
    bool FlagsTraced() const { return status_.load() == Status::Tracing && !closeWatch_; }
    bool Write(std::uintptr_t address, const void* bytes, std::size_t size);
    bool Read(std::uintptr_t address, void* bytes, std::size_t size);

    PluginInterfaceBlock* block_;
    std::size_t regionSize_;
    mutable std::mutex lock_;
    std::vector<TraceEvent> queue_;
    std::uint8_t known_[5] = {};   // the flags as the events reported them
    std::uint32_t clears_[5] = {}; // how often the host has cleared each flag
    // A flag in the block that differs from what the events reported: since when, at how many
    // reports of the flags (known_ taken afresh from the block), and in how many looks since.
    std::uint64_t knownTaken_ = 0;
    std::uint64_t unseenSinceUs_ = 0;
    std::uint64_t unseenAtTaken_ = 0;
    int unseenLooks_ = 0;
    std::vector<Thread> threads_;
    std::uint32_t threadsBegun_ = 0;
    int flagThreads_ = 0; // the threads that have raised a flag
    std::vector<WaitStub> waits_;
    StubHook map_;
    std::uintptr_t debuggerCheck_ = 0; // where IsDebuggerPresent was patched, and its bytes
    std::uint8_t debuggerCheckBytes_[3] = {};
    std::uintptr_t blockThere_ = 0; // the block's address in the plugin's process
    HANDLE process_ = nullptr;      // the debugging interface's own handle of the process
    DWORD processId_ = 0;
    bool initialBreak_ = false;
    StopPlacement placement_;
    std::string leaveWhy_; // asked to leave the process, and why
    // The window was asked to close, and when; since the plugin's first event after it only its
    // stores into running and state are watched (WatchClose), its waits no longer, and its flags
    // are the block's; the event being handled is the plugin's own store into running after the
    // close, its mark of it.
    bool closeAsked_ = false;
    std::uint64_t closeAskedUs_ = 0;
    bool closeWatch_ = false;
    bool closeMark_ = false;
    bool faulted_ = false; // the event being handled is a fault of the plugin's own
    std::string why_;
    std::atomic<Status> status_{Status::Looking};
    std::atomic<unsigned> atOnce_{0};
    std::atomic<bool> quit_{false};
    std::atomic<std::uint64_t> eventCount_{0};
    HANDLE thread_ = nullptr;
    // The start, handed from the starting thread to the tracer's.
    struct StartRequest {
        const std::wstring* path;
        std::wstring* commandLine;
        const std::wstring* folder;
        STARTUPINFOW* startup;
        DWORD flags;
        PROCESS_INFORMATION* process;
        DWORD error;
        BOOL created;
        HANDLE done;
    };
    StartRequest* start_ = nullptr;
};
