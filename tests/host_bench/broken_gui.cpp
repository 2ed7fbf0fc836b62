// broken_gui.cpp: a GUI plugin with one deliberate fault, chosen when it is built, for showing
// that the host bench finds it. A plain window with the three buttons that have behaviour.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "interface_block.h"
#include "shared_access.h"
#include "test_cycle.h"

#ifndef FAULT
#error "build with FAULT set to one of the faults below"
#endif

// The numbers follow the list in CMakeLists.txt.
#define FAULT_ACTION_TWICE 1        // each request gives two errors
#define FAULT_CLOSE_KEEPS_RUNNING 2 // closing writes neither running 0 nor state 9
#define FAULT_QUITS_WITHOUT_BLOCK 3 // no window when it cannot attach: it ends at once
#define FAULT_EXIT_CODE 4           // ends with exit code 1 after its window closed
#define FAULT_HANGS_AT_CLOSE 5      // writes running 0 and state 9 at its close, then never ends

namespace {

const CycleTextSet TEXTS = {
    "Broken GUI",
    "a0",
    "b0",
    "W:",
    "R:",
    "V:",
    "A:",
    "B:",
    "%d a",
    "%d a2",
    "%d b",
    "%d b2",
    "A cycle error",
    "Broken GUI 2",
    "State 2",
    "W2:",
    "R2:",
    "V2:",
    "A2:",
    "B2:",
};
const char* const ACTION_TEXTS[] = {"First action", "Second action"};

PluginInterfaceBlock* block = nullptr;
// One request per action, set by the window's thread on a click and cleared by the worker in
// ReportActions. A second click before the clear merges with the first.
std::atomic<std::uint8_t> requests[2];

void ReportActions() {
    for (int i = 0; i < 2; ++i) {
        if (requests[i].load() == 0) {
            continue;
        }
        for (int copy = 0; copy < (FAULT == FAULT_ACTION_TWICE ? 2 : 1); ++copy) {
            WaitErrorSlot(block);
            WriteErrorReport(block, ACTION_TEXTS[i]);
            // The request is cleared before the flag goes up, so a click made once the error is
            // visible counts as a new request. Raising the flag comes last, when the text is in
            // place for the reader.
            requests[i].store(0);
            RaiseFlag(block->errorPending);
        }
    }
}

DWORD WINAPI Worker(void*) {
    RunTestCycles(block, TEXTS, ReportActions);
    return 0;
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case 1000:
            DestroyWindow(window);
            break;
        case 1007:
        case 1008:
            requests[LOWORD(wParam) - 1007].store(1);
            break;
        }
        return 0;
    case WM_DESTROY:
        if (block != nullptr && FAULT != FAULT_CLOSE_KEEPS_RUNNING) {
            StoreShared(block->running, 0);
            StoreShared(block->state, STATE_CLOSED);
            Sleep(FAULT == FAULT_HANGS_AT_CLOSE ? INFINITE : 100);
        }
        PostQuitMessage(FAULT == FAULT_EXIT_CODE ? 1 : 0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    const char* name = "";
    for (int i = 0; i < __argc; ++i) {
        if (std::strstr(__argv[i], BLOCK_NAME_PREFIX) != nullptr) {
            name = __argv[i];
        }
    }
    InterfaceBlockHandle handle;
    // A failed attach leaves block null and the window still opens, without a worker; only
    // FAULT_QUITS_WITHOUT_BLOCK ends the program here.
    if (OpenInterfaceBlock(name, &handle)) {
        block = handle.block;
    } else if (FAULT == FAULT_QUITS_WITHOUT_BLOCK) {
        return 0;
    }
    WNDCLASSA type{};
    type.lpfnWndProc = WindowProcedure;
    type.hInstance = instance;
    type.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    type.lpszClassName = "BrokenGui";
    RegisterClassA(&type);
    const HWND window = CreateWindowExA(0, "BrokenGui", "Broken GUI plugin", WS_OVERLAPPEDWINDOW, 0,
                                        0, 320, 160, nullptr, nullptr, instance, nullptr);
    const struct {
        int id;
        const char* text;
    } buttons[] = {{1007, "Action 1"}, {1008, "Action 2"}, {1000, "Exit"}};
    for (int i = 0; i < 3; ++i) {
        // For a child window the menu parameter carries the control id, which WM_COMMAND brings
        // back in the low word of wParam.
        CreateWindowExA(0, "BUTTON", buttons[i].text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                        10 + 100 * i, 40, 90, 24, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(buttons[i].id)), instance,
                        nullptr);
    }
    ShowWindow(window, show);
    if (block != nullptr) {
        // Started only after block is set, since the worker passes it on without a null check.
        CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
    }
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
