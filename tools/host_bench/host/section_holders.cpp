// section_holders.cpp: who else holds a section.
#include "host/section_holders.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "record/win32/wide_text.h"

namespace {

using QueryObject = LONG(NTAPI*)(HANDLE, ULONG, void*, ULONG, ULONG*);
using QuerySystem = LONG(NTAPI*)(ULONG, void*, ULONG, ULONG*);

constexpr ULONG OBJECT_BASIC_INFORMATION = 0;
constexpr ULONG OBJECT_NAME_INFORMATION = 1;
constexpr ULONG SYSTEM_EXTENDED_HANDLE_INFORMATION = 64;
constexpr LONG STATUS_INFO_LENGTH_MISMATCH = static_cast<LONG>(0xC0000004);

struct BasicInformation {
    ULONG attributes;
    ACCESS_MASK access;
    ULONG handleCount;
    ULONG pointerCount;
    ULONG reserved[10];
};

struct Text {
    USHORT length;
    USHORT room;
    wchar_t* buffer;
};

struct HandleEntry {
    void* object;
    ULONG_PTR processId;
    ULONG_PTR handle;
    ULONG access;
    USHORT creatorBackTrace;
    USHORT typeIndex;
    ULONG attributes;
    ULONG reserved;
};

struct HandleTable {
    ULONG_PTR count;
    ULONG_PTR reserved;
    HandleEntry entries[1];
};

template <typename Call> Call NtCall(const char* name) {
    return reinterpret_cast<Call>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

// The object's name as the system keeps it, or empty.
std::wstring NameOf(HANDLE object) {
    const auto query = NtCall<QueryObject>("NtQueryObject");
    alignas(8) unsigned char buffer[2048];
    ULONG length = 0;
    if (query == nullptr ||
        query(object, OBJECT_NAME_INFORMATION, buffer, sizeof buffer, &length) != 0) {
        return L"";
    }
    const auto* name = reinterpret_cast<const Text*>(buffer);
    return std::wstring(name->buffer, name->length / sizeof(wchar_t));
}

// Every handle of every process, as the system lists them; empty when it does not.
std::vector<unsigned char> AllHandles() {
    const auto query = NtCall<QuerySystem>("NtQuerySystemInformation");
    std::vector<unsigned char> buffer(256 * 1024);
    while (query != nullptr) {
        ULONG length = 0;
        const LONG status = query(SYSTEM_EXTENDED_HANDLE_INFORMATION, buffer.data(),
                                  static_cast<ULONG>(buffer.size()), &length);
        if (status == 0) {
            return buffer;
        }
        if (status != STATUS_INFO_LENGTH_MISMATCH || buffer.size() >= (64u << 20)) {
            break;
        }
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, length + 4096));
    }
    return {};
}

std::string ProgramOf(DWORD id) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return "";
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    std::string name;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && name.empty();
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == id) {
            name = Utf8(entry.szExeFile);
        }
    }
    CloseHandle(snapshot);
    return name;
}

} // namespace

long OtherHandleCount(HANDLE section) {
    const auto query = NtCall<QueryObject>("NtQueryObject");
    BasicInformation basic{};
    ULONG length = 0;
    if (query == nullptr ||
        query(section, OBJECT_BASIC_INFORMATION, &basic, sizeof basic, &length) != 0 ||
        basic.handleCount == 0) {
        return -1;
    }
    return static_cast<long>(basic.handleCount) - 1;
}

std::vector<StartedProcess> OtherHolders(HANDLE section, bool end) {
    std::vector<StartedProcess> holders;
    const std::wstring name = NameOf(section);
    const std::vector<unsigned char> buffer = AllHandles();
    if (name.empty() || buffer.empty()) {
        return holders;
    }
    const auto* table = reinterpret_cast<const HandleTable*>(buffer.data());
    const ULONG_PTR room = (buffer.size() - offsetof(HandleTable, entries)) / sizeof(HandleEntry);
    const ULONG_PTR count = std::min(table->count, room);
    const DWORD self = GetCurrentProcessId();
    // The type of a section, as this list numbers types: that of the caller's own handle.
    USHORT sectionType = 0;
    bool typeKnown = false;
    for (ULONG_PTR i = 0; i < count && !typeKnown; ++i) {
        const HandleEntry& entry = table->entries[i];
        if (entry.processId == self && entry.handle == reinterpret_cast<ULONG_PTR>(section)) {
            sectionType = entry.typeIndex;
            typeKnown = true;
        }
    }
    for (ULONG_PTR i = 0; i < count && typeKnown; ++i) {
        const HandleEntry& entry = table->entries[i];
        const DWORD owner = static_cast<DWORD>(entry.processId);
        if (entry.typeIndex != sectionType || owner == self) {
            continue;
        }
        bool known = false;
        for (const StartedProcess& holder : holders) {
            known = known || holder.id == owner;
        }
        if (known) {
            continue;
        }
        const HANDLE process =
            OpenProcess(PROCESS_DUP_HANDLE | (end ? PROCESS_TERMINATE : 0), FALSE, owner);
        if (process == nullptr) {
            continue;
        }
        HANDLE copy = nullptr;
        if (DuplicateHandle(process, reinterpret_cast<HANDLE>(entry.handle), GetCurrentProcess(),
                            &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
            if (NameOf(copy) == name) {
                holders.push_back({owner, ProgramOf(owner)});
                if (end) {
                    TerminateProcess(process, 1);
                }
            }
            CloseHandle(copy);
        }
        CloseHandle(process);
    }
    return holders;
}
