// process_family.h: the processes whose chain of parents leads to a program, recorded while it
// runs, so that one that left the program's job, or whose parent has ended, is still known as
// the program's when the run looks for what it left behind.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

// A process that a program started, directly or not.
struct StartedProcess {
    unsigned long id;
    std::string program; // its executable's file name
};

// How often the system's processes are listed for the families; one list serves them all.
constexpr std::uint64_t FAMILY_LOOK_MS = 100;

class ProcessFamily {
  public:
    ProcessFamily() = default;
    ~ProcessFamily();
    ProcessFamily(const ProcessFamily&) = delete;
    ProcessFamily& operator=(const ProcessFamily&) = delete;

    // The program at the family's root, made at `created` (the system's file time).
    void Begin(DWORD rootId, std::uint64_t created);
    // Takes in the processes started since the last look, from a list of the system's processes
    // at most FAMILY_LOOK_MS old (`fresh`: a list taken now). Each is held open from then on, so
    // that the system gives its id to no other process while the family knows it.
    void Look(bool fresh = false);
    // Takes in these ids too (the processes of the program's job now).
    void Add(const std::vector<DWORD>& ids);
    // The processes of the family still running now, the oldest first; the root left out, and the
    // system's hosts of their consoles (the program's console is one the bench gave it, and its
    // host ends once the last process that shares it has).
    std::vector<StartedProcess> Running() const;
    // Ends every process of the family that still runs, the root left out.
    void EndAll() const;

  private:
    struct Member {
        DWORD id;
        std::uint64_t created;
        HANDLE process; // held open; null for the root, which its starter holds
        std::string program;
    };
    bool Knows(DWORD id) const;
    const Member* Find(DWORD id) const;
    void Take(DWORD id, DWORD parent, const std::string& program);
    std::vector<Member> members_;
};
