/* fan_panel.c: a GUI plugin of a plugin author's own design, for the kit's trial: written from the
 * kit's documents alone, with a window and button ids of its own.
 *
 * The window: Stop (id 40), and two buttons that each report an operator's finding as a user-action
 * error, Too loud (41) and Too hot (42); every press is counted and reported, one error a press,
 * after the cycle's own. A worker thread runs the test: a ramp up (state 3), a ramp down (state 4),
 * a check (state 5) with its error, and a rest (state 6); after four cycles the captions change.
 * Closing the window by any means stops the test, writes running 0 and state 9, and ends the
 * program. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <cdx/plugin_interface.h>

#define IDC_STOP 40
#define IDC_LOUD 41
#define IDC_HOT 42
#define STEPS 30
#define STEP_MS 30
#define SECOND_STAGE_AFTER 4

static const char* const FINDINGS[2] = {"Operator: fan too loud", "Operator: fan too hot"};
static const CaptionSet COOLING = {"Fan panel, cooling",
                                   "Cooling down",
                                   "Cool ramps:",
                                   "Cool samples:",
                                   "Cool checks:",
                                   "Speed:",
                                   "Temperature:",
                                   -1,
                                   -1};

static InterfaceBlockHandle handle;
static PluginInterfaceBlock* block;
static HANDLE worker;
static volatile LONG presses[2];

static void Enter(int32_t state, const char* text) {
    block->state = state;
    CopyBlockText(block->stateText, text, TEXT_WIDTH);
    RaiseBlockFlag(&block->stateChanged);
}

static void Ramp(int64_t* counter, char* value, uint8_t* changed, const char* unit, int from,
                 int step) {
    int i;
    for (i = 0; i < STEPS; ++i) {
        char text[32];
        PluginPause(STEP_MS);
        *counter += 1;
        snprintf(text, sizeof text, "%d %s", from + i * step, unit);
        CopyBlockText(value, text, TEXT_WIDTH);
        RaiseBlockFlag(changed);
    }
}

/* Each press taken so far, one error each. */
static void ReportFindings(void) {
    int i;
    for (i = 0; i < 2; ++i) {
        while (presses[i] > 0) {
            WaitErrorSlot(block);
            WriteErrorReport(block, FINDINGS[i]);
            InterlockedDecrement(&presses[i]);
            RaiseBlockFlag(&block->errorPending);
        }
    }
}

static DWORD WINAPI Test(LPVOID unused) {
    (void)unused;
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
    CopyBlockText(block->user1Value, "0 rpm", TEXT_WIDTH);
    RaiseBlockFlag(&block->user1ValueChanged);
    CopyBlockText(block->user2Value, "20 C", TEXT_WIDTH);
    RaiseBlockFlag(&block->user2ValueChanged);
    CopyBlockText(block->testName, "Fan panel", TEXT_WIDTH);
    CopyBlockText(block->stateText, "Spinning up", TEXT_WIDTH);
    CopyBlockText(block->writeLabel, "Ramps up:", TEXT_WIDTH);
    CopyBlockText(block->readLabel, "Ramps down:", TEXT_WIDTH);
    CopyBlockText(block->verifyLabel, "Checks:", TEXT_WIDTH);
    CopyBlockText(block->user1Label, "Speed:", TEXT_WIDTH);
    CopyBlockText(block->user2Label, "Temperature:", TEXT_WIDTH);
    block->user1Active = 1;
    block->user2Active = 1;
    RaiseBlockFlag(&block->labelsChanged);
    while (BlockRunning(block)) {
        int32_t level;
        Enter(STATE_WRITING, "Ramping up");
        Ramp(&block->writeCount, block->user1Value, &block->user1ValueChanged, "rpm", 600, 100);
        Enter(STATE_READING, "Ramping down");
        Ramp(&block->readCount, block->user2Value, &block->user2ValueChanged, "C", 50, -1);
        block->verifyCount += 1;
        block->state = STATE_VERIFYING;
        ReportError(block, "Fan 2 slower than its curve");
        ReportFindings();
        Enter(STATE_SLEEPING, "Resting");
        block->cycleCount += 1;
        level = block->loadLevel;
        if (BlockRunning(block)) {
            PluginPause((uint32_t)(100 - (level < 0 ? 0 : level > 100 ? 100 : level)) * 20u);
        }
        if (block->cycleCount == SECOND_STAGE_AFTER && !PublishCaptions(block, &COOLING)) {
            break;
        }
    }
    return 0;
}

static LRESULT CALLBACK Window(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDC_STOP) {
            DestroyWindow(window);
        } else if (LOWORD(wParam) == IDC_LOUD || LOWORD(wParam) == IDC_HOT) {
            InterlockedIncrement(&presses[LOWORD(wParam) - IDC_LOUD]);
        }
        return 0;
    case WM_DESTROY:
        if (block != NULL) {
            *(volatile int32_t*)&block->running = 0;
            /* The worker sees the stop within a phase and its waits, a second and a half at most.
             */
            WaitForSingleObject(worker, 2000);
            block->state = STATE_CLOSED;
        }
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
    static const struct {
        int id;
        const char* text;
    } buttons[] = {{IDC_LOUD, "Too loud"}, {IDC_HOT, "Too hot"}, {IDC_STOP, "Stop"}};
    WNDCLASSA type;
    HWND window;
    MSG message;
    const char* name = NULL;
    int i;
    (void)previous;
    (void)line;
    for (i = 1; i < __argc; ++i) {
        if (strstr(__argv[i], BLOCK_NAME_PREFIX) != NULL) {
            name = __argv[i];
        }
    }
    memset(&type, 0, sizeof type);
    type.lpfnWndProc = Window;
    type.hInstance = instance;
    type.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    type.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    type.lpszClassName = "FanPanel";
    RegisterClassA(&type);
    window = CreateWindowExA(0, "FanPanel", "Fan panel", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 320, 110, NULL, NULL, instance, NULL);
    if (window == NULL) {
        return 1;
    }
    for (i = 0; i < 3; ++i) {
        CreateWindowExA(0, "BUTTON", buttons[i].text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                        10 + 100 * i, 20, 90, 26, window, (HMENU)(INT_PTR)buttons[i].id, instance,
                        NULL);
    }
    if (name != NULL && OpenInterfaceBlock(name, &handle)) {
        block = handle.block;
        worker = CreateThread(NULL, 0, Test, NULL, 0, NULL);
    }
    ShowWindow(window, show);
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}
