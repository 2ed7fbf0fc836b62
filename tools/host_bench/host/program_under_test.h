// program_under_test.h: the plugin or external program that the bench runs: started, watched,
// asked to close through its windows, its buttons pressed, killed when it overstays.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/process_family.h"
#include "record/program_output.h"

class Tracer;

// How long the last of a program's output may take to come through once it has ended: a crash's
// backtrace, which Wine's debugger writes through the program's handles, has been seen to take over
// 2 s on a busy machine of two cores. Only a program whose handles outlive it waits this long.
constexpr std::uint32_t OUTPUT_DRAIN_MS = 5000;

// The program as a shell finds it: the name as given, with ".exe" added when it has no extension,
// and for a bare name also on the search path. False when there is no such file.
bool ResolveProgram(const std::string& name, std::string* path);

// True when `path` names a directory.
bool IsDirectory(const std::string& path);

// Whether windows can be shown here: a hidden window is made and destroyed. It also brings up the
// desktop that a GUI program's windows open on, before the program starts, and keeps the bench
// attached to it. On Windows it is always up; Wine starts its desktop process when a first program
// asks for it and closes it seconds after the last one ends, and a program that opens a window
// while that process starts or closes can wait ten seconds for it. Asked for here, the desktop is
// up before the clock of a run starts and stays up between runs. Without a display (under Wine,
// no X server to reach) no window can be made, and a GUI plugin could not show one either.
bool DisplayUsable();

// Ends every program the bench started that is still running; how many it ended. Safe to call
// from any thread, for the watchdog.
int EndStartedPrograms();

// The program inherits nothing of the bench's but its output pipe and its empty input
// (host/process_start.h).
class ProgramUnderTest {
  public:
    ProgramUnderTest() = default;
    ~ProgramUnderTest();
    ProgramUnderTest(const ProgramUnderTest&) = delete;
    ProgramUnderTest& operator=(const ProgramUnderTest&) = delete;

    // Starts `path` with exactly `commandLine`, in `directory` (empty: the bench's own), without a
    // console, its standard input empty and its standard output and error read as fast as it
    // writes them into output(), never into the bench's own; `suspended`: made, but not run until
    // Resume(); `tracer`: as the process the tracer debugs, where the system lets it (else
    // untraced, and traceRefused() says why). False, with the system's reason.
    bool Start(const std::string& path, const std::string& commandLine,
               const std::string& directory, std::string* error, bool suspended = false,
               Tracer* tracer = nullptr);
    // Why the program was started untraced although a tracer was given; empty when it was not.
    const std::string& traceRefused() const { return traceRefused_; }
    // Lets a program started suspended run.
    void Resume();

    // True once the process has ended; then exitCode() holds its code. Each call asks the system,
    // which costs a call to Wine's server there.
    bool Ended();
    // The same for a run that looks at its block every millisecond: the system is asked at most
    // every 20 ms, and the end is seen that much later at the most. Meanwhile the processes it
    // starts are recorded (every FAMILY_LOOK_MS), and its job is kept as the bench made it.
    bool EndSeen();
    // The process, for waiting on it; null before the start.
    HANDLE process() const { return started_ ? process_.hProcess : nullptr; }
    std::uint32_t exitCode() const { return exitCode_; }
    // How long ago the ended program's process ended, by the system's record of it (0 where the
    // system has none): its end as seen may come later, on a busy machine or under the trace.
    std::uint64_t EndedMsAgo() const;
    // Ends the program and everything it started.
    void Kill();

    // The processes that the program started, directly or not, still running now (the program
    // itself left out): those of its job, and those whose chain of parents leads to it, recorded
    // while it ran, wherever they are now.
    std::vector<StartedProcess> StillRunning();
    // Ends the program and every process it started that still runs.
    void EndAll();
    // The program's process and the processes of its family and its job now: those whose
    // processor time is the program's.
    std::vector<unsigned long> ProcessIds() const;
    // Something changed the limits of the program's job (it cleared the end of its processes with
    // the job, or let them leave it): a handle the program took from the bench. The limits are set
    // back at each look; a change is seen only where the system reports a job's limits (Wine
    // reports none).
    bool jobLimitsChanged() const { return jobLimitsChanged_; }

    // What the program (and whatever it started that inherited its output) wrote to its
    // standard output and error; once they have all ended, all of it. Waits at most `waitMs` for
    // the last of it to come through.
    ProgramOutput output(std::uint32_t waitMs = 0) const;

    // The process's first visible top-level window, or none.
    HWND MainWindow() const;
    // The process's window has a control of this id, among its children or theirs.
    bool HasButton(int id) const;
    // Presses the button of this id as a click would: WM_COMMAND with BN_CLICKED to its parent.
    bool PressButton(int id) const;
    // WM_CLOSE to each of the process's top-level windows; false when it has none.
    bool AskToClose() const;
    // The caption's close box: WM_SYSCOMMAND with SC_CLOSE to the main window.
    bool PressCloseBox() const;

    struct OutputReader;

  private:
    bool StartReading(HANDLE pipe, std::string* error);
    void LookAtFamily(bool fresh);

    PROCESS_INFORMATION process_{};
    bool suspended_ = false;
    bool started_ = false;
    bool ended_ = false;
    std::uint64_t lastAskedMs_ = 0;
    std::uint32_t exitCode_ = 0;
    HANDLE job_ = nullptr; // the program and all it starts; null where no job could hold it
    std::uint64_t createdTime_ = 0;
    std::string traceRefused_;
    std::shared_ptr<OutputReader> reader_;
    HANDLE readerThread_ = nullptr;
    // What it starts, recorded by parents; its job's limits as the bench made them.
    ProcessFamily family_;
    std::uint64_t familyLookedMs_ = 0;
    bool jobLimitsChanged_ = false;
    bool jobLimitsReported_ = false;
};
