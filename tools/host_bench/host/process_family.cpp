// process_family.cpp: the processes whose chain of parents leads to a program.
#include "host/process_family.h"

#include <tlhelp32.h>

#include <algorithm>
#include <mutex>

#include "host/run_status.h"
#include "record/win32/wide_text.h"

namespace {

// A family larger than this is not followed further: a plugin that starts processes without end
// would otherwise have the bench hold as many handles.
constexpr std::size_t MOST_MEMBERS = 1024;

struct Listed {
    DWORD id;
    DWORD parent;
    std::wstring program;
};

// The system's processes, listed at most every FAMILY_LOOK_MS for all the families at once.
std::mutex& listLock = *new std::mutex;
std::vector<Listed>& listed = *new std::vector<Listed>;
std::uint64_t listedAtMs = 0;
bool everListed = false;

void ListProcesses() {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    listed.clear();
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        listed.push_back({entry.th32ProcessID, entry.th32ParentProcessID, entry.szExeFile});
    }
    CloseHandle(snapshot);
}

// The system's host of a console: its program is the one in the system's folder.
bool IsConsoleHost(HANDLE process) {
    wchar_t image[MAX_PATH], system[MAX_PATH];
    DWORD length = MAX_PATH;
    const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
    if (!QueryFullProcessImageNameW(process, 0, image, &length) || systemLength == 0 ||
        systemLength >= MAX_PATH - 16) {
        return false;
    }
    lstrcatW(system, L"\\conhost.exe");
    return lstrcmpiW(image, system) == 0;
}

std::uint64_t CreatedOf(HANDLE process) {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) {
        return 0;
    }
    return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

} // namespace

ProcessFamily::~ProcessFamily() {
    for (const Member& member : members_) {
        if (member.process != nullptr) {
            CloseHandle(member.process);
        }
    }
}

void ProcessFamily::Begin(DWORD rootId, std::uint64_t created) {
    members_.push_back({rootId, created, nullptr, ""});
}

bool ProcessFamily::Knows(DWORD id) const {
    return Find(id) != nullptr;
}

const ProcessFamily::Member* ProcessFamily::Find(DWORD id) const {
    for (const Member& member : members_) {
        if (member.id == id) {
            return &member;
        }
    }
    return nullptr;
}

// A process whose parent's id is a member's: the member's child when it was made after the
// member. The member is held open, so no other process had that id meanwhile.
void ProcessFamily::Take(DWORD id, DWORD parent, const std::string& program) {
    const Member* parentMember = Find(parent);
    if (parentMember == nullptr && parent != 0) {
        return;
    }
    const HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (process == nullptr) {
        return; // ended already: nothing of it is left to find
    }
    const std::uint64_t created = CreatedOf(process);
    if (parentMember != nullptr && created < parentMember->created) {
        CloseHandle(process);
        return;
    }
    members_.push_back({id, created, process, program});
}

void ProcessFamily::Look(bool fresh) {
    if (members_.empty()) {
        return;
    }
    std::lock_guard<std::mutex> hold(listLock);
    const std::uint64_t now = BenchNowMs();
    if (fresh || !everListed || now - listedAtMs >= FAMILY_LOOK_MS) {
        ListProcesses();
        listedAtMs = now;
        everListed = true;
    }
    // A process that has only just been made may be listed before the system knows its program.
    for (Member& member : members_) {
        for (const Listed& process : listed) {
            if (member.program.empty() && member.process != nullptr && process.id == member.id) {
                member.program = Utf8(process.program);
            }
        }
    }
    // A pass takes in the children of the members known before it; the grandchildren that came
    // with the same list follow in the next pass.
    for (bool grown = true; grown && members_.size() < MOST_MEMBERS;) {
        grown = false;
        for (const Listed& process : listed) {
            if (members_.size() >= MOST_MEMBERS) {
                break;
            }
            if (process.id != process.parent && !Knows(process.id) && Knows(process.parent)) {
                const std::size_t before = members_.size();
                Take(process.id, process.parent, Utf8(process.program));
                grown = grown || members_.size() > before;
            }
        }
    }
}

void ProcessFamily::Add(const std::vector<DWORD>& ids) {
    for (const DWORD id : ids) {
        if (!Knows(id) && members_.size() < MOST_MEMBERS) {
            std::string program;
            {
                std::lock_guard<std::mutex> hold(listLock);
                for (const Listed& process : listed) {
                    if (process.id == id) {
                        program = Utf8(process.program);
                    }
                }
            }
            Take(id, 0, program);
        }
    }
}

std::vector<StartedProcess> ProcessFamily::Running() const {
    // In the order they were made: the console's host of the program, made with it, comes first.
    std::vector<Member> members = members_;
    std::stable_sort(members.begin(), members.end(),
                     [](const Member& a, const Member& b) { return a.created < b.created; });
    std::vector<StartedProcess> running;
    for (const Member& member : members) {
        // Asked now: a process that has only just been made may not yet name its program.
        if (member.process != nullptr && WaitForSingleObject(member.process, 0) == WAIT_TIMEOUT &&
            !IsConsoleHost(member.process)) {
            running.push_back({member.id, member.program});
        }
    }
    return running;
}

void ProcessFamily::EndAll() const {
    for (const Member& member : members_) {
        if (member.process != nullptr) {
            TerminateProcess(member.process, 1);
        }
    }
}
