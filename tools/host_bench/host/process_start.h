// process_start.h: a program started so that it inherits only the handles meant for it: its
// standard handles and those its starter names, nothing else of the starter's (no other handle,
// no console), whatever other threads of the starter make or start meanwhile.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The handles a program is given as its standard input, output and error. Each must be
// inheritable, or null (then the program has none there); the same handle may stand in more than
// one place.
struct StandardHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

struct ProcessStart {
    bool started = false;
    // When started: the new process and its first thread; the caller owns and closes both.
    PROCESS_INFORMATION process{};
    // When not: the system's error for the first name the program was tried under.
    DWORD error = 0;
};

// Whose console a program runs in.
enum class ConsoleOf {
    // A console of its own without a window (CREATE_NO_WINDOW), which what it starts shares; or
    // the one `flags` ask for (CREATE_NEW_CONSOLE, DETACHED_PROCESS).
    Itself,
    // The caller's: only for a program of the caller's own, which writes where the caller does.
    Caller,
};

// Makes the caller's own standard handles not inheritable, so that a program started without a
// list of the handles to inherit (by a debugger's thread, say) gets none of them either.
void KeepStandardHandlesToItself();

// The names under which the system may start the program at `path` (UTF-8): the path itself;
// and where it is longer than the system takes for a program's path, its short (8.3) form, plain
// and with the prefix for long paths, which some systems take where they refuse the long form.
std::vector<std::wstring> StartNames(const std::string& path);

// Starts the program at `path` (UTF-8; where it is longer than the system takes, its short name
// too) with exactly `commandLine`, in `directory` (empty: the caller's own). The program inherits
// the standard handles and `alsoInherited` (each inheritable, under the same value in the program
// as in the caller) and nothing else, through the system's list of the handles to inherit, and
// no console of the caller's unless `console` says so. Every flag goes to the system as it is
// (CREATE_SUSPENDED, DEBUG_ONLY_THIS_PROCESS, ...), CREATE_NO_WINDOW added as above. It keeps no
// state and may be called from any thread: a debugger's thread calls it to become the program's
// debugger.
ProcessStart StartProcess(const std::string& path, const std::string& commandLine,
                          const std::string& directory, const StandardHandles& standard,
                          DWORD flags, const std::vector<HANDLE>& alsoInherited = {},
                          ConsoleOf console = ConsoleOf::Itself);

// The same under one of its StartNames, for a caller that tries them itself; when it fails, the
// thread's last error is the system's error too.
ProcessStart StartProcessAs(const std::wstring& name, const std::wstring& commandLine,
                            const std::wstring& directory, const StandardHandles& standard,
                            DWORD flags, const std::vector<HANDLE>& alsoInherited = {},
                            ConsoleOf console = ConsoleOf::Itself);
