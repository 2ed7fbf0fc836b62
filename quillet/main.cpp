// main.cpp: the GUI plugin; a modeless dialog over a worker that runs the test on the block.
#include <windows.h>

#include "window.h"
#include "worker.h"

namespace {
HINSTANCE programInstance;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int showCommand) {
    programInstance = instance;
    FindBlockName();
    RegisterWindowClass(programInstance);
    HWND window = CreateDialogParamA(programInstance, WINDOW_CLASS_NAME, nullptr, nullptr, 0);
    if (window == nullptr) {
        // Nothing could ever end the message loop: leave before attaching to any block.
        return 1;
    }
    ShowWindow(window, showCommand);
    StartWorker();

    MSG message;
    // GetMessageA gives -1 on failure: that too ends the loop, or it would spin forever.
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
