// process_cpu.cpp: processor time from the system's list of processes.
#include "host/process_cpu.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>

namespace {

using QuerySystem = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);

constexpr ULONG SYSTEM_PROCESS_INFORMATION = 5;
constexpr LONG STATUS_INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004);

// The head of a process's entry in the system's list, as far as its times and its id.
struct ProcessEntry {
    ULONG next;
    ULONG threads;
    LARGE_INTEGER reserved[3];
    LARGE_INTEGER created;
    LARGE_INTEGER user;
    LARGE_INTEGER kernel;
    struct {
        USHORT length;
        USHORT room;
        wchar_t* buffer;
    } image;
    LONG basePriority;
    HANDLE id;
};

// The user and kernel time of each listed process whose id is among `ids`, summed. The system's
// list of every process is asked rather than GetProcessTimes of each: under Wine that says 0 for
// any process but the caller's own, where the list has Linux's own count of each process's
// threads.
bool ProcessesUs(const std::vector<unsigned long>& ids, std::uint64_t* us) {
    const auto query = reinterpret_cast<QuerySystem>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    std::vector<unsigned char> buffer(128 * 1024);
    while (query != nullptr) {
        ULONG length = 0;
        const LONG status = query(SYSTEM_PROCESS_INFORMATION, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &length);
        if (status == STATUS_INFO_LENGTH_MISMATCH && buffer.size() < (16u << 20)) {
            buffer.resize(std::max<std::size_t>(buffer.size() * 2, length + 4096));
            continue;
        }
        if (status != 0) {
            return false;
        }
        *us = 0;
        for (std::size_t at = 0;;) {
            const auto* entry = reinterpret_cast<const ProcessEntry*>(buffer.data() + at);
            const auto id = static_cast<unsigned long>(reinterpret_cast<ULONG_PTR>(entry->id));
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) {
                *us +=
                    static_cast<std::uint64_t>(entry->user.QuadPart + entry->kernel.QuadPart) / 10;
            }
            if (entry->next == 0) {
                return true;
            }
            at += entry->next;
        }
    }
    return false;
}

} // namespace

CpuUse CpuUseOf(const std::vector<unsigned long>& ids) {
    CpuUse use;
    use.known = ProcessesUs(ids, &use.pluginUs);
    return use;
}
