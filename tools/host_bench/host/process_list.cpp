// process_list.cpp: the processes running now, with their command lines.
#include "host/process_list.h"

#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include "record/win32/wide_text.h"

namespace {

using QueryProcess = NTSTATUS(NTAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);

// The command line from the process's own parameters, where every Windows (and Wine) keeps it.
std::string CommandLineOf(HANDLE process, QueryProcess query) {
    PROCESS_BASIC_INFORMATION basic{};
    ULONG length = 0;
    // The null test comes first, so a missing function is never called; a status of 0 is success.
    if (query == nullptr ||
        query(process, ProcessBasicInformation, &basic, sizeof basic, &length) != 0 ||
        basic.PebBaseAddress == nullptr) {
        return "";
    }
    PEB peb{};
    SIZE_T got = 0;
    RTL_USER_PROCESS_PARAMETERS parameters{};
    // These pointers are addresses in the other process, so each structure is copied over before
    // the pointer in it can be followed: first the PEB, then the parameters it leads to.
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, &got) ||
        peb.ProcessParameters == nullptr ||
        !ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof parameters, &got)) {
        return "";
    }
    const UNICODE_STRING& line = parameters.CommandLine;
    // Length is in bytes: 40 makes room for 20 characters. An empty command line ends here without
    // a read.
    std::wstring wide(line.Length / sizeof(wchar_t), L'\0');
    if (wide.empty() || !ReadProcessMemory(process, line.Buffer, wide.data(), line.Length, &got)) {
        return "";
    }
    return Utf8(wide);
}

} // namespace

// Lists the processes of one snapshot, so one that starts later is absent and one that has ended
// since may still appear. If the snapshot fails, the list is empty.
std::vector<RunningProcess> RunningProcesses() {
    std::vector<RunningProcess> found;
    const auto query = reinterpret_cast<QueryProcess>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return found;
    }
    PROCESSENTRY32W entry{};
    // Process32FirstW fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        RunningProcess process{entry.th32ProcessID, Utf8(entry.szExeFile), ""};
        // The system may refuse these rights, or the process may have ended; it is then still
        // listed, with an empty command line.
        const HANDLE handle =
            OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, entry.th32ProcessID);
        if (handle != nullptr) {
            process.commandLine = CommandLineOf(handle, query);
            CloseHandle(handle);
        }
        found.push_back(process);
    }
    CloseHandle(snapshot);
    return found;
}
