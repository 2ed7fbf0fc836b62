// window.cpp: the GUI plugin's window class, window procedure and close sequence.
#include "window.h"

#include "resource.h"
#include "shared_access.h"
#include "worker.h"

namespace {

constexpr DWORD CLOSE_POLL_MS = 100;
constexpr int CLOSE_POLLS = 10;

// Tells the host the test is over, then gives it a moment in case it writes `running` again.
void CloseSequence() {
    PluginInterfaceBlock* block = attachedBlock;
    if (block != nullptr) {
        StoreShared(block->running, 0);
        StoreShared(block->state, STATE_CLOSED);
        for (int poll = 0; poll < CLOSE_POLLS; ++poll) {
            PlatformPause(CLOSE_POLL_MS);
            if (LoadShared(block->running) == 0) {
                break;
            }
        }
    }
    PostQuitMessage(0);
}

} // namespace

void RegisterWindowClass(HINSTANCE instance) {
    WNDCLASSEXA windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = WindowProcedure;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = DLGWINDOWEXTRA; // the dialog manager keeps its data there
    windowClass.hInstance = instance;
    // No icon resource ships, so both are empty and the system's default icon shows.
    windowClass.hIcon = LoadIconA(instance, WINDOW_CLASS_NAME);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszMenuName = nullptr;
    windowClass.lpszClassName = WINDOW_CLASS_NAME;
    windowClass.hIconSm = LoadIconA(instance, WINDOW_CLASS_NAME);
    RegisterClassExA(&windowClass);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
    case WM_SHOWWINDOW:
        return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDC_EXIT:
            DestroyWindow(window);
            break;
        case IDC_ACTION_1:
            RaiseActionRequest(1);
            break;
        case IDC_ACTION_2:
            RaiseActionRequest(2);
            break;
        default:
            break;
        }
        return 0;
    case WM_DESTROY:
        CloseSequence();
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}
