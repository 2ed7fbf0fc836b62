/* minimal_gui_plugin.c: a GUI plugin of its author's own, in C: a simulated battery check with a
 * window of its own.
 *
 * Started by the host with its own path and the block name on its command line, it opens a window
 * with three buttons (ids of its own: 100 Stop, 101 Note and 102 Fault; the conformance tests are
 * told them) and runs the test on a worker thread: a charging phase (state "writing"), a
 * discharging phase ("reading"), a check ("verifying") that reports one error, and a rest
 * ("sleeping") as long as the load level asks, until the host writes 0 to running or the window
 * closes. Note and Fault each ask for a user-action error, which the worker reports after the
 * cycle's own; a second press before the report is the same request. After five cycles the
 * captions change once. Closing the window (Stop, its close box, WM_CLOSE) writes running 0 and
 * state 9 and ends the program. Without a usable block the window still works and nothing is
 * written anywhere. */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <cdx/plugin_interface.h>

#define IDC_STOP 100
#define IDC_NOTE 101
#define IDC_FAULT 102

#define STEPS_PER_PHASE 50
#define STEP_MS 20
#define STAGE_CYCLES 5
/* The caption slot is looked at once a second: the longest the worker can take to see a stop. */
#define WORKER_END_MS 1500

static const CaptionSet FIRST_CAPTIONS = {
    "Battery check",    "Starting", "Charge steps:",
    "Discharge steps:", "Checks:",  "Cell voltage:",
    "Current:",         1,          1,
};

static const CaptionSet SECOND_CAPTIONS = {
    "Battery check, deep",
    "Deep cycle",
    "Deep charges:",
    "Deep discharges:",
    "Deep checks:",
    "Cell voltage:",
    "Current:",
    -1,
    -1,
};

static const char* const ACTION_TEXTS[2] = {"The operator noted a warm cell",
                                            "The operator marked the battery as faulty"};

static InterfaceBlockHandle handle;
static PluginInterfaceBlock* block = NULL;
static HANDLE worker = NULL;
/* Set by the window thread when a button is pressed, cleared by the worker once reported. */
static volatile LONG requests[2];

/* The token that holds the block name's prefix; the host may pass others beside it. */
static const char* FindBlockName(void) {
    int i;
    for (i = 1; i < __argc; ++i) {
        if (strstr(__argv[i], BLOCK_NAME_PREFIX) != NULL) {
            return __argv[i];
        }
    }
    return NULL;
}

static void EnterPhase(int32_t state, const char* text) {
    block->state = state;
    CopyBlockText(block->stateText, text, TEXT_WIDTH);
    RaiseBlockFlag(&block->stateChanged);
}

static void RunPhase(int64_t* counter, char* value, uint8_t* changed, const char* unit) {
    int step;
    for (step = 0; step < STEPS_PER_PHASE; ++step) {
        char text[32];
        PluginPause(STEP_MS);
        *counter += 1;
        snprintf(text, sizeof text, "%d %s", 3600 + (int)(*counter % 600), unit);
        CopyBlockText(value, text, TEXT_WIDTH);
        RaiseBlockFlag(changed);
    }
}

/* The errors the buttons asked for, each after the slot is free. */
static void ReportActions(void) {
    int i;
    for (i = 0; i < 2; ++i) {
        if (requests[i] == 0) {
            continue;
        }
        WaitErrorSlot(block);
        WriteErrorReport(block, ACTION_TEXTS[i]);
        /* Cleared before the flag: a press until now is this same request. */
        InterlockedExchange(&requests[i], 0);
        RaiseBlockFlag(&block->errorPending);
    }
}

static uint32_t PauseMs(int32_t loadLevel) {
    if (loadLevel < 0) {
        loadLevel = 0;
    } else if (loadLevel > 100) {
        loadLevel = 100;
    }
    return (uint32_t)(100 - loadLevel) * 20u;
}

static DWORD WINAPI RunTest(LPVOID unused) {
    int secondStage = 0;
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
    CopyBlockText(block->user1Value, "0 mV", TEXT_WIDTH);
    RaiseBlockFlag(&block->user1ValueChanged);
    CopyBlockText(block->user2Value, "0 mA", TEXT_WIDTH);
    RaiseBlockFlag(&block->user2ValueChanged);
    /* The captions, the test name and the state text, announced by labelsChanged, last. Written
     * here rather than by PublishCaptions, which gives up at once should the host not have set
     * running yet: the host need only have done so once the initial state is published. */
    CopyBlockText(block->testName, FIRST_CAPTIONS.testName, TEXT_WIDTH);
    CopyBlockText(block->stateText, FIRST_CAPTIONS.stateText, TEXT_WIDTH);
    CopyBlockText(block->writeLabel, FIRST_CAPTIONS.writeLabel, TEXT_WIDTH);
    CopyBlockText(block->readLabel, FIRST_CAPTIONS.readLabel, TEXT_WIDTH);
    CopyBlockText(block->verifyLabel, FIRST_CAPTIONS.verifyLabel, TEXT_WIDTH);
    CopyBlockText(block->user1Label, FIRST_CAPTIONS.user1Label, TEXT_WIDTH);
    CopyBlockText(block->user2Label, FIRST_CAPTIONS.user2Label, TEXT_WIDTH);
    block->user1Active = 1;
    block->user2Active = 1;
    RaiseBlockFlag(&block->labelsChanged);
    while (BlockRunning(block)) {
        EnterPhase(STATE_WRITING, "Charging");
        RunPhase(&block->writeCount, block->user1Value, &block->user1ValueChanged, "mV");
        EnterPhase(STATE_READING, "Discharging");
        RunPhase(&block->readCount, block->user2Value, &block->user2ValueChanged, "mA");
        block->verifyCount += 1;
        block->state = STATE_VERIFYING;
        ReportError(block, "Cell 3 below its rated capacity");
        ReportActions();
        EnterPhase(STATE_SLEEPING, "Resting");
        block->cycleCount += 1;
        if (BlockRunning(block)) {
            PluginPause(PauseMs(BlockLoadLevel(block)));
        }
        if (!secondStage && block->cycleCount == STAGE_CYCLES) {
            secondStage = 1;
            if (!PublishCaptions(block, &SECOND_CAPTIONS)) {
                break;
            }
        }
    }
    return 0;
}

/* The window closes: the test is told to stop, state 9 written at once (a host reading the block
 * then sees it, even if the worker writes a later phase over it before it leaves), and the worker
 * given time to leave; 9 again after it, as the last state. */
static void EndTest(void) {
    if (block == NULL) {
        return;
    }
    *(volatile int32_t*)&block->running = 0;
    block->state = STATE_CLOSED;
    if (WaitForSingleObject(worker, WORKER_END_MS) == WAIT_OBJECT_0) {
        block->state = STATE_CLOSED;
        CloseInterfaceBlock(&handle);
        block = NULL;
    } else {
        /* A worker still in a wait uses the view: the end of the process releases it. */
        block->state = STATE_CLOSED;
    }
}

static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_STOP:
            DestroyWindow(window);
            break;
        case IDC_NOTE:
        case IDC_FAULT:
            InterlockedExchange(&requests[LOWORD(wParam) - IDC_NOTE], 1);
            break;
        }
        return 0;
    case WM_DESTROY:
        EndTest();
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

static HWND CreateMainWindow(HINSTANCE instance) {
    static const struct {
        int id;
        const char* text;
        int x;
    } buttons[] = {{IDC_NOTE, "Note", 10}, {IDC_FAULT, "Fault", 100}, {IDC_STOP, "Stop", 190}};
    WNDCLASSA type;
    HWND window;
    int i;
    memset(&type, 0, sizeof type);
    type.lpfnWndProc = WindowProcedure;
    type.hInstance = instance;
    type.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    type.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
    type.lpszClassName = "BatteryCheck";
    if (RegisterClassA(&type) == 0) {
        return NULL;
    }
    window = CreateWindowExA(0, "BatteryCheck", "Battery check", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 300, 120, NULL, NULL, instance, NULL);
    if (window == NULL) {
        return NULL;
    }
    for (i = 0; i < 3; ++i) {
        CreateWindowExA(0, "BUTTON", buttons[i].text, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
                        buttons[i].x, 30, 80, 26, window, (HMENU)(INT_PTR)buttons[i].id, instance,
                        NULL);
    }
    return window;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
    const char* name = FindBlockName();
    HWND window;
    MSG message;
    (void)previous;
    (void)commandLine;
    window = CreateMainWindow(instance);
    if (window == NULL) {
        return 1;
    }
    if (name != NULL && OpenInterfaceBlock(name, &handle)) {
        block = handle.block;
        worker = CreateThread(NULL, 0, RunTest, NULL, 0, NULL);
        if (worker == NULL) {
            CloseInterfaceBlock(&handle);
            block = NULL;
        }
    }
    ShowWindow(window, show);
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return (int)message.wParam;
}
