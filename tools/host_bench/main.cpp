// main.cpp: the host bench: plays the host for a plugin or an external program and checks it.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "block_fields.h"
#include "conformance.h"
#include "options.h"
#include "recording.h"
#include "script_check.h"

namespace {

constexpr DWORD POLL_MS = 1;

// Milliseconds since the bench started, from the performance counter.
class Clock {
  public:
    Clock() {
        QueryPerformanceFrequency(&frequency_);
        QueryPerformanceCounter(&start_);
    }
    std::uint64_t Ms() const {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        return static_cast<std::uint64_t>((now.QuadPart - start_.QuadPart) * 1000 /
                                          frequency_.QuadPart);
    }

  private:
    LARGE_INTEGER frequency_, start_;
};

// A copy of the block; the counters are read in one access each, so none is torn.
void Snapshot(PluginInterfaceBlock* shared, PluginInterfaceBlock* copy) {
    std::memcpy(copy, const_cast<const PluginInterfaceBlock*>(shared), sizeof *copy);
    copy->writeCount = std::atomic_ref<std::int64_t>(shared->writeCount).load();
    copy->readCount = std::atomic_ref<std::int64_t>(shared->readCount).load();
    copy->verifyCount = std::atomic_ref<std::int64_t>(shared->verifyCount).load();
}

void ClearFlag(std::uint8_t& flag) {
    std::atomic_ref<std::uint8_t>(flag).store(0);
}

// How the host takes one of the two flags the plugin waits on.
class Acknowledger {
  public:
    explicit Acknowledger(const AckPolicy& policy) : policy_(policy) {}
    // True when the flag is to be cleared now.
    bool Due(bool flagSet, std::uint64_t now) {
        if (!flagSet) {
            seenAt_ = 0;
            seen_ = false;
            return false;
        }
        if (!seen_) {
            seen_ = true;
            seenAt_ = now;
        }
        switch (policy_.mode) {
        case AckMode::Ack:
            break;
        case AckMode::Never:
            return false;
        case AckMode::Delay:
            if (now - seenAt_ < policy_.delayMs) {
                return false;
            }
            break;
        }
        seen_ = false;
        return true;
    }

  private:
    AckPolicy policy_;
    bool seen_ = false;
    std::uint64_t seenAt_ = 0;
};

bool IsMinorField(const BlockField& field) {
    static const char* const minor[] = {"writeCount",       "readCount",    "user1Value",
                                        "user2Value",       "stateChanged", "user1ValueChanged",
                                        "user2ValueChanged"};
    for (const char* name : minor) {
        if (std::strcmp(field.name, name) == 0) {
            return true;
        }
    }
    return false;
}

// The live view: redrawn in place on a console, one line a change otherwise.
class LiveView {
  public:
    LiveView(bool quiet, int cycles, double seconds)
        : quiet_(quiet), cycles_(cycles), seconds_(seconds) {
        console_ = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode;
        CONSOLE_SCREEN_BUFFER_INFO info;
        inPlace_ = !quiet && GetConsoleMode(console_, &mode) &&
                   GetConsoleScreenBufferInfo(console_, &info);
        if (inPlace_) {
            origin_ = info.dwCursorPosition;
        }
    }

    void Show(std::uint64_t ms, const PluginInterfaceBlock& before, const PluginInterfaceBlock& now,
              bool force) {
        if (quiet_) {
            return;
        }
        if (inPlace_) {
            if (force || ms - lastDraw_ >= 50) {
                Draw(ms, now);
                lastDraw_ = ms;
            }
            return;
        }
        std::string line;
        bool major = force;
        for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
            const BlockField& field = BLOCK_FIELDS[i];
            // Against the last block shown, so a line holds every change since the one before.
            if (FieldChanged(shown_, now, field)) {
                line.append(" ").append(field.name).append("=").append(FieldValue(now, field));
                major = major || !IsMinorField(field);
            }
        }
        // Counter steps come every 10 ms: show at most four a second of those alone.
        if (line.empty() || (!major && ms - lastMinor_ < 250)) {
            return;
        }
        if (!major) {
            lastMinor_ = ms;
        }
        std::printf("%7llu ms%s\n", static_cast<unsigned long long>(ms), line.c_str());
        shown_ = now;
        if (now.cycleCount != before.cycleCount) {
            std::printf("%7llu ms cycle %d%s, %.1f s\n", static_cast<unsigned long long>(ms),
                        now.cycleCount, Goal().c_str(), ms / 1000.0);
        }
        std::fflush(stdout);
    }

    void Say(const char* text) {
        if (!quiet_ && !inPlace_) {
            std::printf("%s\n", text);
            std::fflush(stdout);
        }
    }

  private:
    std::string Goal() const { return seconds_ > 0 ? "" : " of " + std::to_string(cycles_); }

    void Draw(std::uint64_t ms, const PluginInterfaceBlock& b) {
        SetConsoleCursorPosition(console_, origin_);
        auto text = [&](const char* name) {
            for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
                if (std::strcmp(BLOCK_FIELDS[i].name, name) == 0) {
                    return FieldValue(b, BLOCK_FIELDS[i]);
                }
            }
            return std::string();
        };
        char lines[12][160];
        std::snprintf(lines[0], 160, "test      %s", text("testName").c_str());
        std::snprintf(lines[1], 160, "state     %d %s %s", b.state, StateName(b.state),
                      text("stateText").c_str());
        std::snprintf(lines[2], 160, "cycle     %d%s   %.1f s", b.cycleCount, Goal().c_str(),
                      ms / 1000.0);
        std::snprintf(lines[3], 160, "%-22s %lld", text("writeLabel").c_str(),
                      static_cast<long long>(b.writeCount));
        std::snprintf(lines[4], 160, "%-22s %lld", text("readLabel").c_str(),
                      static_cast<long long>(b.readCount));
        std::snprintf(lines[5], 160, "%-22s %lld", text("verifyLabel").c_str(),
                      static_cast<long long>(b.verifyCount));
        std::snprintf(lines[6], 160, "%-22s %-22s active %d", text("user1Label").c_str(),
                      text("user1Value").c_str(), b.user1Active);
        std::snprintf(lines[7], 160, "%-22s %-22s active %d", text("user2Label").c_str(),
                      text("user2Value").c_str(), b.user2Active);
        std::snprintf(lines[8], 160, "errors    %d  last %s", b.errorCount,
                      text("errorText").c_str());
        std::snprintf(lines[9], 160,
                      "flags     labelsChanged %d  errorPending %d  stateChanged %d  "
                      "user1ValueChanged %d  user2ValueChanged %d",
                      b.labelsChanged, b.errorPending, b.stateChanged, b.user1ValueChanged,
                      b.user2ValueChanged);
        for (int i = 0; i < 10; ++i) {
            std::printf("%-110.110s\n", lines[i]);
        }
        std::fflush(stdout);
    }

    bool quiet_;
    int cycles_;
    double seconds_;
    HANDLE console_;
    bool inPlace_ = false;
    COORD origin_{};
    std::uint64_t lastDraw_ = 0;
    std::uint64_t lastMinor_ = 0;
    PluginInterfaceBlock shown_{};
};

BOOL CALLBACK CloseProcessWindow(HWND window, LPARAM processId) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(processId)) {
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

bool StartProgram(const std::string& program, const std::string& commandLine,
                  PROCESS_INFORMATION* info) {
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string line = commandLine;
    if (!CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, info)) {
        std::fprintf(stderr, "host_bench: cannot start %s (error %lu)\n", program.c_str(),
                     GetLastError());
        return false;
    }
    CloseHandle(info->hThread);
    return true;
}

void PrintVerdict(const ConformanceCheck& check) {
    std::printf("\nConformance\n");
    int passed = 0, failed = 0;
    for (int r = 0; r < RULE_COUNT; ++r) {
        const RuleResult& result = check.result(static_cast<Rule>(r));
        const char* name = ConformanceCheck::Name(static_cast<Rule>(r));
        if (result.failed) {
            std::printf("  FAIL  %s: %s\n", name, result.firstFault.c_str());
            ++failed;
        } else if (result.checked) {
            std::printf("  PASS  %s\n", name);
            ++passed;
        } else {
            std::printf("  SKIP  %s: nothing in this run to check it on\n", name);
        }
    }
    std::printf("\nVerdict: %s (%d passed, %d failed)\n", failed ? "FAIL" : "PASS", passed, failed);
}

int RunPlugin(const BenchOptions& options) {
    char name[96];
    std::snprintf(name, sizeof name, "%s_bench_%lu_%llu", BLOCK_NAME_PREFIX, GetCurrentProcessId(),
                  static_cast<unsigned long long>(GetTickCount64()));
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(PluginInterfaceBlock), name);
    if (mapping == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) {
        std::fprintf(stderr, "host_bench: cannot create the block %s\n", name);
        return 1;
    }
    auto* block =
        static_cast<PluginInterfaceBlock*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (block == nullptr) {
        std::fprintf(stderr, "host_bench: cannot map the block\n");
        CloseHandle(mapping);
        return 1;
    }
    std::memset(block, 0, sizeof *block);
    block->loadLevel = options.loadLevel;
    std::atomic_ref<std::int32_t>(block->running).store(1);

    const std::string commandLine =
        options.gui ? "\"" + options.program + "\" " + name : std::string(name);
    if (!options.quiet) {
        std::printf("host_bench: block %s, load level %d, starting %s\n", name, options.loadLevel,
                    options.program.c_str());
        std::fflush(stdout);
    }
    // Made after the heading, so that a view redrawn in place starts below it.
    LiveView view(options.quiet, options.cycles, options.seconds);
    timeBeginPeriod(1);
    const Clock clock;
    PROCESS_INFORMATION process{};
    if (!StartProgram(options.program, commandLine, &process)) {
        return 1;
    }

    ConformanceCheck check(options.gui);
    RunRecord record;
    record.loadLevel = options.loadLevel;
    Acknowledger errors(options.errors), labels(options.labels);
    PluginInterfaceBlock last{}, now{};
    std::vector<std::uint64_t> cycleEnds;
    int errorsTaken = 0;
    bool stopped = false, ended = false;
    std::uint64_t stopMs = 0, endMs = 0;
    DWORD exitCode = 0;
    const std::uint64_t limitMs = static_cast<std::uint64_t>(options.seconds * 1000);
    const std::uint64_t exitLimitMs = static_cast<std::uint64_t>(options.exitTimeout * 1000);

    for (;;) {
        const std::uint64_t ms = clock.Ms();
        Snapshot(block, &now);
        if (std::memcmp(&now, &last, sizeof now) != 0) {
            check.Observe(ms, now, stopped);
            record.samples.push_back({ms, now});
            view.Show(ms, last, now, false);
            if (now.cycleCount > last.cycleCount) {
                cycleEnds.push_back(ms);
            }
            last = now;
        }
        if (errors.Due(now.errorPending != 0, ms)) {
            ClearFlag(block->errorPending);
            check.ErrorTaken();
            last.errorPending = 0;
            ++errorsTaken;
        }
        if (labels.Due(now.labelsChanged != 0, ms)) {
            ClearFlag(block->labelsChanged);
            last.labelsChanged = 0;
        }

        if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
            ended = true;
            endMs = clock.Ms();
            GetExitCodeProcess(process.hProcess, &exitCode);
            break;
        }
        const bool due = options.seconds > 0 ? ms >= limitMs : now.cycleCount >= options.cycles;
        if (!stopped && due) {
            stopped = true;
            stopMs = ms;
            std::atomic_ref<std::int32_t>(block->running).store(0);
            if (options.gui) {
                // A GUI plugin ends with its window, as when the user closes it.
                EnumWindows(CloseProcessWindow, static_cast<LPARAM>(process.dwProcessId));
            }
            view.Say("host_bench: stop requested (running = 0)");
        }
        if (stopped && ms - stopMs > exitLimitMs) {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 5000);
            endMs = clock.Ms();
            break;
        }
        Sleep(POLL_MS);
    }
    CloseHandle(process.hProcess);
    timeEndPeriod(1);

    Snapshot(block, &now);
    if (std::memcmp(&now, &last, sizeof now) != 0) {
        record.samples.push_back({endMs, now});
        view.Show(endMs, last, now, true);
    }
    check.Finish(endMs, now, ended, exitCode, options.exitTimeout);
    record.stopMs = stopMs;
    record.endMs = endMs;
    record.ended = ended;

    std::printf("\nSummary\n");
    std::printf("  cycles          %d\n", now.cycleCount);
    std::printf("  errors taken    %d\n", errorsTaken);
    const double ideal = (100 - options.loadLevel) * 20.0 + 2000.0;
    if (cycleEnds.size() >= 2) {
        const double period =
            static_cast<double>(cycleEnds.back() - cycleEnds.front()) / (cycleEnds.size() - 1);
        std::printf("  cycle period    %.1f ms (ideal %.0f ms, ratio %.4f)\n", period, ideal,
                    period / ideal);
    } else {
        std::printf("  cycle period    not measured: fewer than two cycles ended (ideal %.0f ms)\n",
                    ideal);
    }
    if (stopped) {
        std::printf("  stop to end     %llu ms%s\n",
                    static_cast<unsigned long long>(endMs - stopMs), ended ? "" : " (killed)");
    } else {
        std::printf("  stop to end     the plugin ended before the stop request\n");
    }
    if (ended) {
        std::printf("  exit code       %ld\n", static_cast<long>(exitCode));
    } else {
        std::printf("  exit code       none: killed after %.1f s\n", options.exitTimeout);
    }

    bool filesWritten = true;
    if (!options.traceFile.empty() && !WriteTrace(options.traceFile, record)) {
        std::fprintf(stderr, "host_bench: cannot write %s\n", options.traceFile.c_str());
        filesWritten = false;
    }
    if (!options.plotFile.empty() && !WritePlot(options.plotFile, record)) {
        std::fprintf(stderr, "host_bench: cannot write %s\n", options.plotFile.c_str());
        filesWritten = false;
    }
    PrintVerdict(check);
    if (!stopped) {
        std::printf("  (the plugin ended before the host asked it to stop)\n");
    }
    UnmapViewOfFile(block);
    CloseHandle(mapping);
    return check.AllPassed() && stopped && filesWritten ? 0 : 1;
}

int RunExternal(const BenchOptions& options) {
    char full[MAX_PATH * 2];
    char* filePart = nullptr;
    const DWORD length = GetFullPathNameA(options.program.c_str(), sizeof full, full, &filePart);
    if (length == 0 || length >= sizeof full || filePart == nullptr) {
        std::fprintf(stderr, "host_bench: cannot resolve %s\n", options.program.c_str());
        return 1;
    }
    const std::string program = full;
    const std::string script = std::string(full, filePart) + "cdx-script-input.txt";
    // The host takes the file the program leaves: an older one must not stand in for it.
    DeleteFileA(script.c_str());

    std::printf("host_bench: running %s\n", program.c_str());
    std::fflush(stdout);
    PROCESS_INFORMATION process{};
    if (!StartProgram(program, "\"" + program + "\"", &process)) {
        return 1;
    }
    const DWORD limit = static_cast<DWORD>(options.exitTimeout * 1000);
    DWORD exitCode = 0;
    bool ended = WaitForSingleObject(process.hProcess, limit) == WAIT_OBJECT_0;
    if (ended) {
        GetExitCodeProcess(process.hProcess, &exitCode);
    } else {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
    }
    CloseHandle(process.hProcess);

    bool ok = ended && exitCode == 0;
    if (ended) {
        std::printf("  exit code       %ld\n", static_cast<long>(exitCode));
    } else {
        std::printf("  exit code       none: killed after %.1f s\n", options.exitTimeout);
    }

    std::string bytes;
    if (std::FILE* file = std::fopen(script.c_str(), "rb")) {
        char buffer[4096];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
            bytes.append(buffer, got);
        }
        std::fclose(file);
        std::vector<ScriptCommand> commands;
        std::string fault;
        const bool parsed = ParseScript(bytes, &commands, &fault);
        std::printf("  sub-script      %s (%zu bytes)\n", script.c_str(), bytes.size());
        for (const ScriptCommand& command : commands) {
            std::printf("    %-15s \"%s\"\n", command.keyword.c_str(), command.argument.c_str());
        }
        if (!parsed) {
            std::printf("  FAIL  sub-script: %s\n", fault.c_str());
            ok = false;
        } else {
            std::printf("  PASS  sub-script: %zu commands, CR LF lines, known keywords\n",
                        commands.size());
        }
    } else {
        std::printf("  FAIL  sub-script: no %s\n", script.c_str());
        ok = false;
    }
    if (ended && exitCode != 0) {
        std::printf("  FAIL  exit code %ld, not 0\n", static_cast<long>(exitCode));
    }
    std::printf("\nVerdict: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    BenchOptions options;
    std::string message;
    switch (ParseOptions(argc, argv, &options, &message)) {
    case ParseResult::Help:
        std::fputs(USAGE, stdout);
        return 0;
    case ParseResult::Error:
        std::fprintf(stderr, "host_bench: %s\nTry host_bench --help.\n", message.c_str());
        return 2;
    case ParseResult::Run:
        break;
    }
    return options.external ? RunExternal(options) : RunPlugin(options);
}
