// test_cycle_test.cpp: the test cycle driven by a scripted host, in no real time.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "scripted_host.h"
#include "test_cycle.h"

namespace {

// Runs the plugin's test cycle against a host that acts inside the plugin's own pauses, so hours
// of cycles take no real time. RunTestCycles writes counters, texts and flags into the block; at
// each pause the onPause callback reads them, clears the flags it takes, and finally clears
// running to end the run. The tests then check the block and the list of pauses. These texts
// differ between the first and second set, so a mix-up of the two shows.
const CycleTextSet TEXTS = {
    "First name",   "u1 start", "u2 start", "W1:",      "R1:",      "V1:",         "U1a:",
    "U2a:",         "%d w one", "%d w two", "%d r one", "%d r two", "Cycle error", "Second name",
    "Second state", "W2:",      "R2:",      "V2:",      "U1b:",     "U2b:",
};

// A copy of the captions the host found when it took labelsChanged.
struct Captions {
    std::string testName, stateText, writeLabel, readLabel, verifyLabel, user1Label, user2Label;
    int user1Active, user2Active;
    std::int32_t cycleCount;
};

// Copies the texts into strings, because the plugin overwrites the same fields when it publishes
// the next set.
Captions TakeCaptions(const PluginInterfaceBlock& b) {
    return {FieldText(b.testName, 20),
            FieldText(b.stateText, 20),
            FieldText(b.writeLabel, 20),
            FieldText(b.readLabel, 20),
            FieldText(b.verifyLabel, 20),
            FieldText(b.user1Label, 20),
            FieldText(b.user2Label, 20),
            b.user1Active,
            b.user2Active,
            b.cycleCount};
}

class TestCycle : public ::testing::Test {
  protected:
    ScriptedHost host;
    std::vector<Captions> captionsTaken;
    std::vector<std::string> errorsTaken;

    void SetUp() override {
        // Filling the block with 0xAB exposes any field that the start-up leaves unset. running
        // and loadLevel are the host's inputs, so they get real values afterwards; level 100 makes
        // the pause at the end of a cycle 0 ms.
        std::memset(&host.block, 0xAB, sizeof host.block);
        host.block.running = 1;
        host.block.loadLevel = 100;
    }

    // A host that takes every error and every caption set at once.
    void TakeEverything() {
        // The text is copied before the flag is cleared, since a cleared flag tells the plugin
        // that the slot may be written again.
        if (host.block.errorPending) {
            errorsTaken.push_back(FieldText(host.block.errorText, 100));
            host.block.errorPending = 0;
        }
        if (host.block.labelsChanged) {
            captionsTaken.push_back(TakeCaptions(host.block));
            host.block.labelsChanged = 0;
        }
    }

    // Runs with a host that takes everything and stops the plugin in the pause of that cycle.
    void RunCycles(std::int32_t cycles) {
        host.onPause = [this, cycles](ScriptedHost& h) {
            TakeEverything();
            // cycleCount is already raised when the end-of-cycle pause begins, so clearing running
            // here ends the run after exactly the requested number of cycles.
            if (h.block.cycleCount >= cycles && h.block.state == STATE_SLEEPING) {
                h.block.running = 0;
            }
        };
        RunTestCycles(&host.block, TEXTS, nullptr);
    }
};

TEST_F(TestCycle, StopBeforeTheFirstPhaseLeavesTheInitialStateWhole) {
    host.block.running = 0;
    host.block.loadLevel = 37;
    RunTestCycles(&host.block, TEXTS, nullptr);

    const PluginInterfaceBlock& b = host.block;
    // With running at 0 no step is made, yet the whole initial state must be in place, including
    // captions already flagged for the host. loadLevel must still hold the host's 37.
    EXPECT_TRUE(host.pauses.empty());
    EXPECT_EQ(b.running, 0);
    EXPECT_EQ(b.loadLevel, 37);
    EXPECT_EQ(b.interfaceVersion, 4);
    EXPECT_EQ(b.cycleCount, 0);
    EXPECT_EQ(b.state, STATE_STARTING);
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
        {b.testName, 20, "First name"}, {b.stateText, 20, "Starting"},  {b.errorText, 100, ""},
        {b.writeLabel, 20, "W1:"},      {b.readLabel, 20, "R1:"},       {b.verifyLabel, 20, "V1:"},
        {b.user1Label, 20, "U1a:"},     {b.user1Value, 20, "u1 start"}, {b.user2Label, 20, "U2a:"},
        {b.user2Value, 20, "u2 start"},
    };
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
    // The gaps are the host's: never written.
    for (const auto& gap : {b.gapBeforeWriteCount, b.gapBeforeReadCount, b.gapBeforeVerifyCount}) {
        for (int i = 0; i < 4; ++i) {
            // The fixture's 0xAB must survive in these bytes, which shows that the start-up sets
            // fields singly and does not clear the whole block.
            EXPECT_EQ(gap[i], 0xAB);
        }
    }
}

TEST_F(TestCycle, OneCycleRunsItsPhasesInOrder) {
    struct Seen {
        std::int32_t state;
        std::string stateText;
        std::int64_t writes, reads;
    };
    std::vector<Seen> seen;
    host.onPause = [&](ScriptedHost& h) {
        // The state is recorded before TakeEverything clears any flags, one entry per pause, so
        // seen and host.pauses share their indexes.
        seen.push_back({h.block.state, FieldText(h.block.stateText, 20), h.block.writeCount,
                        h.block.readCount});
        TakeEverything();
        if (h.block.state == STATE_SLEEPING) {
            h.block.running = 0;
        }
    };
    RunTestCycles(&host.block, TEXTS, nullptr);

    // 100 write steps, 100 read steps and one end-of-cycle pause make 201.
    ASSERT_EQ(host.pauses.size(), 201u);
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(host.pauses[i], 10u) << i;
        const Seen& s = seen[i];
        // Each step pauses first, then counts: the count seen in the pause is the one before.
        if (i < 100) {
            ASSERT_EQ(s.state, STATE_WRITING) << i;
            ASSERT_EQ(s.stateText, "Plug-in write");
            ASSERT_EQ(s.writes, i);
        } else {
            ASSERT_EQ(s.state, STATE_READING) << i;
            ASSERT_EQ(s.stateText, "Plug-in read");
            ASSERT_EQ(s.reads, i - 100);
        }
    }
    EXPECT_EQ(host.pauses[200], 0u); // load level 100
    EXPECT_EQ(seen[200].stateText, "Plug-in sleep");

    const PluginInterfaceBlock& b = host.block;
    EXPECT_EQ(b.writeCount, 100);
    EXPECT_EQ(b.readCount, 100);
    EXPECT_EQ(b.verifyCount, 1);
    EXPECT_EQ(b.cycleCount, 1);
    EXPECT_EQ(b.errorCount, 1);
    EXPECT_EQ(b.errorRaised, 1);
    EXPECT_EQ(errorsTaken, std::vector<std::string>{"Cycle error"});
    EXPECT_EQ(FieldText(b.user1Value, 20), "100 w one");
    EXPECT_EQ(FieldText(b.user2Value, 20), "100 r one");
    EXPECT_TRUE(PaddedWithZeros(b.user1Value, 20));
    // This host does not clear stateChanged, so the mark is still there at the end.
    EXPECT_EQ(b.stateChanged, 1);
}

TEST_F(TestCycle, CaptionsSwitchOnceAfterTheTenthCycle) {
    // Running past cycles 20 and 30 shows that the captions change once and not after every ten
    // cycles; otherwise more than two sets would be taken.
    RunCycles(31);

    ASSERT_EQ(captionsTaken.size(), 2u);
    const Captions& first = captionsTaken[0];
    EXPECT_EQ(first.testName, "First name");
    EXPECT_EQ(first.writeLabel, "W1:");
    EXPECT_EQ(first.cycleCount, 0);
    const Captions& second = captionsTaken[1];
    EXPECT_EQ(second.cycleCount, 10);
    EXPECT_EQ(second.testName, "Second name");
    // The second state text stands only until the next write phase, which follows without a pause,
    // so no host acting at pauses can see it; the write phase's text is what it finds.
    EXPECT_EQ(second.stateText, "Plug-in write");
    EXPECT_EQ(second.writeLabel, "W2:");
    EXPECT_EQ(second.readLabel, "R2:");
    EXPECT_EQ(second.verifyLabel, "V2:");
    EXPECT_EQ(second.user1Label, "U1b:");
    EXPECT_EQ(second.user2Label, "U2b:");
    EXPECT_EQ(second.user1Active, 1);
    EXPECT_EQ(second.user2Active, 0);

    // The counters go on where they were, with the second formats.
    const PluginInterfaceBlock& b = host.block;
    EXPECT_EQ(b.cycleCount, 31);
    // 31 cycles of 100 steps give 3100, so the switch of captions did not reset the counters.
    EXPECT_EQ(b.writeCount, 3100);
    EXPECT_EQ(b.readCount, 3100);
    EXPECT_EQ(b.verifyCount, 31);
    EXPECT_EQ(b.errorCount, 31);
    EXPECT_EQ(errorsTaken.size(), 31u);
    EXPECT_EQ(FieldText(b.user1Value, 20), "3100 w two");
    EXPECT_EQ(FieldText(b.user2Value, 20), "3100 r two");
}

TEST_F(TestCycle, SecondSetFormatsStartWithTheEleventhCycle) {
    std::string lastFirstSetWrite;
    std::string firstSecondSetWrite;
    host.onPause = [&](ScriptedHost& h) {
        TakeEverything();
        // The count stays at 1000 through the read phase of cycle 10 and up to the first pause of
        // cycle 11. The last value kept therefore comes from after the caption switch, and it
        // still has the first format because only a step rewrites it.
        if (h.block.writeCount == 1000) {
            lastFirstSetWrite = FieldText(h.block.user1Value, 20);
        }
        if (h.block.writeCount == 1001 && firstSecondSetWrite.empty()) {
            firstSecondSetWrite = FieldText(h.block.user1Value, 20);
            h.block.running = 0;
        }
    };
    RunTestCycles(&host.block, TEXTS, nullptr);
    EXPECT_EQ(lastFirstSetWrite, "1000 w one");
    EXPECT_EQ(firstSecondSetWrite, "1001 w two");
}

TEST_F(TestCycle, HostThatNeverTakesAnErrorStallsTheSecondCycleUntilStopped) {
    int errorPolls = 0;
    host.onPause = [&](ScriptedHost& h) {
        h.block.labelsChanged = 0;
        // The pause length tells the polls apart: steps take 10 ms and the end-of-cycle pause is 0
        // ms here, while a wait for the error slot polls at 500 ms.
        if (h.pauses.back() == ERROR_SLOT_POLL_MS && ++errorPolls == 3) {
            h.block.running = 0;
        }
    };
    RunTestCycles(&host.block, TEXTS, nullptr);

    // 200 steps, the first cycle's pause of 0 ms, 200 steps, three polls; no final pause.
    ASSERT_EQ(host.pauses.size(), 404u);
    EXPECT_EQ(host.pauses[200], 0u);
    EXPECT_EQ(host.pauses[401], 500u);
    EXPECT_EQ(host.pauses[402], 500u);
    EXPECT_EQ(host.pauses[403], 500u);
    const PluginInterfaceBlock& b = host.block;
    // The first error found the slot free and stayed pending, so the second one had to wait.
    // Clearing running ends the wait, and the error is then published over the one not taken.
    EXPECT_EQ(b.errorCount, 2); // published after the wait all the same
    EXPECT_EQ(b.errorPending, 1);
    EXPECT_EQ(b.cycleCount, 2);
    EXPECT_EQ(b.state, STATE_SLEEPING);
}

TEST_F(TestCycle, HostThatNeverTakesCaptionsHoldsTheEleventhCycleBack) {
    int captionPolls = 0;
    host.onPause = [&](ScriptedHost& h) {
        h.block.errorPending = 0;
        // The initial captions are never taken, so the switch due after cycle 10 finds its slot
        // occupied and polls. The fifth poll stops the plugin.
        if (h.pauses.back() == CAPTION_SLOT_POLL_MS && ++captionPolls == 5) {
            h.block.running = 0;
        }
    };
    RunTestCycles(&host.block, TEXTS, nullptr);

    const PluginInterfaceBlock& b = host.block;
    EXPECT_EQ(captionPolls, 5);
    EXPECT_EQ(b.cycleCount, 10);
    EXPECT_EQ(b.writeCount, 1000);
    // Unlike an error, a caption set that is still waiting when the plugin is stopped is dropped,
    // so the first set stays in the block. No step of cycle 11 has run either.
    EXPECT_EQ(FieldText(b.testName, 20), "First name");
    EXPECT_EQ(FieldText(b.writeLabel, 20), "W1:");
    EXPECT_EQ(b.user2Active, 1);
    EXPECT_EQ(host.pauses.back(), CAPTION_SLOT_POLL_MS);
}

TEST_F(TestCycle, StopDuringAWritePhaseFinishesTheCycleWithoutWaiting) {
    // The host stops taking errors after the first, then stops the plugin mid-write in cycle 2.
    host.onPause = [&](ScriptedHost& h) {
        h.block.labelsChanged = 0;
        if (h.block.cycleCount == 0) {
            h.block.errorPending = 0;
        }
        // 100 writes from cycle 1 and 50 from cycle 2 make 150, so the stop falls in the middle of
        // a write phase.
        if (h.block.cycleCount == 1 && h.block.state == STATE_WRITING &&
            h.block.writeCount == 150) {
            h.block.running = 0;
        }
    };
    RunTestCycles(&host.block, TEXTS, nullptr);

    const PluginInterfaceBlock& b = host.block;
    // A running phase does not look at running: the other 50 writes, all 100 reads, the verify and
    // the error still follow before the loop ends.
    EXPECT_EQ(b.writeCount, 200);
    EXPECT_EQ(b.readCount, 200);
    EXPECT_EQ(b.verifyCount, 2);
    EXPECT_EQ(b.errorCount, 2);
    EXPECT_EQ(b.cycleCount, 2);
    EXPECT_EQ(b.state, STATE_SLEEPING);
    // Only step pauses after the stop: no error poll, no end-of-cycle pause.
    ASSERT_EQ(host.pauses.size(), 401u);
    for (std::size_t i = 201; i < host.pauses.size(); ++i) {
        ASSERT_EQ(host.pauses[i], 10u) << i;
    }
}

TEST_F(TestCycle, EndOfCyclePauseFollowsTheLoadLevelWithinItsRange) {
    const struct {
        std::int32_t loadLevel;
        std::uint32_t pauseMs;
    } cases[] = {
        {100, 0},   {0, 2000}, {50, 1000},      {99, 20},
        {-5, 2000}, {101, 0},  {INT_MIN, 2000}, {INT_MAX, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.loadLevel);
        // The pause is 20 ms for each percent below 100: level 99 gives 20 and level 50 gives
        // 1000. Levels outside 0 to 100 count as the nearer end, and that limit has to come before
        // the subtraction, because 100 - INT_MIN would overflow.
        EXPECT_EQ(CyclePauseMs(c.loadLevel), c.pauseMs);

        // The newest ScriptedHost receives the pauses, and its destructor leaves none registered.
        // The fixture's own host can therefore not be run after this loop, since PlatformPause
        // aborts without a current host.
        ScriptedHost run;
        run.block.running = 1;
        run.block.loadLevel = c.loadLevel;
        run.onPause = [](ScriptedHost& h) {
            AcknowledgeAll(h);
            if (h.block.state == STATE_SLEEPING) {
                h.block.running = 0;
            }
        };
        RunTestCycles(&run.block, TEXTS, nullptr);
        ASSERT_EQ(run.pauses.size(), 201u);
        EXPECT_EQ(run.pauses.back(), c.pauseMs);
    }
}

TEST_F(TestCycle, LoadLevelIsReadAtThePauseNotAtTheStart) {
    host.onPause = [&](ScriptedHost& h) {
        AcknowledgeAll(h);
        if (h.block.readCount == 50) {
            // The level changes from 100 to 75 in the middle of the read phase. The pause at the
            // end is (100 - 75) * 20 = 500 ms, where a level read at the start would give 0.
            h.block.loadLevel = 75;
        }
        if (h.block.state == STATE_SLEEPING) {
            h.block.running = 0;
        }
    };
    RunTestCycles(&host.block, TEXTS, nullptr);
    EXPECT_EQ(host.pauses.back(), 500u);
}

TEST_F(TestCycle, CounterTextShowsTheLow32BitsAndIsCutToTheField) {
    const struct {
        std::int64_t before;
        const char* format;
        std::int64_t after;
        const char* shown;
    } cases[] = {
        {99998, "%d writes step 1", 99999, "99999 writes step 1"},
        {99999, "%d writes step 1", 100000, "100000 writes step "},
        {0xFFFFFFFFll, "%d writes step 1", 0x100000000ll, "0 writes step 1"},
        {0x7FFFFFFFll, "%d writes step 1", 0x80000000ll, "-2147483648 writes "},
        {0, "%d%%\\ x", 1, "1   x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Each case changes its own copy, so TEXTS stays as it is for the other tests.
        CycleTextSet texts = TEXTS;
        texts.firstWriteFormat = c.format;
        ScriptedHost run;
        run.block.running = 1;
        int pausesSeen = 0;
        std::string shown;
        run.onPause = [&](ScriptedHost& h) {
            ++pausesSeen;
            // The first pause comes before the first step: seed the counter there. The second
            // comes after that step has shown the counter.
            if (pausesSeen == 1) {
                h.block.writeCount = c.before;
            } else if (pausesSeen == 2) {
                // The field keeps 19 characters: "99999 writes step 1" just fits, and 100000 loses
                // the final '1'. The 64-bit counter goes on past 32 bits while the text shows the
                // low half as signed, so 0x80000000 reads as -2147483648. Percent signs and
                // backslashes from the format end up as spaces.
                shown = FieldText(h.block.user1Value, 20);
                EXPECT_EQ(h.block.writeCount, c.after);
                EXPECT_TRUE(PaddedWithZeros(h.block.user1Value, 20));
                h.block.running = 0;
            }
        };
        RunTestCycles(&run.block, texts, nullptr);
        EXPECT_EQ(shown, c.shown);
    }
}

// The hook takes no arguments, so its block and its findings pass through these globals, and the
// test sets hookedBlock before the run.
int hookCalls = 0;
std::int32_t errorsAtHook = 0;
PluginInterfaceBlock* hookedBlock = nullptr;
void CountingHook() {
    ++hookCalls;
    errorsAtHook = hookedBlock->errorCount;
}

TEST_F(TestCycle, HookRunsOnceACycleRightAfterTheCyclesError) {
    hookCalls = 0;
    hookedBlock = &host.block;
    host.onPause = [&](ScriptedHost& h) {
        AcknowledgeAll(h);
        if (h.block.cycleCount == 3 && h.block.state == STATE_SLEEPING) {
            h.block.running = 0;
        }
    };
    RunTestCycles(&host.block, TEXTS, CountingHook);
    EXPECT_EQ(hookCalls, 3);
    // The third call already sees three errors; a hook called before the cycle's error was
    // published would have seen two.
    EXPECT_EQ(errorsAtHook, 3);
}

TEST(ReportError, PublishesWithoutWaitingWhenStopped) {
    ScriptedHost host;
    host.block.running = 0;
    host.block.errorPending = 1;
    host.block.errorCount = 41;
    // Old text fills the whole field, so the padding check below fails if anything behind the new
    // text is left over.
    std::memset(host.block.errorText, 'x', sizeof host.block.errorText);
    ReportError(&host.block, "late 100% error");
    // The slot is occupied, but with running at 0 there is no wait: the count goes from 41 to 42
    // and the pending text is replaced.
    EXPECT_TRUE(host.pauses.empty());
    EXPECT_EQ(host.block.errorCount, 42);
    EXPECT_EQ(host.block.errorRaised, 1);
    EXPECT_EQ(host.block.errorPending, 1);
    EXPECT_EQ(FieldText(host.block.errorText, 100), "late 100  error");
    EXPECT_TRUE(PaddedWithZeros(host.block.errorText, 100));
}

TEST(ReportError, WaitsInHalfSecondsForTheHostToTakeThePreviousError) {
    ScriptedHost host;
    host.block.running = 1;
    host.block.errorPending = 1;
    host.onPause = [](ScriptedHost& h) {
        // The slot is freed during the fourth pause, so the wait is four polls of 500 ms, two
        // seconds of simulated time.
        if (h.pauses.size() == 4) {
            h.block.errorPending = 0;
        }
    };
    ReportError(&host.block, "next");
    EXPECT_EQ(host.pauses, std::vector<std::uint32_t>(4, 500u));
    EXPECT_EQ(host.block.errorCount, 1);
    // The host cleared the mark of the old error, so this 1 belongs to the new one.
    EXPECT_EQ(host.block.errorPending, 1);
}

} // namespace

// What the public call does beyond the cycle's own switch: a null state text is left alone, and
// an active mark of 0 or more is written, one below 0 is not.
TEST_F(TestCycle, PublishCaptionsWaitsForTheSlotAndWritesOnlyWhatItIsGiven) {
    // An occupied caption slot forces exactly one poll, because the callback frees it at the first
    // pause.
    host.block.labelsChanged = 1;
    CopyBlockText(host.block.stateText, "Kept", TEXT_WIDTH);
    host.block.user1Active = 7;
    host.onPause = [](ScriptedHost& h) { h.block.labelsChanged = 0; };
    // The null state text and the -1 for the first user field mean "leave as it is", so "Kept" and
    // 7 must survive, while the 1 for the second field is written.
    const CaptionSet set = {"Name", nullptr, "W:", "R:", "V:", "U1:", "U2:", -1, 1};
    ASSERT_TRUE(PublishCaptions(&host.block, &set));

    const PluginInterfaceBlock& b = host.block;
    EXPECT_EQ(host.pauses, (std::vector<std::uint32_t>{CAPTION_SLOT_POLL_MS}));
    EXPECT_EQ(b.labelsChanged, 1);
    EXPECT_EQ(FieldText(b.testName, 20), "Name");
    EXPECT_EQ(FieldText(b.stateText, 20), "Kept");
    EXPECT_EQ(FieldText(b.user2Label, 20), "U2:");
    EXPECT_EQ(b.user1Active, 7);
    EXPECT_EQ(b.user2Active, 1);
}
