// plugin_e2e_test.cpp: the real console plugin, started on a real block, in real time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "block_text.h"
#include "test_host.h"

namespace {

// A nonzero fill byte tells a field the plugin never wrote from one it set to zero.
constexpr unsigned char PATTERN = 0xAB;
constexpr unsigned QUICK_EXIT_MS = 10000;

std::string PluginPath() {
    return ProgramBesideMe("plugin");
}

TEST(ConsolePlugin, StoppedBeforeItsFirstPhaseLeavesTheInitialStateAndState7) {
    HostBlock host(UniqueBlockName("init"));
    ASSERT_TRUE(host.ok());
    PluginInterfaceBlock& b = host.block();
    FillBlock(b, PATTERN);
    // The fill left running nonzero, so it is cleared afterwards, and before the plugin starts:
    // the plugin must find the stop request already there.
    b.running = 0;
    b.loadLevel = 100;

    StartedProgram plugin(PluginPath(), {host.name()});
    ASSERT_TRUE(plugin.started());
    // Neither 0 nor 1, so an exit code that was never stored cannot pass for a real one.
    unsigned exitCode = 99;
    ASSERT_TRUE(plugin.WaitForExit(QUICK_EXIT_MS, &exitCode));
    EXPECT_EQ(exitCode, 0u);

    // These two belong to the host; the plugin must leave them as they were set.
    EXPECT_EQ(b.running, 0);
    EXPECT_EQ(b.loadLevel, 100);
    EXPECT_EQ(b.interfaceVersion, 4);
    EXPECT_EQ(b.cycleCount, 0);
    EXPECT_EQ(b.state, STATE_STOPPED);
    EXPECT_EQ(b.errorCount, 0);
    EXPECT_EQ(b.errorRaised, 0);
    EXPECT_EQ(b.writeCount, 0);
    EXPECT_EQ(b.readCount, 0);
    EXPECT_EQ(b.verifyCount, 0);
    const struct {
        const char* field;
        int width;
        const char* text;
    } fields[] = {
        {b.testName, 20, "Test plugin"},
        {b.stateText, 20, "Starting"},
        {b.errorText, 100, ""},
        {b.writeLabel, 20, "Write (MBytes):"},
        {b.readLabel, 20, "Read (MBytes):"},
        {b.verifyLabel, 20, "Verify (MBytes):"},
        {b.user1Label, 20, "User def 1:"},
        {b.user1Value, 20, "Value 1"},
        {b.user2Label, 20, "User def 2:"},
        {b.user2Value, 20, "Value 2"},
    };
    // The block held 0xAB before, so zeros behind a text are the plugin's own: "Test plugin" takes
    // 11 of its 20 bytes and the other 9 must have been cleared.
    for (const auto& f : fields) {
        EXPECT_EQ(FieldText(f.field, f.width), f.text);
        EXPECT_TRUE(PaddedWithZeros(f.field, f.width)) << f.text;
    }
    EXPECT_EQ(b.user1Active, 1);
    EXPECT_EQ(b.user2Active, 1);
    EXPECT_EQ(b.labelsChanged, 1);
    EXPECT_EQ(b.errorPending, 0);
    EXPECT_EQ(b.stateChanged, 0);
    EXPECT_EQ(b.user1ValueChanged, 1);
    EXPECT_EQ(b.user2ValueChanged, 1);
    EXPECT_EQ(b.reserved, 0);
    // The gaps between the counters are no fields, so the fill pattern has to survive in them.
    for (const auto& gap : {b.gapBeforeWriteCount, b.gapBeforeReadCount, b.gapBeforeVerifyCount}) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(gap[i], PATTERN);
        }
    }
}

TEST(ConsolePlugin, RunsAFullCycleAtFullLoadAndStopsOnRequest) {
    HostBlock host(UniqueBlockName("cycle"));
    ASSERT_TRUE(host.ok());
    PluginInterfaceBlock& b = host.block();
    // Zeroing keeps interfaceVersion away from 4, which the loop below takes as the sign that the
    // plugin has filled in the block.
    std::memset(&b, 0, sizeof b);
    b.running = 1;
    b.loadLevel = 100;

    StartedProgram plugin(PluginPath(), {host.name()});
    ASSERT_TRUE(plugin.started());

    // Play the host through the first cycle and stop the plugin halfway through its read phase:
    // it finishes that cycle, publishes the error without waiting and leaves.
    std::vector<std::int32_t> states;
    std::uint64_t firstWrite = 0;
    std::uint64_t stopAt = 0;
    // The plugin's 200 steps of 10 ms against the same 200 pauses, timed beside it on this
    // machine: a loaded machine stretches both.
    std::atomic<std::uint64_t> barePauses{0};
    std::thread bare;
    const std::uint64_t start = NowMs();
    while (stopAt == 0 && NowMs() - start < 15000) {
        // Read once per turn, so that every test in this turn judges the same value.
        const std::int32_t state = Fresh(b.state);
        // Only changes are recorded, and none before the version is 4, when the state would still
        // be the zero set above.
        if (Fresh(b.interfaceVersion) == 4 && (states.empty() || states.back() != state)) {
            states.push_back(state);
            if (state == STATE_WRITING && firstWrite == 0) {
                firstWrite = NowMs();
                // Started once, at the first write seen. The thread writes to a local variable by
                // reference, so it must be joined before the test returns.
                bare = std::thread([&barePauses] {
                    const std::uint64_t began = NowMs();
                    for (int i = 0; i < 200; ++i) {
                        PauseMs(10);
                    }
                    barePauses = NowMs() - began;
                });
            }
        }
        if (Fresh(b.labelsChanged)) {
            b.labelsChanged = 0;
        }
        // 100 writes and 50 reads make the 150 steps after which the stop is requested. The time
        // is taken first, so the measured delay covers the plugin's whole reaction.
        if (state == STATE_READING && Fresh(b.readCount) >= 50) {
            stopAt = NowMs();
            b.running = 0;
        }
        PauseMs(1);
    }
    unsigned exitCode = 99;
    // Without a stop request the plugin would keep running, so the wait is skipped and the
    // assertion on stopAt reports the cause.
    const bool exited = stopAt != 0 && plugin.WaitForExit(QUICK_EXIT_MS, &exitCode);
    // Taken before the join, which may block and would otherwise count as plugin time.
    const std::uint64_t exitedAt = NowMs();
    // The join comes before the fatal assertions: they return from the test, and destroying a
    // joinable thread ends the whole program. It also makes barePauses final for the bounds below.
    if (bare.joinable()) {
        bare.join();
    }
    ASSERT_NE(stopAt, 0u) << "the read phase never got halfway";
    ASSERT_TRUE(exited);
    EXPECT_EQ(exitCode, 0u);

    EXPECT_EQ(b.state, STATE_STOPPED);
    EXPECT_EQ(BlockText(b.stateText, 20), "Plug-in sleep");
    EXPECT_EQ(b.cycleCount, 1);
    // The stop came at about 50 reads, yet both phases must reach 100.
    EXPECT_EQ(b.writeCount, 100);
    EXPECT_EQ(b.readCount, 100);
    EXPECT_EQ(b.verifyCount, 1);
    EXPECT_EQ(b.errorCount, 1);
    EXPECT_EQ(b.errorRaised, 1);
    // The loop above acknowledges only labelsChanged, so this flag and the change flags below stay
    // raised.
    EXPECT_EQ(b.errorPending, 1);
    EXPECT_EQ(BlockText(b.errorText, 100),
              "Plugin specified error message. This may be up to 200 characters long "
              "ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    EXPECT_EQ(BlockText(b.user1Value, 20), "100 writes step 1");
    EXPECT_EQ(BlockText(b.user2Value, 20), "100 reads step 1");
    EXPECT_EQ(b.stateChanged, 1);
    EXPECT_EQ(b.user1ValueChanged, 1);
    EXPECT_EQ(b.user2ValueChanged, 1);

    // 200 steps of 10 ms from the first write to the end; the stop came after 150 of them.
    const std::uint64_t cycle = exitedAt - firstWrite;
    // Ten milliseconds short of 2000, since polling may notice the first write slightly late.
    EXPECT_GE(cycle, 1990u);
    EXPECT_LE(cycle, barePauses + 400) << "200 bare pauses of 10 ms took " << barePauses << " ms";
    // The rest of the read phase, a quarter of the pauses, and Wine's end of a process: half of
    // them on a busy machine, whose load comes and goes; a plugin that began another cycle would
    // take all of them more.
    EXPECT_LE(exitedAt - stopAt, barePauses / 2 + 500);

    const std::vector<std::int32_t> phases = {STATE_WRITING, STATE_READING};
    ASSERT_GE(states.size(), 2u);
    // An earlier state may have been caught before the first write, so only the last two entries
    // are compared.
    EXPECT_EQ(std::vector<std::int32_t>(states.end() - 2, states.end()), phases);
}

TEST(ConsolePlugin, BadCommandLinesEndWithExitCode1AndLeaveTheBlockUntouched) {
    const std::string good = UniqueBlockName("bad");
    const std::string refused = "ZZ" + good; // holds the prefix, but not at its start
    HostBlock host(good);
    // This mapping really exists, so a plugin that skipped the name test would open it and not
    // fail merely for want of a block.
    HostBlock refusedHost(refused);
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(refusedHost.ok());
    const struct {
        const char* what;
        std::vector<std::string> tokens;
    } cases[] = {
        {"no token at all", {}},
        {"started by hand: its own name", {"plugin.exe"}},
        {"the name and one more token", {good, "extra"}},
        {"a program path before the name", {"plugin.exe", good}},
        {"a name the name test refuses", {refused}},
        {"no mapping of that name", {good + "_missing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FillBlock(host.block(), PATTERN);
        FillBlock(refusedHost.block(), PATTERN);
        // With running set, a plugin that wrongly attached would go on cycling and miss the exit
        // deadline.
        host.block().running = 1;
        refusedHost.block().running = 1;
        StartedProgram plugin(PluginPath(), c.tokens);
        ASSERT_TRUE(plugin.started());
        unsigned exitCode = 99;
        ASSERT_TRUE(plugin.WaitForExit(QUICK_EXIT_MS, &exitCode));
        EXPECT_EQ(exitCode, 1u);
        // The test itself changed running, so the pattern is put back before the whole block is
        // compared.
        host.block().running = static_cast<std::int32_t>(0xABABABAB);
        refusedHost.block().running = static_cast<std::int32_t>(0xABABABAB);
        EXPECT_TRUE(BlockHolds(host.block(), PATTERN));
        EXPECT_TRUE(BlockHolds(refusedHost.block(), PATTERN));
    }
}

TEST(ConsolePlugin, LongNameOpensTheMappingNamedByItsFirst49Characters) {
    std::string name = UniqueBlockName("long");
    // The generated name must not exceed 60 characters, or the unsigned subtraction wraps to a
    // huge count.
    name.append(60 - name.size(), 'x');
    ASSERT_EQ(name.size(), 60u);
    HostBlock host(name.substr(0, 49));
    // A mapping under the full name exists too, so a plugin that did not cut the name would write
    // here and be caught by the last check.
    HostBlock whole(name);
    ASSERT_TRUE(host.ok());
    ASSERT_TRUE(whole.ok());
    FillBlock(whole.block(), PATTERN);
    host.block().running = 0;

    StartedProgram plugin(PluginPath(), {name});
    ASSERT_TRUE(plugin.started());
    unsigned exitCode = 99;
    ASSERT_TRUE(plugin.WaitForExit(QUICK_EXIT_MS, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(host.block().state, STATE_STOPPED);
    EXPECT_EQ(BlockText(host.block().testName, 20), "Test plugin");
    EXPECT_TRUE(BlockHolds(whole.block(), PATTERN));
}

} // namespace
