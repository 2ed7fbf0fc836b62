// quillet_no_display_test.cpp: the GUI plugin where its dialog cannot be created. Run with no
// display at all, so that the system has nothing to draw windows on.
//
// Quillet is started on a desktop of the test's own. Under the Windows layer these tests run on,
// the first window of a desktop starts that desktop's shell process with the caller's environment;
// started from here it has no display and hangs for seconds, and every program that opens a window
// on the same desktop meanwhile hangs with it. On a desktop of its own, the other GUI tests that
// run at the same time never meet it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "test_host.h"

namespace {

const char kDesktop[] = "quillet-no-display";

// A program started on the test's desktop, ended when the test is done with it.
class ProgramOnOwnDesktop {
  public:
    explicit ProgramOnOwnDesktop(std::string commandLine) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.lpDesktop = const_cast<char*>(kDesktop);
        PROCESS_INFORMATION info{};
        if (CreateProcessA(ProgramBesideMe("Quillet").c_str(), commandLine.data(), nullptr, nullptr,
                           FALSE, 0, nullptr, nullptr, &startup, &info)) {
            CloseHandle(info.hThread);
            process_ = info.hProcess;
        }
    }
    ~ProgramOnOwnDesktop() {
        if (process_ != nullptr) {
            TerminateProcess(process_, 99);
            CloseHandle(process_);
        }
    }
    ProgramOnOwnDesktop(const ProgramOnOwnDesktop&) = delete;
    ProgramOnOwnDesktop& operator=(const ProgramOnOwnDesktop&) = delete;

    bool started() const { return process_ != nullptr; }
    bool WaitForExit(DWORD milliseconds, DWORD* exitCode) {
        return WaitForSingleObject(process_, milliseconds) == WAIT_OBJECT_0 &&
               GetExitCodeProcess(process_, exitCode);
    }

  private:
    HANDLE process_ = nullptr;
};

TEST(QuilletWithoutDisplay, LeavesAtOnceWithExitCode1AndWritesNothing) {
    ASSERT_EQ(GetEnvironmentVariableA("DISPLAY", nullptr, 0), 0u) << "run this with no display";
    HDESK desktop = CreateDesktopA(kDesktop, nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    ASSERT_NE(desktop, nullptr) << "desktop not created, error " << GetLastError();
    const struct {
        const char* what;
        bool withName;
    } cases[] = {{"with a block to attach to", true}, {"with no name", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HostBlock host(UniqueBlockName("nowindow"));
        ASSERT_TRUE(host.ok());
        std::memset(&host.block(), 0xEE, sizeof(PluginInterfaceBlock));
        host.block().running = 1;
        ProgramOnOwnDesktop quillet(c.withName ? "Quillet.exe " + host.name() : "Quillet.exe");
        ASSERT_TRUE(quillet.started());
        const std::uint64_t started = NowMs();
        DWORD exitCode = 99;
        ASSERT_TRUE(quillet.WaitForExit(10000, &exitCode));
        EXPECT_EQ(exitCode, 1u);
        EXPECT_LE(NowMs() - started, 5000u);
        // Nothing attached, nothing written: the host still finds its own bytes.
        EXPECT_EQ(host.block().running, 1);
        EXPECT_EQ(host.block().interfaceVersion, static_cast<std::int32_t>(0xEEEEEEEE));
        EXPECT_EQ(host.block().state, static_cast<std::int32_t>(0xEEEEEEEE));
    }
    CloseDesktop(desktop);
}

} // namespace
