/* desktop-keeper.c: holds the Wine desktop open for as long as a Wine environment runs.
 *
 * Wine starts a desktop process when the first program needs a window, and closes it a few
 * seconds after the last such program has ended. A program that needs a window while that desktop
 * process is still starting or already closing can wait ten seconds for it, and GUI tests that
 * start together or one right after another meet that often. This program asks for the desktop
 * once, says so by creating the file named by its argument, and then waits, attached to the
 * desktop, until its Wine server ends: the desktop then starts once and stays up.
 */
#include <windows.h>

int main(int argc, char** argv) {
    GetDesktopWindow();
    if (argc > 1) {
        HANDLE ready = CreateFileA(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
        if (ready != INVALID_HANDLE_VALUE) {
            CloseHandle(ready);
        }
    }
    Sleep(INFINITE);
    return 0;
}
