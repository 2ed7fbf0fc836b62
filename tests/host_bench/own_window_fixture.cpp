// own_window_fixture.cpp: a GUI plugin of its author's own window, from the public header alone:
// none of the sample's button ids. A Close button of id 2, and three action buttons (301, 302,
// 303) inside a panel of their own; each press is queued and reported, in the order pressed, as
// one error of its own after the cycle's error, a press repeated before its report as a second
// error. The test runs on a worker thread; its captions change once, after cycle 4. FAULT adds one
// deliberate fault to it.
#include <windows.h>

#include <cdx/plugin_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifndef FAULT
// A build that sets no FAULT gets the fault-free plugin: 0 matches none of the numbers below, so
// the faulty line in Enqueue is left out.
#define FAULT 0
#endif

// The faults; the numbers follow the list in CMakeLists.txt.
#define FAULT_KEEPS_LAST_PRESS 1 // of the presses waiting for their report, only the newest is kept

namespace {

// Plays a disk test against the shared interface block while a window takes the operator's clicks.
// The main thread owns the window and puts each action click into a queue; the worker runs write,
// read, verify and rest phases, and empties the queue into error reports at the end of each cycle.
// WinMain must set up the lock before the window exists and the block pointer before the worker
// starts. Destroying the window stops the worker, and the block is closed only once the worker has
// ended. Without a block the window runs alone.
constexpr int STEPS = 60;
// 60 steps of 15 ms ask for 900 ms of pauses in each write or read phase.
constexpr std::uint32_t STEP_MS = 15;
constexpr std::int32_t SWITCH_AFTER_CYCLE = 4;
constexpr int IDC_CLOSE = 2;
// The position in this list, not the id, is what gets queued. ACTION_TEXTS and the button captions
// in CreateMainWindow use the same positions, so the three must keep one order.
constexpr int ACTION_IDS[] = {301, 302, 303};
constexpr int ACTIONS = 3;
const char* const ACTION_TEXTS[ACTIONS] = {
    "Operator marked a bad sector", "Operator paused the scan", "Operator asked for a retry"};
// The caption slot is looked at once a second: the worker's longest wait.
constexpr DWORD WORKER_END_MS = 1500;

const CaptionSet FIRST = {"Disk scan",
                          "Starting up",
                          "Sectors written:",
                          "Sectors read:",
                          "Sectors compared:",
                          "Head:",
                          "Retries:",
                          1,
                          1};
const CaptionSet SECOND = {"Disk scan, pass 2",
                           "Second pass",
                           "Pass 2 written:",
                           "Pass 2 read:",
                           "Pass 2 compared:",
                           "Head:",
                           "Retries:",
                           -1,
                           -1};

InterfaceBlockHandle handle;
// Null means there is no worker to stop, which EndTest relies on.
PluginInterfaceBlock* block = nullptr;
HANDLE worker = nullptr;

// The presses not yet reported, oldest first: the window thread adds, the worker takes.
CRITICAL_SECTION queueLock;
// Holds positions in ACTION_IDS, in entries 0 to queued - 1. Both this and the count are touched
// only under queueLock.
int queue[64];
int queued = 0;

void Enqueue(int action) {
    EnterCriticalSection(&queueLock);
#if FAULT == FAULT_KEEPS_LAST_PRESS
    // Forgets the waiting presses before adding the new one: with 0 and 2 waiting, a press of 1
    // leaves only 1.
    queued = 0;
#endif
    // When 64 presses wait, a further one is dropped and those already queued keep their places.
    if (queued < 64) {
        queue[queued++] = action;
    }
    LeaveCriticalSection(&queueLock);
}

// The oldest press, or -1.
int Dequeue() {
    EnterCriticalSection(&queueLock);
    // Cannot be mistaken for a press, since queued positions start at 0.
    int action = -1;
    if (queued > 0) {
        action = queue[0];
        // Moves the rest down one place to keep the order: from 0, 2, 1 it takes 0 and leaves 2,
        // 1.
        for (int i = 1; i < queued; ++i) {
            queue[i - 1] = queue[i];
        }
        --queued;
    }
    LeaveCriticalSection(&queueLock);
    return action;
}

const char* FindBlockName() {
    for (int i = 1; i < __argc; ++i) {
        // The prefix may stand anywhere in the argument, and the whole argument is returned.
        // Starting at 1 skips the program's own path.
        if (std::strstr(__argv[i], BLOCK_NAME_PREFIX) != nullptr) {
            return __argv[i];
        }
    }
    return nullptr;
}

void EnterPhase(std::int32_t state, const char* text) {
    block->state = state;
    CopyBlockText(block->stateText, text, TEXT_WIDTH);
    // Raised last, so that whoever sees the flag finds the new state and text already in place.
    RaiseBlockFlag(&block->stateChanged);
}

bool RunPhase(std::int64_t* counter, char* value, std::uint8_t* changed, const char* unit) {
    for (int step = 0; step < STEPS; ++step) {
        // Looked at before every step, so a stop is noticed after one step's pause at most and not
        // after the whole phase. False tells RunTest to end.
        if (!BlockRunning(block)) {
            return false;
        }
        PluginPause(STEP_MS);
        *counter += 1;
        char text[32];
        // The counter is never reset between cycles: the first write step of cycle 2 shows "head
        // 61".
        std::snprintf(text, sizeof text, "%s %ld", unit, static_cast<long>(*counter));
        CopyBlockText(value, text, TEXT_WIDTH);
        RaiseBlockFlag(changed);
    }
    return true;
}

void Report(const char* text) {
    // The block has room for one error text and one pending flag, so the slot is waited for before
    // writing; otherwise a second report could overwrite the first.
    WaitErrorSlot(block);
    WriteErrorReport(block, text);
    RaiseBlockFlag(&block->errorPending);
}

DWORD WINAPI RunTest(void*) {
    // Counts, flags and texts get their starting values before the captions are published and the
    // first phase begins.
    block->interfaceVersion = PLUGIN_INTERFACE_VERSION;
    block->cycleCount = 0;
    block->state = STATE_STARTING;
    block->errorCount = 0;
    block->errorRaised = 0;
    block->writeCount = 0;
    block->readCount = 0;
    block->verifyCount = 0;
    block->reserved = 0;
    block->errorPending = 0;
    block->stateChanged = 0;
    CopyBlockText(block->errorText, "", ERROR_TEXT_WIDTH);
    CopyBlockText(block->user1Value, "head 0", TEXT_WIDTH);
    RaiseBlockFlag(&block->user1ValueChanged);
    CopyBlockText(block->user2Value, "retry 0", TEXT_WIDTH);
    RaiseBlockFlag(&block->user2ValueChanged);
    if (!PublishCaptions(block, &FIRST)) {
        return 0;
    }
    while (BlockRunning(block)) {
        EnterPhase(STATE_WRITING, "Writing sectors");
        if (!RunPhase(&block->writeCount, block->user1Value, &block->user1ValueChanged, "head")) {
            return 0;
        }
        EnterPhase(STATE_READING, "Reading sectors");
        if (!RunPhase(&block->readCount, block->user2Value, &block->user2ValueChanged, "retry")) {
            return 0;
        }
        block->verifyCount += 1;
        // Set directly and not through EnterPhase: the state text stays "Reading sectors" and
        // stateChanged is not raised for this step.
        block->state = STATE_VERIFYING;
        Report("Sector compare failed");
        // Comes after the cycle's own error and runs until the queue is empty, so it also takes
        // presses made while earlier ones are being reported. Queued 0, 0, 2 give three reports,
        // the first text twice.
        for (int action = Dequeue(); action >= 0; action = Dequeue()) {
            Report(ACTION_TEXTS[action]);
        }
        block->cycleCount += 1;
        EnterPhase(STATE_SLEEPING, "Resting");
        if (BlockRunning(block)) {
            // Read once into a local, so that both comparisons and the subtraction work on the
            // same value even if the level changes meanwhile.
            const std::int32_t level = *static_cast<volatile std::int32_t*>(&block->loadLevel);
            // 20 ms for each percent below full load: level 100 gives 0 ms, 60 gives 800 ms, 0
            // gives 2000 ms. The clamp keeps 100 - level from going negative, which the unsigned
            // cast would turn into a huge pause.
            PluginPause(static_cast<std::uint32_t>(100 - (level < 0     ? 0
                                                          : level > 100 ? 100
                                                                        : level)) *
                        20u);
        }
        // Equality makes this happen once, after the rest of cycle 4 and before the fifth write
        // phase.
        if (block->cycleCount == SWITCH_AFTER_CYCLE && !PublishCaptions(block, &SECOND)) {
            return 0;
        }
    }
    return 0;
}

void EndTest() {
    if (block == nullptr) {
        return;
    }
    *static_cast<volatile std::int32_t*>(&block->running) = 0;
    const bool ended = WaitForSingleObject(worker, WORKER_END_MS) == WAIT_OBJECT_0;
    block->state = STATE_CLOSED;
    // A worker that has not ended in time may still write to the block, so the block is then left
    // open rather than closed under it.
    if (ended) {
        CloseInterfaceBlock(&handle);
        block = nullptr;
    }
}

// The panel of the action buttons passes their clicks on to the window.
LRESULT CALLBACK PanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
    // Windows sends a button's WM_COMMAND to its direct parent, here the panel, and DefWindowProcA
    // does not pass it further up. wParam goes on unchanged, so the window still finds the
    // button's id in its low word.
    if (message == WM_COMMAND) {
        return SendMessageA(GetParent(panel), message, wParam, lParam);
    }
    return DefWindowProcA(panel, message, wParam, lParam);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_CLOSE) {
            // Sends WM_DESTROY before it returns, so EndTest has already run when the loop below
            // is reached; id 2 matches no action there.
            DestroyWindow(window);
        }
        for (int i = 0; i < ACTIONS; ++i) {
            if (LOWORD(wParam) == ACTION_IDS[i]) {
                Enqueue(i);
            }
        }
        return 0;
    case WM_DESTROY:
        // The title bar's close button leads here too, as DefWindowProcA answers WM_CLOSE by
        // destroying the window. The worker is stopped before the quit message ends the loop and
        // with it the process.
        EndTest();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND CreateMainWindow(HINSTANCE instance) {
    WNDCLASSA type{};
    type.lpfnWndProc = WindowProcedure;
    type.hInstance = instance;
    // IDC_ARROW is a wide or narrow pointer depending on UNICODE; the cast fits it to the A
    // function either way.
    type.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = "DiskScanWindow";
    // Copied after the shared fields are filled in, so only the procedure and the class name
    // differ.
    WNDCLASSA panelType = type;
    panelType.lpfnWndProc = PanelProcedure;
    panelType.lpszClassName = "DiskScanPanel";
    if (RegisterClassA(&type) == 0 || RegisterClassA(&panelType) == 0) {
        return nullptr;
    }
    const HWND window =
        CreateWindowExA(0, "DiskScanWindow", "Disk scan", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 420, 160, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return nullptr;
    }
    const HWND panel = CreateWindowExA(0, "DiskScanPanel", "", WS_CHILD | WS_VISIBLE, 0, 10, 400,
                                       40, window, nullptr, instance, nullptr);
    const char* const captions[ACTIONS] = {"Bad sector", "Pause", "Retry"};
    for (int i = 0; i < ACTIONS; ++i) {
        // The buttons start at x 10, 120 and 230, so the last ends at 330, inside the panel's 400.
        // For a child window the menu argument carries the id that comes back in WM_COMMAND.
        CreateWindowExA(0, "BUTTON", captions[i], WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                        10 + 110 * i, 5, 100, 26, panel,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(ACTION_IDS[i])), instance,
                        nullptr);
    }
    // A child of the window itself, so its click arrives without passing through the panel.
    CreateWindowExA(0, "BUTTON", "Close", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 300, 70, 90, 26,
                    window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_CLOSE)), instance,
                    nullptr);
    return window;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    InitializeCriticalSection(&queueLock);
    const char* name = FindBlockName();
    const HWND window = CreateMainWindow(instance);
    if (window == nullptr) {
        return 1;
    }
    if (name != nullptr && OpenInterfaceBlock(name, &handle)) {
        // Must be set before CreateThread, because RunTest uses the pointer in its first
        // statement.
        block = handle.block;
        worker = CreateThread(nullptr, 0, RunTest, nullptr, 0, nullptr);
        if (worker == nullptr) {
            CloseInterfaceBlock(&handle);
            // Back to null so that EndTest returns at once instead of waiting on a worker that was
            // never created.
            block = nullptr;
        }
    }
    ShowWindow(window, show);
    MSG message;
    // GetMessageA returns 0 for the quit message and -1 on an error; comparing with > 0 ends the
    // loop on both.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
