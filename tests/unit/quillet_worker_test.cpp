// quillet_worker_test.cpp: the GUI plugin's name search and user actions, without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_texts.h"
#include "scripted_host.h"
#include "worker.h"

namespace {

// Tests two parts of the plugin's worker: picking the block name out of the start-up tokens, and
// reporting user actions as errors. Scan builds an argv from strings and returns what the search
// wrote. The UserActions fixture attaches a scripted block through the global attachedBlock; tests
// raise requests, call ReportUserActions, and let the host's pause callback free the error slot.
std::string Scan(std::vector<std::string> tokens) {
    std::vector<char*> argv;
    for (std::string& token : tokens) {
        argv.push_back(token.data());
    }
    char name[BLOCK_NAME_SIZE];
    // With no zero byte in the buffer beforehand, an empty result proves that the search writes
    // one even when no token matches.
    std::memset(name, 'x', sizeof name);
    ScanForBlockName(static_cast<int>(argv.size()), argv.data(), name);
    return name;
}

TEST(FindBlockName, TakesTheLastTokenThatHoldsThePrefix) {
    // The prefix has 14 characters, so 241 more make 255, the longest name accepted. One more 'z'
    // makes 256, and the earlier match then stands.
    const std::string longest = "CDX_PLUGIN_INT" + std::string(255 - 14, 'n');
    const struct {
        const char* what;
        std::vector<std::string> tokens;
        std::string found;
    } cases[] = {
        {"no tokens", {}, ""},
        {"no token holds it", {"Quillet.exe", "-x", "cdx_plugin_int"}, ""},
        {"second of three", {"Quillet.exe", "CDX_PLUGIN_INT_7", "--more"}, "CDX_PLUGIN_INT_7"},
        {"the later of two", {"q.exe", "CDX_PLUGIN_INT_A", "CDX_PLUGIN_INT_B"}, "CDX_PLUGIN_INT_B"},
        {"entry 0 counts too",
         {"CDX_PLUGIN_INT_path\\Quillet.exe"},
         "CDX_PLUGIN_INT_path\\Quillet.exe"},
        {"in the middle, taken whole", {"q.exe", "name=CDX_PLUGIN_INT9"}, "name=CDX_PLUGIN_INT9"},
        {"255 characters fit", {"q.exe", longest}, longest},
        {"256 characters are passed over",
         {"q.exe", "CDX_PLUGIN_INT_ok", longest + "z"},
         "CDX_PLUGIN_INT_ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Scan(c.tokens), c.found) << c.what;
    }
}

class UserActions : public ::testing::Test {
  protected:
    ScriptedHost host;
    struct Taken {
        std::int32_t count;
        std::string text;
    };
    std::vector<Taken> taken;

    // The requests are globals that outlive a test, so they are cleared here. running must be 1,
    // or the waits for the error slot would end at once.
    void SetUp() override {
        attachedBlock = &host.block;
        actionRequests[0] = 0;
        actionRequests[1] = 0;
        host.block.running = 1;
    }
    // host is destroyed with the fixture, so the global pointer must not outlast it.
    void TearDown() override { attachedBlock = nullptr; }

    // The host takes an error at the second pause after it appeared.
    void TakeErrorsSlowly() {
        // The lambda is mutable because seen keeps its count between pauses. It counts only pauses
        // with an error pending and starts again after each one taken, so every error costs two
        // pauses.
        host.onPause = [this, seen = 0](ScriptedHost& h) mutable {
            if (!h.block.errorPending) {
                return;
            }
            if (++seen == 2) {
                taken.push_back({h.block.errorCount, FieldText(h.block.errorText, 100)});
                h.block.errorPending = 0;
                seen = 0;
            }
        };
    }
};

TEST_F(UserActions, BothRequestsReportInOrderEachAfterTheHostTookTheOneBefore) {
    // The cycle's own error is still with the host when the hook runs.
    host.block.errorCount = 1;
    host.block.errorPending = 1;
    CopyBlockText(host.block.errorText, "cycle", 100);
    RaiseActionRequest(1);
    RaiseActionRequest(1); // a second press while the first is pending is the same request
    RaiseActionRequest(2);
    TakeErrorsSlowly();

    ReportUserActions();

    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].count, 1);
    EXPECT_EQ(taken[0].text, "cycle");
    EXPECT_EQ(taken[1].count, 2);
    EXPECT_EQ(taken[1].text, USER_ACTION_1_TEXT);
    // The second user action waits behind the first, still pending with the host.
    EXPECT_EQ(host.block.errorPending, 1);
    EXPECT_EQ(host.block.errorCount, 3);
    EXPECT_EQ(FieldText(host.block.errorText, 100), USER_ACTION_2_TEXT);
    EXPECT_EQ(host.block.errorRaised, 1);
    // Two pauses free the slot of the cycle's error for action 1, and two more free it for action
    // 2. Nobody waits after the last report, so there are four pauses of 500 ms.
    EXPECT_EQ(host.pauses, std::vector<std::uint32_t>(4, 500u));
    EXPECT_EQ(actionRequests[0], 0);
    EXPECT_EQ(actionRequests[1], 0);
}

TEST_F(UserActions, NoRequestReportsNothingAndWaitsForNothing) {
    host.block.errorPending = 1;
    host.block.errorCount = 5;
    ReportUserActions();
    // The slot is occupied, yet without a request there is nothing to publish and so no reason to
    // wait.
    EXPECT_TRUE(host.pauses.empty());
    EXPECT_EQ(host.block.errorCount, 5);
}

TEST_F(UserActions, OnlyRequestTwoIsReportedWhenOnlyItWasPressed) {
    RaiseActionRequest(2);
    ReportUserActions();
    EXPECT_EQ(host.block.errorCount, 1);
    EXPECT_EQ(FieldText(host.block.errorText, 100), USER_ACTION_2_TEXT);
    EXPECT_EQ(host.block.errorPending, 1);
    EXPECT_EQ(actionRequests[1], 0);
}

TEST_F(UserActions, StopWhileWaitingStillReportsBoth) {
    host.block.errorPending = 1;
    RaiseActionRequest(1);
    RaiseActionRequest(2);
    host.onPause = [](ScriptedHost& h) { h.block.running = 0; };
    ReportUserActions();
    // The first pause clears running, which ends that wait and skips the next one. Both errors are
    // still counted, and the second text replaces the first in the single slot.
    EXPECT_EQ(host.pauses.size(), 1u);
    EXPECT_EQ(host.block.errorCount, 2);
    EXPECT_EQ(FieldText(host.block.errorText, 100), USER_ACTION_2_TEXT);
}

} // namespace
