// default_run_test.cpp: a plugin's command line that the system would refuse is a bad command line
// of the bench's, found before anything runs.
#include <gtest/gtest.h>

#include <string>

#include "commands/default_run.h"
#include "rules/exit_codes.h"

namespace {

TEST(DefaultRun, ACommandLineOverTheSystemsLimitIsRefusedBeforeAnythingRuns) {
    BenchOptions options;
    options.quiet = true;
    // No such program: had the bench gone on to start it, it would have failed as the bench.
    options.program = "C:\\no\\such\\folder\\plugin.exe";
    options.extraTokens = {std::string(16000, 'a'), std::string(17000, 'b')};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunDefault(options), EXIT_BAD_COMMAND);
    const std::string said = testing::internal::GetCapturedStderr();
    // The block's name, a space, the two tokens and the space between them.
    EXPECT_NE(said.find("the plugin's command line would be 330"), std::string::npos) << said;
    EXPECT_NE(said.find("characters long, and the system takes at most 32767"), std::string::npos)
        << said;

    options.extraTokens = {std::string(30000, 'a')};
    testing::internal::CaptureStderr();
    EXPECT_EQ(RunDefault(options), EXIT_BENCH_FAILED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot start"), std::string::npos);
}

} // namespace
