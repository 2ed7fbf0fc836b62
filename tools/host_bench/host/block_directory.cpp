// block_directory.cpp: the interface blocks that exist now.
#include "host/block_directory.h"

#include <windows.h>

#include <winternl.h>

#include <algorithm>

#include "interface_block.h"
#include "record/win32/wide_text.h"

namespace {

using OpenDirectory = NTSTATUS(NTAPI*)(HANDLE*, ACCESS_MASK, OBJECT_ATTRIBUTES*);
using QueryDirectory = NTSTATUS(NTAPI*)(HANDLE, PVOID, ULONG, BOOLEAN, BOOLEAN, PULONG, PULONG);

// One entry as NtQueryDirectoryObject writes it: two counted strings whose Buffer pointers lead to
// text in the same buffer, so the text has to be copied before the next query overwrites it.
struct DirectoryEntry {
    UNICODE_STRING name;
    UNICODE_STRING type;
};

// The right to list a directory's entries, which is all the loop in SectionsIn needs.
constexpr ACCESS_MASK DIRECTORY_QUERY = 1;

// Length counts bytes and the text need not end in a zero, so the size is passed along: a Length
// of 14 gives 7 characters.
std::string Narrow(const UNICODE_STRING& text) {
    return Utf8(std::wstring(text.Buffer, text.Length / sizeof(wchar_t)));
}

// Looks the function up by name at run time and gives null when ntdll lacks it. Nothing checks the
// signature: Call must match the function named.
template <typename Call> Call NtCall(const char* name) {
    return reinterpret_cast<Call>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

// The sections in one directory of named objects whose names begin with the prefix; false when
// the directory cannot be read.
bool SectionsIn(const std::wstring& path, std::vector<std::string>* names) {
    const auto open = NtCall<OpenDirectory>("NtOpenDirectoryObject");
    const auto query = NtCall<QueryDirectory>("NtQueryDirectoryObject");
    if (open == nullptr || query == nullptr) {
        return false;
    }
    UNICODE_STRING name;
    name.Buffer = const_cast<PWSTR>(path.c_str());
    // In bytes, without the terminating zero: the 17 characters of \BaseNamedObjects give 34. The
    // name points into path, which must outlive the open call.
    name.Length = static_cast<USHORT>(path.size() * sizeof(wchar_t));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES attributes;
    InitializeObjectAttributes(&attributes, &name, 0, nullptr, nullptr);
    HANDLE directory = nullptr;
    if (open(&directory, DIRECTORY_QUERY, &attributes) != 0) {
        return false;
    }
    ULONG context = 0, length = 0;
    // Aligned because its start is read as a DirectoryEntry, which holds pointers.
    alignas(8) unsigned char buffer[4096];
    // TRUE asks for one entry a call and FALSE for no restart; context carries the position from
    // call to call. The first status other than success ends the listing, and the names found
    // until then are kept.
    while (query(directory, buffer, sizeof buffer, TRUE, FALSE, &context, &length) == 0) {
        const auto* entry = reinterpret_cast<const DirectoryEntry*>(buffer);
        const std::string found = Narrow(entry->name);
        // Other kinds of named objects share these directories, so the type is compared too.
        if (Narrow(entry->type) == "Section" && found.rfind(BLOCK_NAME_PREFIX, 0) == 0) {
            names->push_back(found);
        }
    }
    CloseHandle(directory);
    return true;
}

// The command line holds the name as a token of its own (or as the end of one), not as the start
// of a longer name.
bool Names(const std::string& commandLine, const std::string& name) {
    // Goes on after a hit that is only the start of a longer name: looking for b_1 in "b_12 b_1",
    // the first hit is followed by 2 and passed over, the second ends the line and counts.
    for (std::size_t at = commandLine.find(name); at != std::string::npos;
         at = commandLine.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if (end == commandLine.size() || commandLine[end] == ' ' || commandLine[end] == '\t' ||
            commandLine[end] == '"') {
            return true;
        }
    }
    return false;
}

} // namespace

std::vector<FoundBlock> FindBlocks() {
    const std::vector<RunningProcess> processes = RunningProcesses();
    std::vector<std::string> names;
    DWORD session = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &session);
    // The single | makes both calls run, so names come from the session's directory and the global
    // one; with || the second would be skipped after a success. The fallback is for when neither
    // can be read.
    const bool listed =
        SectionsIn(L"\\Sessions\\" + std::to_wstring(session) + L"\\BaseNamedObjects", &names) |
        SectionsIn(L"\\BaseNamedObjects", &names);
    if (!listed) {
        // The tokens of the running processes that name a region which opens.
        for (const RunningProcess& process : processes) {
            std::size_t at = 0;
            while ((at = process.commandLine.find(BLOCK_NAME_PREFIX, at)) != std::string::npos) {
                std::size_t end = process.commandLine.find_first_of(" \t\"", at);
                // With no separator left, end is npos and the count is huge; substr then stops at
                // the end of the text.
                const std::string token = process.commandLine.substr(at, end - at);
                // A command line may name a block that is gone; only a name that opens is kept,
                // and the handle is closed at once so that the bench does not keep the region
                // alive.
                const HANDLE region = OpenFileMappingW(FILE_MAP_READ, FALSE, Wide(token).c_str());
                if (region != nullptr) {
                    CloseHandle(region);
                    names.push_back(token);
                }
                at = end == std::string::npos ? process.commandLine.size() : end;
            }
        }
    }
    // Sorted first, since unique drops only neighbours. Doubles come from several processes naming
    // one block.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::vector<FoundBlock> blocks;
    for (const std::string& name : names) {
        FoundBlock block{name, {}};
        for (const RunningProcess& process : processes) {
            // The bench's own command line may name the block too, but the bench is not a holder.
            // A block without holders is still listed.
            if (process.id != GetCurrentProcessId() && Names(process.commandLine, name)) {
                block.holders.push_back(process);
            }
        }
        blocks.push_back(block);
    }
    return blocks;
}
