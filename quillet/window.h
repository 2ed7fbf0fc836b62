// window.h: the GUI plugin's window class and window procedure.
#pragma once

#include <windows.h>

constexpr char WINDOW_CLASS_NAME[] = "Quillet";

// Registers the class that the dialog template names.
void RegisterWindowClass(HINSTANCE instance);

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
