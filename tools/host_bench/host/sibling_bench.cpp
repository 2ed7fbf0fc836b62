// sibling_bench.cpp: the bench of the other processor kind, run in this one's place.
#include "host/sibling_bench.h"

#include <windows.h>

#include <cstdio>

#include "host/built_as.h"
#include "host/process_start.h"
#include "host/system_message.h"
#include "record/win32/wide_text.h"
#include "rules/command_line.h"

namespace {

// The bench of each kind, as the kit installs the two side by side.
const char* BenchName(BuiltFor kind) {
    return kind == BuiltFor::X64 ? "host_bench64.exe" : "host_bench.exe";
}

std::string OwnFolder() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return "";
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return Utf8(path.substr(0, path.find_last_of(L"\\/") + 1));
}

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// What a system needs to start a program of `kind`.
std::string WhatRunsIt(BuiltFor kind) {
    if (kind != BuiltFor::X64) {
        return "a system that runs 32-bit programs";
    }
    return UnderWine() ? "a Wine that runs 64-bit programs (Debian: wine64 beside wine32) and a "
                         "64-bit prefix (WINEARCH=win64)"
                       : "a 64-bit Windows";
}

// An inheritable copy of one of this process's standard handles, for the sibling (the bench keeps
// its own to itself); null where there is none.
HANDLE Inheritable(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    HANDLE copy = nullptr;
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return nullptr;
    }
    return copy;
}

} // namespace

HandOver HandToSiblingBench(const std::string& program, const std::vector<std::string>& arguments,
                            bool quiet) {
    HandOver handOver;
    const BuiltFor kind = ProgramBuiltFor(program);
    if (kind == BENCH_BUILT_FOR || (kind != BuiltFor::X86 && kind != BuiltFor::X64)) {
        return handOver;
    }
    const std::string sibling = OwnFolder() + BenchName(kind);
    const std::string judged =
        program + " is " + BuiltForName(kind) + ": the bench for it, " + BenchName(kind) + ", ";
    if (ProgramBuiltFor(sibling) != kind) {
        handOver.refused = judged + "is needed beside " + BenchName(BENCH_BUILT_FOR) +
                           " (the kit installs the two together)";
        return handOver;
    }
    if (!quiet) {
        std::printf("host_bench: %s is %s: %s, the bench of its kind, runs it\n", program.c_str(),
                    BuiltForName(kind), BenchName(kind));
        std::fflush(stdout);
    }
    std::vector<std::string> tokens{sibling};
    tokens.insert(tokens.end(), arguments.begin(), arguments.end());
    const StandardHandles standard{Inheritable(STD_INPUT_HANDLE), Inheritable(STD_OUTPUT_HANDLE),
                                   Inheritable(STD_ERROR_HANDLE)};
    const ProcessStart started =
        StartProcess(sibling, JoinTokens(tokens), "", standard, 0, {}, ConsoleOf::Caller);
    for (const HANDLE handle : {standard.input, standard.output, standard.error}) {
        if (handle != nullptr) {
            CloseHandle(handle);
        }
    }
    if (!started.started) {
        handOver.refused = judged + "cannot start here (" + SystemMessage(started.error, sibling) +
                           "): it needs " + WhatRunsIt(kind);
        return handOver;
    }
    // An interrupt at the console reaches both: the sibling says what it makes of it, and this
    // bench waits for its word.
    SetConsoleCtrlHandler(nullptr, TRUE);
    CloseHandle(started.process.hThread);
    WaitForSingleObject(started.process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(started.process.hProcess, &code);
    CloseHandle(started.process.hProcess);
    handOver.handed = true;
    handOver.exitCode = static_cast<int>(code);
    return handOver;
}
