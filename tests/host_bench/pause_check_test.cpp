// pause_check_test.cpp: whether each pause lasts what loadLevel asks for, fed the looks of made-up
// cycles: sound pauses, pauses that ignore or misread the level, and the pauses that are not
// judged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface_block.h"
#include "rules/pause_check.h"

namespace {

// One look of a made-up run: when, the state, the host's level, a waited flag up, the stop.
struct Look {
    std::uint64_t ms;
    std::int32_t state;
    std::int32_t level;
    bool flagUp;
    bool stop;
};

// A cycle of the samples' shape that ends at `ms`: a read phase, the verify step, then a pause
// from `ms` on of `pauseMs`, and the next write phase; looks every 10 ms.
std::vector<Look> Cycle(std::uint64_t ms, std::int32_t level, std::uint64_t pauseMs,
                        bool flagUpInPause = false, bool stop = false, bool pauseSeen = true) {
    std::vector<Look> looks = {{ms - 20, STATE_READING, level, false, false},
                               {ms - 10, STATE_VERIFYING, level, false, false}};
    if (pauseSeen) {
        // A pause of 0 ms is seen once, as a quick look at the phase's end sees it.
        for (std::uint64_t t = 0; t == 0 || t < pauseMs; t += 10) {
            looks.push_back({ms + t, STATE_SLEEPING, level, flagUpInPause && t > 0, stop});
        }
    }
    looks.push_back({ms + pauseMs + 1, STATE_WRITING, level, false, stop});
    return looks;
}

TEST(PauseCheck, EachPauseFollowsTheLevelOfItsOwnCycle) {
    struct Case {
        const char* what;
        std::vector<std::vector<Look>> cycles;
        bool faulty;
        int judged;
        const char* fault;
    } cases[] = {
        {"levels 0, 60 and 100, each pause as asked",
         {Cycle(1000, 0, 2000), Cycle(5000, 60, 800), Cycle(8000, 100, 0)},
         false,
         3,
         ""},
        {"a level read once at the start: no pause at level 0",
         {Cycle(1000, 100, 0), Cycle(3000, 0, 0)},
         true,
         2,
         "lasted 11 ms at loadLevel 0, which asks for 2000 ms"},
        {"a pause that grows with the level",
         {Cycle(1000, 100, 2000)},
         true,
         1,
         "lasted 2011 ms at loadLevel 100, which asks for 0 ms"},
        {"no look falls in a pause too short, at level 50",
         {Cycle(1000, 100, 0), Cycle(3000, 50, 0, false, false, false)},
         true,
         2,
         "at loadLevel 50, which asks for 1000 ms"},
        {"too long while the host held an error: its hold, not the pause",
         {Cycle(1000, 50, 2500, true)},
         false,
         0,
         ""},
        {"a pause the stop cuts short", {Cycle(1000, 0, 300, false, true)}, false, 0, ""},
        {"a level the host never writes", {Cycle(1000, 101, 5000)}, false, 0, ""},
        {"within the tolerance of a loaded machine",
         {Cycle(1000, 0, 2150), Cycle(5000, 0, 1960)},
         false,
         2,
         ""},
    };
    for (const Case& c : cases) {
        PauseCheck check;
        std::uint64_t lastMs = 0;
        for (const std::vector<Look>& cycle : c.cycles) {
            // The write phase between two cycles, looked at every 10 ms as well.
            for (std::uint64_t ms = lastMs + 10; lastMs > 0 && ms + 20 < cycle.front().ms;
                 ms += 10) {
                check.Observe(ms, STATE_WRITING, cycle.front().level, false, false);
            }
            for (const Look& look : cycle) {
                check.Observe(look.ms, look.state, look.level, look.flagUp, look.stop);
                lastMs = look.ms;
            }
        }
        EXPECT_EQ(!check.Settled().fault.empty(), c.faulty)
            << c.what << ": " << check.Settled().fault;
        EXPECT_EQ(check.judged(), c.judged) << c.what;
        EXPECT_NE(check.Settled().fault.find(c.fault), std::string::npos)
            << c.what << ": " << check.Settled().fault;
    }
}

// A machine that keeps the host from looking for a while keeps the plugin from waking on time too:
// a pause long by about as much as the host's longest wait between looks is the machine's timing.
// It never makes a pause shorter: one too short is a fault on any machine.
// A phase longer in one cycle than in another is the plugin's design, not the machine's.
TEST(PauseCheck, ToleranceGrowsWithTheHostsOwnWaitsBetweenLooks) {
    struct Case {
        const char* what;
        std::uint64_t secondWriteMs; // the second cycle's write phase
        std::uint64_t stallMs;       // one wait between two looks in it
        bool faulty;
        std::int32_t lastLevel = 100; // the level of the last cycle, whose pause took 1200 ms
    };
    const Case cases[] = {
        {"an idle machine: a pause 1200 ms long at level 100", 1000, 10, true},
        {"a phase of its own length, the host looking on time", 1700, 10, true},
        {"the host kept from looking for 700 ms", 1000, 700, false, 1200},
        {"the same stall beside a pause too short, at level 0", 1000, 700, true, 0},
    };
    for (const Case& c : cases) {
        PauseCheck check;
        std::uint64_t ms = 0;
        // Three cycles, at level 100 but for the last: write and read phases of 1000 ms, looks
        // every 10 ms; the last pause took 1200 ms.
        for (int cycle = 0; cycle < 3; ++cycle) {
            const std::int32_t level = cycle == 2 ? c.lastLevel : 100;
            const std::uint64_t write = cycle == 1 ? c.secondWriteMs : 1000;
            for (std::uint64_t t = 0; t < write;) {
                check.Observe(ms + t, STATE_WRITING, level, false, false);
                t += cycle == 1 && t == 100 ? c.stallMs : 10;
            }
            ms += write;
            for (std::uint64_t t = 0; t < 1000; t += 10) {
                check.Observe(ms + t, STATE_READING, level, false, false);
            }
            ms += 1000;
            check.Observe(ms, STATE_VERIFYING, level, false, false);
            const std::uint64_t pause = cycle == 2 ? 1200 : 0;
            for (std::uint64_t t = 1; t == 1 || t < pause; t += 10) {
                check.Observe(ms + t, STATE_SLEEPING, level, false, false);
            }
            ms += pause + 2;
        }
        check.Observe(ms, STATE_WRITING, c.lastLevel, false, false);
        EXPECT_EQ(!check.Settled().fault.empty(), c.faulty)
            << c.what << ": " << check.Settled().fault << ", slack " << check.slackMs();
    }
}

// A busy machine wakes every sleeper late: a plugin that rests in many short sleeps is late by as
// much at each. A pause beyond the tolerance that what the host's own sleeps of 1 ms show of it
// could explain is not judged (never passed: a plugin could make the machine busy itself); one
// beyond even that, or too short, is a fault however busy the machine.
TEST(PauseCheck, ABusyMachineLengthensAPauseByItsLatenessAtEachWake) {
    struct Case {
        const char* what;
        std::uint64_t lateUs;  // how late the host's sleeps of 1 ms woke, on average
        std::uint64_t pauseMs; // at level 0, which asks for 2000 ms
        bool faulty;
        bool unsure;
    };
    const Case cases[] = {
        {"an idle machine, within the tolerance", 50, 2400, false, false},
        {"an idle machine, twice as long", 50, 4000, true, false},
        {"a machine that wakes 22 ms late, a plugin of sleeps of 20 ms", 22000, 4207, false, true},
        {"a machine that wakes 22 ms late, a pause too short", 22000, 1000, true, false},
        {"a machine that wakes 1 ms late: sleeps of 1 ms could explain it", 1000, 4000, false,
         true},
        {"a machine that wakes 1 ms late: beyond what any sleeps explain", 1000, 5000, true, false},
    };
    for (const Case& c : cases) {
        PauseCheck check;
        // The host sleeps once a millisecond, each sleep c.lateUs late.
        const auto observe = [&](const Look& look) {
            check.Observe(look.ms, look.state, look.level, look.flagUp, look.stop,
                          {look.ms, look.ms * c.lateUs});
        };
        for (std::uint64_t ms = 10; ms < 980; ms += 10) {
            observe({ms, STATE_WRITING, 0, false, false});
        }
        for (const Look& look : Cycle(1000, 0, c.pauseMs)) {
            observe(look);
        }
        const PauseCheck::Finding finding = check.Settled();
        EXPECT_EQ(!finding.fault.empty(), c.faulty) << c.what << ": " << finding.fault;
        EXPECT_EQ(!finding.unsure.empty(), c.unsure) << c.what << ": " << finding.unsure;
        EXPECT_EQ(check.judged(), 1) << c.what;
        if (c.unsure) {
            const std::string late = "woke " + std::to_string(c.lateUs / 1000) + ".0 ms late";
            EXPECT_NE(finding.unsure.find(late), std::string::npos) << finding.unsure;
        }
    }
}

// How late the host woke between two tallies of its sleeps: the sleeps meanwhile, or all of them
// when it slept too seldom meanwhile to tell; and the start bound that lateness allows.
TEST(HostWakes, LatenessBetweenTwoTalliesAndTheStartBoundItAllows) {
    struct Case {
        const char* what;
        HostWakes before, now;
        std::uint64_t lateUs;
        bool meanwhile;
        std::uint64_t startWaitMs;
    };
    const Case cases[] = {
        {"an idle machine", {1000, 100000}, {3000, 340000}, 120, true, 5000},
        {"busy since the tally before", {1000, 100000}, {1100, 400000}, 3000, true, 20000},
        {"too few sleeps meanwhile: all of them", {1000, 100000}, {1005, 150000}, 149, false, 5000},
        {"no sleeps at all", {}, {}, 0, false, 5000},
    };
    for (const Case& c : cases) {
        const MeanLateness late = LatenessBetween(c.before, c.now);
        EXPECT_EQ(late.lateUs, c.lateUs) << c.what;
        EXPECT_EQ(late.meanwhile, c.meanwhile) << c.what;
        EXPECT_EQ(BoundWaitMs(START_BOUND_MS, late.lateUs), c.startWaitMs) << c.what;
    }
}

// A bound a busy machine stretches: how late the host woke is taken once, as the bound passes, and
// the wait, the words and whether it was stretched follow from it.
TEST(HostWakes, ABusyBoundSettlesAsTheBoundPasses) {
    struct Case {
        const char* what;
        std::uint64_t lateUs; // how late each of the host's sleeps woke until the bound passed
        bool passedAt6s, passedAt21s;
    };
    const Case cases[] = {
        {"an idle machine: the bound itself", 120, true, true},
        {"a busy one: 15 s more", 3000, false, true},
    };
    for (const Case& c : cases) {
        BusyBound bound;
        bound.Begin({1000, 0});
        EXPECT_FALSE(bound.Passed(4000, START_BOUND_MS, {5000, 4000 * c.lateUs})) << c.what;
        EXPECT_EQ(bound.WaitMs(START_BOUND_MS), START_BOUND_MS) << c.what;
        EXPECT_EQ(bound.Passed(6000, START_BOUND_MS, {7000, 6000 * c.lateUs}), c.passedAt6s)
            << c.what;
        // Settled: a quieter machine after the bound changes nothing.
        EXPECT_EQ(bound.Passed(21000, START_BOUND_MS, {900000, 6000 * c.lateUs}), c.passedAt21s)
            << c.what;
        EXPECT_EQ(bound.stretched(), !c.passedAt6s) << c.what;
        EXPECT_EQ(bound.WaitMs(START_BOUND_MS), c.passedAt6s ? START_BOUND_MS : 20000u) << c.what;
        EXPECT_EQ(bound.Text().find("allowed 15 s more") != std::string::npos, bound.stretched())
            << c.what << ": " << bound.Text();
    }
}

// A bound that passes on a busy machine: stretched for a plugin that waits on it, not for one
// whose own processes kept half a core or more busy all the while, however late the host woke;
// the plugin's processor time is asked for only then, and the words say which it was.
TEST(HostWakes, APluginThatKeepsTheProcessorBusyItselfGetsNoLongerWait) {
    struct Case {
        const char* what;
        std::uint64_t lateUs;   // how late each of the host's sleeps woke until the bound passed
        std::uint64_t pluginMs; // the plugin's processor time in the 6 s to the bound
        bool known;             // the system told it
        bool stretched, ownDoing;
    };
    const Case cases[] = {
        {"an idle machine: the bound itself, whatever the plugin used", 120, 20000, true, false,
         false},
        {"busy, the plugin waiting: 15 s more", 3000, 100, true, true, false},
        {"busy, the plugin on every core", 3000, 20000, true, false, true},
        {"busy, the plugin on half a core", 3000, 3000, true, false, true},
        {"busy, the plugin on less than half a core", 3000, 2900, true, true, false},
        {"busy, the plugin's time unknown: a busy machine", 3000, 20000, false, true, false},
    };
    for (const Case& c : cases) {
        BusyBound bound;
        int asked = 0;
        bound.Begin({1000, 0}, {1000000, c.known});
        const auto use = [&]() {
            ++asked;
            return CpuUse{1000000 + c.pluginMs * 1000, c.known};
        };
        EXPECT_FALSE(bound.Passed(4000, START_BOUND_MS, {5000, 4000 * c.lateUs}, use)) << c.what;
        EXPECT_EQ(asked, 0) << c.what << ": asked before the bound passed";
        EXPECT_EQ(bound.Passed(6000, START_BOUND_MS, {7000, 6000 * c.lateUs}, use), !c.stretched)
            << c.what;
        EXPECT_TRUE(bound.Passed(21000, START_BOUND_MS, {900000, 6000 * c.lateUs}, use)) << c.what;
        EXPECT_EQ(asked, c.lateUs >= BUSY_LATE_US && c.known ? 1 : 0) << c.what;
        EXPECT_EQ(bound.stretched(), c.stretched) << c.what;
        EXPECT_EQ(bound.ownDoing(), c.ownDoing) << c.what;
        EXPECT_EQ(bound.WaitMs(START_BOUND_MS), c.stretched ? 20000u : START_BOUND_MS) << c.what;
        const std::string text = bound.Text();
        EXPECT_EQ(text.find("allowed 15 s more") != std::string::npos, c.stretched)
            << c.what << ": " << text;
        EXPECT_EQ(text.find("late by its own doing") != std::string::npos, c.ownDoing)
            << c.what << ": " << text;
    }
    // Its figures: the plugin's time in the time to the bound, and how late the host woke.
    BusyBound bound;
    bound.Begin({1000, 0}, {1000000, true});
    bound.Passed(6000, START_BOUND_MS, {7000, 6000 * 3200}, [] { return CpuUse{21000000, true}; });
    EXPECT_EQ(bound.Text(), ", late by its own doing: its processes used 20.0 s of processor time "
                            "in those 6.0 s, half a core's worth or more, on a machine that woke "
                            "the host's own sleeps of 1 ms 3.2 ms late on average meanwhile: no "
                            "more time for a load of its own");
}

// A plugin that never shows state 6: whatever state it pauses in, the end of its cycle lies between
// its read phase and its next write phase, so the time between them is at least its pause. One that
// goes from its read phase to its next write phase at once has no pause, however few looks it got.
TEST(PauseCheck, APauseNeverShownIsTimedFromTheReadPhase) {
    struct Case {
        const char* what;
        std::uint64_t verifyMs; // the verify state's length, the pause spent in it or not
        bool faulty;
    };
    const Case cases[] = {
        {"the pause spent in the verify state", 2000, false},
        {"no pause at all", 10, true},
    };
    for (const Case& c : cases) {
        PauseCheck check;
        std::uint64_t ms = 0;
        // Cycles at level 0: write and read phases of 1000 ms, looks every 10 ms, no state 6.
        for (int cycle = 0; cycle < 3; ++cycle) {
            for (const auto& [state, length] : {std::pair{STATE_WRITING, std::uint64_t{1000}},
                                                std::pair{STATE_READING, std::uint64_t{1000}},
                                                std::pair{STATE_VERIFYING, c.verifyMs}}) {
                for (std::uint64_t t = 0; t < length; t += 10) {
                    check.Observe(ms + t, state, 0, false, false);
                }
                ms += length;
            }
        }
        check.Observe(ms, STATE_WRITING, 0, false, false);
        EXPECT_TRUE(check.pauseAsked()) << c.what;
        EXPECT_FALSE(check.pauseSeen()) << c.what;
        EXPECT_EQ(check.judged(), 3) << c.what;
        EXPECT_EQ(!check.Settled().fault.empty(), c.faulty)
            << c.what << ": " << check.Settled().fault;
    }
}

} // namespace
