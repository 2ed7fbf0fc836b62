// quillet_no_display_test.cpp: the GUI plugin where its dialog cannot be created. Run with no
// display at all, so that the system has nothing to draw windows on.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>

#include "test_host.h"

namespace {

TEST(QuilletWithoutDisplay, LeavesAtOnceWithExitCode1AndWritesNothing) {
    ASSERT_EQ(GetEnvironmentVariableA("DISPLAY", nullptr, 0), 0u) << "run this with no display";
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
        StartedProgram quillet(ProgramBesideMe("Quillet"),
                               c.withName ? std::vector<std::string>{"Quillet.exe", host.name()}
                                          : std::vector<std::string>{"Quillet.exe"});
        ASSERT_TRUE(quillet.started());
        const std::uint64_t started = NowMs();
        unsigned exitCode = 99;
        ASSERT_TRUE(quillet.WaitForExit(10000, &exitCode));
        EXPECT_EQ(exitCode, 1u);
        EXPECT_LE(NowMs() - started, 5000u);
        // Nothing attached, nothing written: the host still finds its own bytes.
        EXPECT_EQ(host.block().running, 1);
        EXPECT_EQ(host.block().interfaceVersion, static_cast<std::int32_t>(0xEEEEEEEE));
        EXPECT_EQ(host.block().state, static_cast<std::int32_t>(0xEEEEEEEE));
    }
}

} // namespace
