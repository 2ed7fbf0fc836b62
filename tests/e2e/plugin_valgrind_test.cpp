// plugin_valgrind_test.cpp: one run of the native console plugin under valgrind's memory checker.
//
// valgrind hands the plugin the name it was started by as its only entry, so the plugin is
// started through a link named like the block, found on the search path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "test_host.h"

#ifndef VALGRIND_PROGRAM
#error "VALGRIND_PROGRAM names the valgrind executable"
#endif

namespace {

TEST(PluginUnderValgrind, RunsACycleAndStopsWithoutAMemoryError) {
    HostBlock host(UniqueBlockName("valgrind"));
    ASSERT_TRUE(host.ok());
    PluginInterfaceBlock& b = host.block();
    std::memset(&b, 0, sizeof b);
    b.running = 1;
    b.loadLevel = 100;

    char folder[] = "/tmp/cdx-valgrind.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/" + host.name();
    ASSERT_EQ(symlink(ProgramBesideMe("plugin").c_str(), link.c_str()), 0);
    const char* path = std::getenv("PATH");
    setenv("PATH", (std::string(folder) + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);

    StartedProgram plugin(VALGRIND_PROGRAM,
                          {"valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
                           "--errors-for-leak-kinds=definite", host.name()});
    ASSERT_TRUE(plugin.started());
    // Stop it halfway through its first read phase; it finishes the cycle and leaves.
    const bool halfway = WaitUntil(60000, [&] {
        if (Fresh(b.labelsChanged)) {
            b.labelsChanged = 0;
        }
        return Fresh(b.state) == STATE_READING && Fresh(b.readCount) >= 50;
    });
    b.running = 0;
    unsigned exitCode = 0;
    const bool ended = plugin.WaitForExit(30000, &exitCode);
    unlink(link.c_str());
    rmdir(folder);

    ASSERT_TRUE(halfway);
    ASSERT_TRUE(ended);
    EXPECT_EQ(exitCode, 0u) << "99 is valgrind finding a memory error";
    EXPECT_EQ(b.state, STATE_STOPPED);
    EXPECT_EQ(b.cycleCount, 1);
    EXPECT_EQ(b.writeCount, 100);
    EXPECT_EQ(b.errorCount, 1);
}

} // namespace
