// gui_fixture.cpp: a GUI plugin of another design than the sample's, from the public header alone:
// a window with Exit only, the test on a worker thread; FAULT adds one deliberate fault to it.
#include <windows.h>

#include <cdx/plugin_interface.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef FAULT
#define FAULT 0
#endif

// The faults; the numbers follow the list in CMakeLists.txt.
#define FAULT_SKIPS_NAME_TEST 1 // opens the region a token names without the name test
// Not a fault: after the stop, its worker keeps a heartbeat in user1Value every 100 ms until the
// window closes.
#define FAULT_HEARTBEAT_AFTER_STOP 2

namespace {

constexpr int STEPS = 64;
constexpr std::uint32_t STEP_MS = 15;
constexpr std::uint32_t REST_SLICE_MS = 20;
// Long enough for the worker's longest wait, the caption slot's look once a second.
constexpr DWORD WORKER_END_MS = 1500;
constexpr int IDC_EXIT = 1000;

const CaptionSet CAPTIONS = {
    "Link check",
    "Starting up",
    "Packets sent:",
    "Packets back:",
    "Checksums:",
    "Last sent:",
    "Last back:",
    1,
    1,
};

PluginInterfaceBlock* block = nullptr;
HANDLE worker = nullptr;
volatile bool windowClosing = false;

#if FAULT == FAULT_SKIPS_NAME_TEST
HANDLE mapping = nullptr;

// The fault: the token is opened as it stands, whatever its first two characters are.
bool Attach(const char* name) {
    mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
    if (mapping == nullptr) {
        return false;
    }
    void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(PluginInterfaceBlock));
    if (view == nullptr) {
        CloseHandle(mapping);
        return false;
    }
    block = static_cast<PluginInterfaceBlock*>(view);
    return true;
}

void Detach() {
    UnmapViewOfFile(block);
    CloseHandle(mapping);
    block = nullptr;
}
#else
InterfaceBlockHandle handle;

// OpenInterfaceBlock runs the name test before it opens anything.
bool Attach(const char* name) {
    if (!OpenInterfaceBlock(name, &handle)) {
        return false;
    }
    block = handle.block;
    return true;
}

void Detach() {
    CloseInterfaceBlock(&handle);
    block = nullptr;
}
#endif

// The host passes the block name among other tokens: the first that holds the prefix.
const char* FindBlockName() {
    for (int i = 1; i < __argc; ++i) {
        if (std::strstr(__argv[i], BLOCK_NAME_PREFIX) != nullptr) {
            return __argv[i];
        }
    }
    return nullptr;
}

std::uint32_t RestMs(std::int32_t loadLevel) {
    const std::int32_t level = loadLevel < 0 ? 0 : (loadLevel > 100 ? 100 : loadLevel);
    return static_cast<std::uint32_t>(100 - level) * 20u;
}

void EnterPhase(std::int32_t state, const char* text) {
    block->state = state;
    CopyBlockText(block->stateText, text, TEXT_WIDTH);
    RaiseBlockFlag(&block->stateChanged);
}

// One phase; false as soon as it finds the stop, which it looks for at every step.
bool RunPhase(std::int64_t* counter, char* value, std::uint8_t* changed, const char* unit) {
    for (int step = 0; step < STEPS; ++step) {
        if (!BlockRunning(block)) {
            return false;
        }
        PluginPause(STEP_MS);
        *counter += 1;
        char text[32];
        std::snprintf(text, sizeof text, "%s %ld", unit, static_cast<long>(*counter));
        CopyBlockText(value, text, TEXT_WIDTH);
        RaiseBlockFlag(changed);
    }
    return true;
}

bool Rest() {
    const std::uint32_t total = RestMs(*static_cast<volatile std::int32_t*>(&block->loadLevel));
    for (std::uint32_t done = 0; done < total; done += REST_SLICE_MS) {
        if (!BlockRunning(block)) {
            return false;
        }
        PluginPause(total - done < REST_SLICE_MS ? total - done : REST_SLICE_MS);
    }
    return BlockRunning(block);
}

DWORD WINAPI RunCycles();

DWORD WINAPI RunTest(void*) {
    RunCycles();
#if FAULT == FAULT_HEARTBEAT_AFTER_STOP
    for (long beat = 1; !windowClosing; ++beat) {
        char text[32];
        std::snprintf(text, sizeof text, "alive %ld", beat);
        CopyBlockText(block->user1Value, text, TEXT_WIDTH);
        RaiseBlockFlag(&block->user1ValueChanged);
        PluginPause(100);
    }
#endif
    return 0;
}

DWORD WINAPI RunCycles() {
    block->interfaceVersion = PLUGIN_INTERFACE_VERSION;
    block->cycleCount = 0;
    block->state = STATE_STARTING;
    block->errorCount = 0;
    block->errorRaised = 0;
    block->writeCount = 0;
    block->readCount = 0;
    block->verifyCount = 0;
    block->reserved = 0;
    block->stateChanged = 0;
    CopyBlockText(block->errorText, "", ERROR_TEXT_WIDTH);
    CopyBlockText(block->user1Value, "packet 0", TEXT_WIDTH);
    RaiseBlockFlag(&block->user1ValueChanged);
    CopyBlockText(block->user2Value, "reply 0", TEXT_WIDTH);
    RaiseBlockFlag(&block->user2ValueChanged);
    // The captions and labelsChanged last: they announce the whole start.
    if (!PublishCaptions(block, &CAPTIONS)) {
        return 0;
    }
    while (BlockRunning(block)) {
        EnterPhase(STATE_WRITING, "Sending");
        if (!RunPhase(&block->writeCount, block->user1Value, &block->user1ValueChanged, "packet")) {
            return 0;
        }
        EnterPhase(STATE_READING, "Receiving");
        if (!RunPhase(&block->readCount, block->user2Value, &block->user2ValueChanged, "reply")) {
            return 0;
        }
        block->verifyCount += 1;
        EnterPhase(STATE_VERIFYING, "Checking sums");
        WaitErrorSlot(block);
        if (!BlockRunning(block)) {
            return 0;
        }
        char text[64];
        std::snprintf(text, sizeof text, "Checksum wrong in reply %ld",
                      static_cast<long>(block->readCount));
        WriteErrorReport(block, text);
        RaiseBlockFlag(&block->errorPending);
        block->cycleCount += 1;
        EnterPhase(STATE_SLEEPING, "Idle");
        if (!Rest()) {
            return 0;
        }
    }
    return 0;
}

// The window closes: the test is told to stop, given time to leave, and the block left closed.
void EndTest() {
    if (block == nullptr) {
        return;
    }
    *static_cast<volatile std::int32_t*>(&block->running) = 0;
    windowClosing = true;
    const bool ended = WaitForSingleObject(worker, WORKER_END_MS) == WAIT_OBJECT_0;
    block->state = STATE_CLOSED;
    // A worker that has not left still uses the view: the end of the process releases it then.
    if (ended) {
        Detach();
    }
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_EXIT) {
            DestroyWindow(window);
        }
        return 0;
    case WM_DESTROY:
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
    type.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = "LinkCheckWindow";
    if (RegisterClassA(&type) == 0) {
        return nullptr;
    }
    const HWND window =
        CreateWindowExA(0, "LinkCheckWindow", "Link check", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 260, 130, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return nullptr;
    }
    CreateWindowExA(0, "STATIC", "Checks the link while it runs.", WS_CHILD | WS_VISIBLE, 12, 12,
                    220, 20, window, nullptr, instance, nullptr);
    CreateWindowExA(0, "BUTTON", "Exit", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 150, 50, 80, 24,
                    window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_EXIT)), instance,
                    nullptr);
    return window;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    const char* name = FindBlockName();
    const HWND window = CreateMainWindow(instance);
    if (window == nullptr) {
        return 1;
    }
    // Without a usable block the window still works, and nothing is written anywhere.
    if (name != nullptr && Attach(name)) {
        worker = CreateThread(nullptr, 0, RunTest, nullptr, 0, nullptr);
        if (worker == nullptr) {
            Detach();
        }
    }
    ShowWindow(window, show);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
