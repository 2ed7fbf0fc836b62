// trace_check_test.cpp: the rules judged on a trace of the plugin's stores and waits, fed traces of
// made-up plugins: sound ones of several shapes, and one fault each.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rules/announced.h"
#include "rules/conformance.h"
#include "rules/trace_check.h"
#include "test_cycle.h"

namespace {

// A made-up plugin's trace, written as the plugin acts: its stores, its looks at a flag, its
// waits, and the host's writes, each an event with the block as it then is. The host takes every
// flag the moment it rises, as the bench does under the trace, unless it holds it.
class Trace {
  public:
    // The body runs after block_{} has zeroed the block, so the fill wins: apart from the four
    // fields set here, each one holds nonzero bytes until a test writes it. Publish gives the rest
    // of what the rules compare a known value.
    explicit Trace(std::int32_t level = 100) {
        std::memset(&block_, 0xA5, sizeof block_);
        block_.running = 1;
        block_.loadLevel = level;
        block_.labelsChanged = 0;
        block_.errorPending = 0;
    }

    // A write through this reference leaves no event. It shows first in the block copy of the next
    // event, which is how the tests write data late, or set a state without its flag.
    PluginInterfaceBlock& block() { return block_; }
    // Not const, so that a test can amend an event after it was recorded, as the one on overtaken
    // reads does with readUnsure.
    std::vector<TraceEvent>& events() { return events_; }
    // The trace's own clock. Only Wait moves it on, so stores, reads and host writes between two
    // waits carry the same time.
    std::uint64_t ms = 0;
    // The flags the host holds (BY_ERROR, BY_LABELS): left up when they rise.
    unsigned held = 0;

    // The whole width is zeroed first, so nothing of a longer earlier text stays behind the new
    // one, and the last byte stays zero: at the default width a text is cut at 19 characters.
    // `width` must be the field's own size, hence the 100 passed for errorText.
    void Text(char* field, const char* text, std::size_t width = 20) {
        std::memset(field, 0, width);
        std::strncpy(field, text, width - 1);
    }
    // `flags` is a set of bits, bit f standing for entry f of BLOCK_FLAGS, so one call can raise
    // several flags in a single event, as Publish does with both value flags.
    void Store(unsigned flags, std::uint32_t thread = 1) {
        for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
            if (flags & (1u << f)) {
                block_.*BLOCK_FLAGS[f].member = 1;
            }
        }
        // The event must be made between raising and lowering: its block copy then shows the flags
        // up, along with the data they announce.
        TraceEvent event = Event(TraceKind::FlagStore, thread);
        event.flags = static_cast<std::uint8_t>(flags);
        events_.push_back(event);
        // The host's taking has no event of its own; the next event simply shows the flag at 0. A
        // held flag stays at 1 until Take, and a later Read finds it so.
        for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
            if ((flags & (1u << f)) && !(held & (1u << f))) {
                block_.*BLOCK_FLAGS[f].member = 0;
            }
        }
    }
    // The event names only the flag looked at. What the look found is the flag's value in the
    // event's block copy, so a test sets or clears the flag before it calls this.
    void Read(unsigned flag, std::uint32_t thread = 1) {
        TraceEvent event = Event(TraceKind::FlagRead, thread);
        event.flags = static_cast<std::uint8_t>(flag);
        events_.push_back(event);
    }
    // The event bears the time and the block at the start of the wait; the clock moves on
    // afterwards. The length is kept in units of 100 ns, so 10 ms is recorded as 100000.
    void Wait(std::int64_t waitMs, std::uint32_t thread = 1) {
        TraceEvent event = Event(TraceKind::Wait, thread);
        event.timed = true;
        event.waitUnits = waitMs * 10000;
        events_.push_back(event);
        ms += static_cast<std::uint64_t>(waitMs);
    }
    // A wait on an object, its time-out in the system's 100 ns; the object signalled, it
    // returns at once.
    void WaitOnObject(std::int64_t units) {
        // The clock is left alone, since the wait returns at once. That also lets a test pass
        // time-outs near INT64_MAX without disturbing the times of later events.
        TraceEvent event = Event(TraceKind::Wait, 1);
        event.call = WaitCall::Object;
        event.timed = true;
        event.waitUnits = units;
        events_.push_back(event);
    }
    // The value goes into the block before the event is made, so the event's copy carries it.
    // Unlike HostStop, the store is put down to a plugin thread, here one of the test's choice.
    void StoreRunning(std::int32_t value, std::uint32_t thread = 1) {
        block_.running = value;
        events_.push_back(Event(TraceKind::RunningStore, thread));
    }
    // The host writes running 0; `unsure`: the threads it could not place.
    void HostStop(std::uint64_t unsure = 0) {
        // Events of the host carry thread 0, which keeps them apart from the plugin's threads,
        // numbered from 1. With `unsure` at 0 the stop has placed every thread, and none gets the
        // benefit of the doubt.
        block_.running = 0;
        TraceEvent event = Event(TraceKind::HostRunning, 0);
        event.unsure = unsure;
        events_.push_back(event);
    }
    // The block changes first, so the event already shows the new level. Whatever was judged under
    // the old level has to be remembered from earlier events.
    void HostLevel(std::int32_t level) {
        block_.loadLevel = level;
        events_.push_back(Event(TraceKind::HostLoadLevel, 0));
    }
    // Changes no field of the block: the request to close is known from the event alone.
    void HostClose() { events_.push_back(Event(TraceKind::HostClose, 0)); }
    // Ends the hold as well as lowering the flag, so the next Store of it is taken at once again.
    // It records no event, so the plugin learns of it at its next Read.
    void Take(unsigned flag) {
        held &= ~flag;
        // Only BY_ERROR and BY_LABELS, the two flags a test holds, can be passed: anything without
        // the BY_ERROR bit lowers entry 0.
        block_.*BLOCK_FLAGS[flag & BY_ERROR ? 1 : 0].member = 0;
    }

    // The sample's shapes, one statement after the other.
    void Publish() {
        // Each group of fields is written before the flag that announces it, the order
        // RULE_DATA_BEFORE_FLAG asks for. The texts and the zero errorCount set here are the old
        // values that the late-write tests expect to find quoted in a fault.
        block_.state = STATE_STARTING;
        block_.errorCount = 0;
        block_.errorRaised = 0;
        Text(block_.user1Value, "Value 1");
        Text(block_.user2Value, "Value 2");
        Store(BY_USER1 | BY_USER2);
        Text(block_.testName, "Test plugin");
        Text(block_.stateText, "Starting");
        Text(block_.errorText, "", 100);
        Text(block_.writeLabel, "Write:");
        Store(BY_LABELS);
    }
    // Takes steps * stepMs on the trace's clock, 30 ms for three steps of 10. `valueFlag` picks
    // both the text and the flag, and any flag but BY_USER1 writes user2Value, so pass BY_USER1 or
    // BY_USER2.
    void Phase(std::int32_t state, int steps, unsigned valueFlag, std::int64_t stepMs = 10) {
        // State and text both come before BY_STATE; the first wait follows the store, so the phase
        // is announced before any time passes in it.
        block_.state = state;
        Text(block_.stateText, state == STATE_WRITING ? "Plug-in write" : "Plug-in read");
        Store(BY_STATE);
        for (int i = 1; i <= steps; ++i) {
            Wait(stepMs);
            char text[20];
            std::snprintf(text, sizeof text, "%d steps", i);
            Text(valueFlag == BY_USER1 ? block_.user1Value : block_.user2Value, text);
            Store(valueFlag);
        }
    }
    // Nothing inside the loop lowers errorPending, so a test that has the host hold an earlier
    // error must call Take first, or the loop never ends. With the slot free there is one Read and
    // no wait.
    void Error() {
        block_.state = STATE_VERIFYING;
        Read(BY_ERROR);
        while (block_.errorPending != 0) {
            Wait(500);
            Read(BY_ERROR);
        }
        // Count, mark and text are complete before the flag rises. If the host holds BY_ERROR, the
        // Store leaves errorPending at 1, and the next error finds its slot taken.
        ++block_.errorCount;
        block_.errorRaised = 1;
        Text(block_.errorText, "An error", 100);
        Store(BY_ERROR);
    }
    // Records a Wait even for 0 ms, so a level that asks for no pause still yields a wait event in
    // STATE_SLEEPING. The cycle count goes up before the flag, as data of the same store.
    void Pause(std::int64_t pauseMs) {
        block_.state = STATE_SLEEPING;
        Text(block_.stateText, "Plug-in sleep");
        ++block_.cycleCount;
        Store(BY_STATE);
        Wait(pauseMs);
    }
    // With the default three steps the two phases take 60 ms, to which the pause is added; Error
    // adds time only when its slot is taken.
    void Cycle(std::int64_t pauseMs, int steps = 3) {
        Phase(STATE_WRITING, steps, BY_USER1);
        Phase(STATE_READING, steps, BY_USER2);
        Error();
        Pause(pauseMs);
    }

  private:
    // The block is copied into the event as it stands, so later writes to block_ can't reach back
    // into events already recorded.
    TraceEvent Event(TraceKind kind, std::uint32_t thread) {
        TraceEvent event;
        event.ms = ms;
        event.kind = kind;
        event.thread = thread;
        event.block = block_;
        return event;
    }
    PluginInterfaceBlock block_{};
    std::vector<TraceEvent> events_;
};

// Keeps what outlives the checker: the rule book it wrote into, and a copy of its contexts.
// References from Result point into it, so it must live as long as they are used.
struct Judged {
    RuleBook rules;
    std::vector<TraceCheck::Context> contexts;
    const RuleResult& Result(const char* rule) const {
        for (const RuleResult& result : rules.results()) {
            if (result.name == rule) {
                return result;
            }
        }
        // A rule with no entry in the book yields this default result rather than an error. It is
        // static so that the reference handed out stays valid.
        static RuleResult none;
        return none;
    }
};

// `level` must be the level the Trace was built with, as the events don't announce a starting
// level; the callers with a Trace at 50 pass 50 here too.
Judged Judge(Trace& trace, bool gui = false, std::int32_t level = 100) {
    Judged judged;
    TraceCheck check(judged.rules, gui, level);
    for (const TraceEvent& event : trace.events()) {
        // Events go in the order they were recorded, and Finish comes once after the last. Only
        // then are the contexts copied and the results read.
        check.Event(event);
    }
    check.Finish(true);
    judged.contexts = check.contexts();
    return judged;
}

// Fails `rule` with every one of `words` in its fault, and no other rule of the trace's.
void ExpectFault(const Judged& judged, const char* rule, const std::vector<std::string>& words) {
    // Words are looked for one by one as parts of the fault, in no set order, and EXPECT lets the
    // rest be reported after a miss.
    const RuleResult& result = judged.Result(rule);
    EXPECT_TRUE(result.failed) << rule;
    for (const std::string& word : words) {
        EXPECT_NE(result.fault.find(word), std::string::npos)
            << "fault: " << result.fault << "\nwant: " << word;
    }
    // A fault planted for one rule must not spill over into another. The names are compared by
    // content, since equal texts need not share an address.
    for (const char* other :
         {RULE_DATA_BEFORE_FLAG, RULE_PAUSE, RULE_AFTER_STOP, RULE_HOST_FIELDS}) {
        if (std::strcmp(other, rule) != 0) {
            EXPECT_FALSE(judged.Result(other).failed)
                << other << ": " << judged.Result(other).fault;
        }
    }
}

// Asks only that no rule failed, which also holds for a rule that was never judged. Tests that
// mean "judged and passed" look at `checked` as well.
void ExpectSound(const Judged& judged) {
    for (const char* rule :
         {RULE_DATA_BEFORE_FLAG, RULE_PAUSE, RULE_AFTER_STOP, RULE_HOST_FIELDS}) {
        EXPECT_FALSE(judged.Result(rule).failed) << rule << ": " << judged.Result(rule).fault;
    }
}

TEST(TraceCheck, SoundPluginsOfSeveralShapesPassEveryRule) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table can capture nothing and act only
        // on the Trace they are given.
        void (*run)(Trace&);
        std::int32_t level;
    } cases[] = {
        {"the sample's cycle at level 100, then the stop in a write phase",
         [](Trace& t) {
             // The stop falls inside the write phase. The plugin finishes that phase, the read
             // phase and the error, then shows STATE_SLEEPING without waiting in it, for a pause
             // begun after the stop would be a fault.
             t.Publish();
             t.Cycle(0);
             t.Cycle(0);
             t.Phase(STATE_WRITING, 1, BY_USER1);
             t.HostStop();
             t.Wait(10);
             t.Phase(STATE_READING, 3, BY_USER2);
             t.Error();
             t.block().state = STATE_SLEEPING;
             t.Store(BY_STATE);
             t.block().state = STATE_STOPPED;
         },
         100},
        {"pauses at level 50 taken in slices of 100 ms",
         [](Trace& t) {
             // Ten slices of 100 ms make the 1000 ms that level 50 asks for, so the slices have to
             // be added up. The write phase after the loop closes the second pause.
             t.Publish();
             for (int cycle = 0; cycle < 2; ++cycle) {
                 t.Phase(STATE_WRITING, 2, BY_USER1);
                 t.Phase(STATE_READING, 2, BY_USER2);
                 t.Error();
                 t.block().state = STATE_SLEEPING;
                 t.Store(BY_STATE);
                 for (int slice = 0; slice < 10; ++slice) {
                     t.Wait(100);
                 }
             }
             t.Phase(STATE_WRITING, 1, BY_USER1);
         },
         50},
        {"both value flags raised after both values",
         [](Trace& t) {
             // user2Value is already new when BY_USER1 rises, one store ahead of its own flag.
             // That is sound: data may be early, only not late.
             t.Publish();
             for (int step = 1; step <= 3; ++step) {
                 t.Wait(10);
                 t.Text(t.block().user1Value, "one");
                 t.Text(t.block().user2Value, step == 2 ? "two" : "three");
                 t.Store(BY_USER1);
                 t.Store(BY_USER2);
             }
         },
         100},
        {"an error held by the host: its looks at the slot are no part of the pause",
         [](Trace& t) {
             // The second Cycle leaves its error up, since the host holds it. In the next one the
             // two waits of 500 ms at the slot come to 1000 ms, as long as the pause itself;
             // counted in, they would make 2000 ms where level 50 asks for 1000. Take must come
             // before Error, whose loop would not end otherwise.
             t.Publish();
             t.Cycle(1000);
             t.held = BY_ERROR;
             t.Cycle(1000);
             t.Phase(STATE_WRITING, 2, BY_USER1);
             t.Phase(STATE_READING, 2, BY_USER2);
             t.block().state = STATE_VERIFYING;
             t.Read(BY_ERROR);
             t.Wait(500);
             t.Read(BY_ERROR);
             t.Wait(500);
             t.Take(BY_ERROR);
             t.Read(BY_ERROR);
             t.Error();
             t.Pause(1000);
             t.Phase(STATE_WRITING, 1, BY_USER1);
         },
         50},
        {"another thread stopped between its data and its flag as this one waits",
         [](Trace& t) {
             // The second wait of thread 1 already shows thread 2's new text, while its flag rises
             // only afterwards. The change must not be taken for data written late after the
             // earlier BY_USER2.
             t.Publish();
             t.Wait(10, 1);
             t.Text(t.block().user2Value, "from thread 2");
             t.Store(BY_USER2, 2);
             t.Text(t.block().user2Value, "thread 2 again");
             t.Wait(10, 1);
             t.Store(BY_USER2, 2);
             t.Wait(10, 2);
         },
         100},
        {"a thread beside the cycle that never raises a flag sleeps in its phases, after the stop "
         "too",
         [](Trace& t) {
             // Level 100 asks for no pause, so any of these 100 ms waits would fail the pause rule
             // or the stop rule if it were counted as the cycle's. Thread 2 raises no flag, and
             // its waits are left out.
             t.Publish();
             t.Phase(STATE_WRITING, 2, BY_USER1);
             t.Phase(STATE_READING, 2, BY_USER2);
             t.Wait(100, 2);
             t.Error();
             t.Pause(0);
             t.Wait(100, 2);
             t.Phase(STATE_WRITING, 1, BY_USER1);
             t.Wait(100, 2);
             t.HostStop();
             t.Phase(STATE_READING, 1, BY_USER2);
             t.Wait(100, 2);
             t.Error();
             t.block().state = STATE_SLEEPING;
             t.Store(BY_STATE);
             t.Wait(100, 2);
             t.block().state = STATE_STOPPED;
         },
         100},
        {"a heartbeat after the stop, its window asked to close, which writes running 0",
         [](Trace& t) {
             // The waits in STATE_SLEEPING after the stop each follow a fresh BY_USER1 store, and
             // must not be taken for a pause. The 0 stored into running comes from thread 2 and
             // after HostClose, as RULE_HOST_FIELDS wants it of a GUI plugin.
             t.Publish();
             t.Cycle(0);
             t.Phase(STATE_WRITING, 2, BY_USER1);
             t.HostStop();
             t.Phase(STATE_READING, 2, BY_USER2);
             t.Error();
             t.block().state = STATE_SLEEPING;
             t.Store(BY_STATE);
             for (int beat = 0; beat < 3; ++beat) {
                 t.Text(t.block().user1Value, "alive");
                 t.Store(BY_USER1);
                 t.Wait(100);
             }
             t.HostClose();
             t.StoreRunning(0, 2);
             t.block().state = STATE_CLOSED;
             t.Wait(100, 2);
         },
         100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trace trace(c.level);
        c.run(trace);
        // All cases are judged as GUI plugins, which the heartbeat case needs for its store into
        // running. The check of `checked` below keeps a case from passing just because nothing was
        // compared.
        const Judged judged = Judge(trace, true, c.level);
        ExpectSound(judged);
        EXPECT_TRUE(judged.Result(RULE_DATA_BEFORE_FLAG).checked);
    }
}

TEST(TraceCheck, DataWrittenAfterItsFlagIsNamedWithTheFieldBothValuesAndTheFlag) {
    struct Case {
        const char* what;
        void (*late)(Trace&);
        std::vector<std::string> words;
    } cases[] = {
        {"errorCount one statement after errorPending",
         [](Trace& t) {
             // Follows Error's order except for the count, which goes from 0 to 1 after the Store.
             // The fault has to quote both: what the flag announced and what was found later.
             t.block().state = STATE_VERIFYING;
             t.Read(BY_ERROR);
             t.block().errorRaised = 1;
             t.Text(t.block().errorText, "An error", 100);
             t.Store(BY_ERROR);
             ++t.block().errorCount;
         },
         {"errorCount changed after errorPending rose", "with errorCount 0", "it held 1"}},
        {"user1Value one statement after its flag",
         [](Trace& t) {
             // "Value 1" is the text from Publish, still in place when the flag rises; the new
             // text comes one statement too late.
             t.Store(BY_USER1);
             t.Text(t.block().user1Value, "late");
         },
         {"user1Value changed after user1ValueChanged rose", "\"Value 1\"", "\"late\""}},
        {"stateText one statement after stateChanged",
         [](Trace& t) {
             // The new state is in time and only its text is late, so the fault must name
             // stateText and not state.
             t.block().state = STATE_WRITING;
             t.Store(BY_STATE);
             t.Text(t.block().stateText, "Plug-in write");
         },
         {"stateText changed after stateChanged rose", "\"Starting\"", "\"Plug-in write\""}},
        {"a caption rewritten after labelsChanged, its data unannounced",
         [](Trace& t) { t.Text(t.block().testName, "Renamed"); },
         {"testName changed after labelsChanged rose", "\"Test plugin\"", "\"Renamed\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trace trace;
        trace.Publish();
        c.late(trace);
        // The late write has no event of its own, so this wait is the first to show it, and the
        // checker finds the change here.
        trace.Wait(10);
        const Judged judged = Judge(trace);
        ExpectFault(judged, RULE_DATA_BEFORE_FLAG, c.words);
        // ASSERT rather than EXPECT, for the next line indexes the list. The last line of the
        // context must be the wait at which the change came to light.
        ASSERT_EQ(judged.contexts.size(), 1u);
        EXPECT_NE(judged.contexts[0].lines.back().find("slept 10 ms"), std::string::npos);
    }
}

TEST(TraceCheck, EachPauseIsTheWaitsItAskedFor) {
    struct Case {
        const char* what;
        std::int32_t level;
        void (*pause)(Trace&, std::int32_t level);
        bool faulty;
        std::vector<std::string> words;
    } cases[] = {
        {"level 0: 2000 ms", 0, [](Trace& t, std::int32_t) { t.Pause(2000); }, false, {}},
        {"level 100: none", 100, [](Trace& t, std::int32_t) { t.Pause(0); }, false, {}},
        {"30 ms too long",
         50,
         [](Trace& t, std::int32_t) { t.Pause(1030); },
         true,
         {"asked for 1030 ms in all", "at loadLevel 50, which asks for 1000 ms"}},
        {"a rest that grows with the level",
         100,
         [](Trace& t, std::int32_t) { t.Pause(2000); },
         true,
         {"at loadLevel 100, which asks for 0 ms"}},
        {"its 2000 ms taken in state 5, state 6 shown only for an instant",
         100,
         [](Trace& t, std::int32_t) {
             // States 5 and 6 are added together: 2000 ms in STATE_VERIFYING and 0 ms in
             // STATE_SLEEPING make 2000 ms, against the 0 ms of level 100. A rest can't be hidden
             // by taking it one state early.
             t.block().state = STATE_VERIFYING;
             t.Wait(2000);
             t.Pause(0);
         },
         true,
         {"asked for 2000 ms in all (2000 ms in state 5, 0 ms in state 6)"}},
        {"waits on a signalled object whose time-outs add up past 64 bits",
         100,
         [](Trace& t, std::int32_t) {
             // Each time-out is just below INT64_MAX units of 100 ns, and the sum of two would
             // overflow. The fault must give the largest total that fits, INT64_MAX / 10000 =
             // 922337203685477 ms, as a lower bound.
             t.Pause(0);
             t.WaitOnObject(INT64_MAX - 5);
             t.WaitOnObject(INT64_MAX - 5);
         },
         true,
         {"asked for at least 922337203685477 ms in all", "which asks for 0 ms"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trace trace(c.level);
        trace.Publish();
        trace.Phase(STATE_WRITING, 2, BY_USER1);
        trace.Phase(STATE_READING, 2, BY_USER2);
        trace.Error();
        c.pause(trace, c.level);
        // The next write phase ends the pause, and so lets it be judged within the trace.
        trace.Phase(STATE_WRITING, 1, BY_USER1);
        const Judged judged = Judge(trace, false, c.level);
        if (c.faulty) {
            ExpectFault(judged, RULE_PAUSE, c.words);
        } else {
            ExpectSound(judged);
            EXPECT_TRUE(judged.Result(RULE_PAUSE).checked);
            EXPECT_FALSE(judged.Result(RULE_PAUSE).notReached);
        }
    }
}

// The host writes the next level as it sees the write phase's state code, before the plugin's flag
// for that state: the pause before it ended there, and is judged, at its own level.
TEST(TraceCheck, APauseEndsWhereTheHostSeesTheNextWritePhase) {
    // Level 50 asks for 1000 ms, so the first length passes and the second is 500 ms too long.
    for (const std::int64_t pauseMs : {1000, 1500}) {
        SCOPED_TRACE(pauseMs);
        Trace trace(50);
        trace.Publish();
        trace.Phase(STATE_WRITING, 2, BY_USER1);
        trace.Phase(STATE_READING, 2, BY_USER2);
        trace.Error();
        trace.Pause(pauseMs);
        // The state code is set without a flag, so the host's event below is the first to show it.
        // Judged at the new level 0, which asks for 2000 ms, even the pause of 1000 ms would fail;
        // the old level has to be used.
        trace.block().state = STATE_WRITING;
        trace.HostLevel(0);
        trace.Text(trace.block().stateText, "Plug-in write");
        trace.Store(BY_STATE);
        trace.Wait(10);
        const Judged judged = Judge(trace, false, 50);
        EXPECT_TRUE(judged.Result(RULE_PAUSE).checked);
        EXPECT_FALSE(judged.Result(RULE_PAUSE).notReached);
        EXPECT_EQ(judged.Result(RULE_PAUSE).failed, pauseMs != 1000)
            << judged.Result(RULE_PAUSE).fault;
        if (pauseMs != 1000) {
            // The pause is the plugin's thread's, though the host's write ended it.
            ExpectFault(judged, RULE_PAUSE, {"(thread 1) asked for 1500 ms in all"});
        }
    }
}

// The host clears errorPending between the plugin's read of it and the trace's report of that read:
// the report finds it clear, and says it may have been read still set. The plugin's wait after it
// is then no part of its pause, whatever it read; a read found clear that the host's clear did not
// just come before is what it says.
TEST(TraceCheck, AWaitAfterAReadTheHostsClearOvertookIsNoPause) {
    // The same trace runs twice and differs only in the mark on one read, so the difference in
    // verdict can come from nothing else.
    for (const bool unsure : {true, false}) {
        SCOPED_TRACE(unsure);
        Trace trace(100);
        trace.Publish();
        trace.Cycle(0);
        trace.Phase(STATE_WRITING, 2, BY_USER1);
        trace.Phase(STATE_READING, 2, BY_USER2);
        // The last cycle's error, which the host holds still.
        trace.block().errorPending = 1;
        trace.block().state = STATE_VERIFYING;
        trace.Read(BY_ERROR);
        // A wait after a look that found the flag still up: it is for the slot, and counts toward
        // no pause in either run.
        trace.Wait(500);
        // Its next read, reported after the host's clear.
        trace.Take(BY_ERROR);
        trace.Read(BY_ERROR);
        trace.events().back().readUnsure = unsure;
        // This wait decides the case. After an unsure read it may still be for the slot and is
        // left out; after a sure one it is 500 ms of rest in state 5, where level 100 asks for
        // none.
        trace.Wait(500);
        trace.Read(BY_ERROR);
        // The error is written out by hand because its reads and waits are already in the trace;
        // Error would add a further Read.
        ++trace.block().errorCount;
        trace.Text(trace.block().errorText, "An error", 100);
        trace.Store(BY_ERROR);
        trace.Pause(0);
        trace.Phase(STATE_WRITING, 1, BY_USER1);
        const Judged judged = Judge(trace);
        EXPECT_TRUE(judged.Result(RULE_PAUSE).checked);
        EXPECT_EQ(judged.Result(RULE_PAUSE).failed, !unsure) << judged.Result(RULE_PAUSE).fault;
        if (!unsure) {
            EXPECT_NE(judged.Result(RULE_PAUSE)
                          .fault.find("asked for 500 ms in all (500 ms in "
                                      "state 5, 0 ms in state 6)"),
                      std::string::npos)
                << judged.Result(RULE_PAUSE).fault;
        }
    }
}

TEST(TraceCheck, PausesTheHostChangedOrCutShortAreNotJudged) {
    struct Case {
        const char* what;
        void (*run)(Trace&);
    } cases[] = {
        {"the level changed in the pause",
         [](Trace& t) {
             // 300 ms are taken at level 50 and then the level becomes 100. The total fits neither
             // 1000 ms nor 0 ms, and a verdict by either level would blame the plugin for the
             // host's change.
             t.block().state = STATE_SLEEPING;
             t.Wait(300);
             t.HostLevel(100);
             t.Phase(STATE_WRITING, 1, BY_USER1);
         }},
        {"the stop in the pause, the rest of it taken",
         [](Trace& t) {
             t.block().state = STATE_SLEEPING;
             // 300 and 700 ms make up the full 1000 ms of level 50, but the stop cuts in between.
             // Finishing a pause already begun is no fault under the stop rule either.
             t.Wait(300);
             t.HostStop();
             t.Wait(700);
             t.block().state = STATE_STOPPED;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trace trace(50);
        trace.Publish();
        trace.Phase(STATE_WRITING, 2, BY_USER1);
        trace.Phase(STATE_READING, 2, BY_USER2);
        trace.Error();
        c.run(trace);
        const Judged judged = Judge(trace, false, 50);
        ExpectSound(judged);
        // Neither passed nor failed: not reached, or nothing to check it on.
        const RuleResult& pause = judged.Result(RULE_PAUSE);
        EXPECT_TRUE(pause.notReached || !pause.checked) << pause.fault;
    }
}

TEST(TraceCheck, AfterTheStopOnlyThePhasesUnderWayAreFinished) {
    struct Case {
        const char* what;
        void (*run)(Trace&);
        bool faulty;
        std::vector<std::string> words;
    } cases[] = {
        {"a whole cycle though running was 0 at the end of its initial state",
         [](Trace& t) {
             // Only Publish has run, so no write phase is under way that the plugin could still
             // finish; beginning one is the fault.
             t.HostStop();
             t.Cycle(0);
         },
         true,
         {"thread 1 began a new write phase (state 3) after the host had written running 0"}},
        {"a pause after the stop",
         [](Trace& t) {
             // Read phase and error after the stop belong to the cycle under way. The fault lies
             // in the pause alone, which begins when running is already 0.
             t.Phase(STATE_WRITING, 2, BY_USER1);
             t.HostStop();
             t.Phase(STATE_READING, 2, BY_USER2);
             t.Error();
             t.Pause(1000);
         },
         true,
         {"paused in state 6", "1000 ms"}},
        {"the stop in the pause, the pause sliced and finished",
         [](Trace& t) {
             t.Phase(STATE_WRITING, 2, BY_USER1);
             t.Phase(STATE_READING, 2, BY_USER2);
             t.Error();
             // The pause began before the stop, so its remaining slices may be taken. The 300 ms
             // in all would be wrong at level 100, yet the pause rule must stay silent too, as the
             // stop fell inside the pause.
             t.Pause(100);
             t.HostStop();
             t.Wait(100);
             t.Wait(100);
         },
         false,
         {}},
        {"a caption slot it keeps waiting for after the stop, without a look at running",
         [](Trace& t) {
             // The first look and wait come before the stop and are free. The second pair comes
             // after it, with no thread marked unsure, and is a fault at once.
             t.Cycle(0);
             t.held = BY_LABELS;
             t.block().labelsChanged = 1;
             t.Read(BY_LABELS);
             t.Wait(1000);
             t.HostStop();
             t.Read(BY_LABELS);
             t.Wait(1000);
         },
         true,
         {"waited for the slot of labelsChanged, which the host held"}},
        {"the error slot: one look at it free where the stop came between two events",
         [](Trace& t) {
             // HostStop(1) leaves thread 1 unplaced, so its first look and wait may have been
             // decided on before the stop. The second look is surely later, and the wait after it
             // is the fault.
             t.Cycle(0);
             t.held = BY_ERROR;
             t.block().errorPending = 1;
             t.HostStop(1);
             t.Read(BY_ERROR);
             t.Wait(500);
             t.Read(BY_ERROR);
             t.Wait(500);
         },
         true,
         {"waited for the slot of errorPending"}},
        {"the stop found it between events, as it began a new cycle: that cycle's phases are "
         "its to finish",
         [](Trace& t) {
             // As thread 1 could not be placed, it may have begun this write phase before it could
             // see the stop. It is allowed the cycle's phases, but it takes no wait in
             // STATE_SLEEPING.
             t.Cycle(0);
             t.HostStop(1);
             t.Phase(STATE_WRITING, 2, BY_USER1);
             t.Phase(STATE_READING, 2, BY_USER2);
             t.Error();
             t.block().state = STATE_SLEEPING;
             t.Store(BY_STATE);
         },
         false,
         {}},
        {"running 0 written by the window as it closes stops the worker as the host's would",
         [](Trace& t) {
             // The 0 comes from thread 2, yet it is thread 1 that must heed it: its error is still
             // finished, its pause of 500 ms is the fault. After HostClose the store itself breaks
             // no rule of a GUI plugin.
             t.Phase(STATE_WRITING, 1, BY_USER1);
             t.Phase(STATE_READING, 1, BY_USER2);
             t.HostClose();
             t.StoreRunning(0, 2);
             t.Error();
             t.Pause(500);
         },
         true,
         {"thread 1 paused in state 6"}},
        {"a thread first seen after the stop begins a write phase",
         [](Trace& t) {
             // Thread 2 has no events before the stop, and the stop is not unsure of it, so its
             // write phase counts as begun afterwards. The next case differs only in HostStop(2),
             // which turns the same acts sound.
             t.HostStop();
             t.block().state = STATE_WRITING;
             t.Store(BY_STATE, 2);
             t.Wait(10, 2);
         },
         true,
         {"thread 2 began a new write phase (state 3) after the host had written running 0"}},
        {"a thread first seen after the stop, which the stop could not place, begins the phase it "
         "may have decided on before it",
         [](Trace& t) {
             t.HostStop(2);
             t.block().state = STATE_WRITING;
             t.Store(BY_STATE, 2);
             t.Wait(10, 2);
         },
         false,
         {}},
        {"the stop in the error slot's wait, the error then published without a wait",
         [](Trace& t) {
             // After the stop the plugin gives up waiting and publishes over an error the host
             // still holds. The count becomes 2 while errorPending is up from before, and the new
             // Store is what announces it.
             t.Cycle(0);
             t.held = BY_ERROR;
             t.block().errorPending = 1;
             t.Phase(STATE_WRITING, 1, BY_USER1);
             t.Phase(STATE_READING, 1, BY_USER2);
             t.block().state = STATE_VERIFYING;
             t.Read(BY_ERROR);
             t.Wait(500);
             t.HostStop();
             t.block().errorCount = 2;
             t.Store(BY_ERROR);
             t.block().state = STATE_SLEEPING;
             t.Store(BY_STATE);
         },
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trace trace;
        trace.Publish();
        c.run(trace);
        trace.block().state = STATE_STOPPED;
        // Judged as a GUI plugin for the sake of the case whose window writes running 0; for a
        // console plugin that store would fail another rule as well.
        const Judged judged = Judge(trace, true);
        if (c.faulty) {
            ExpectFault(judged, RULE_AFTER_STOP, c.words);
        } else {
            ExpectSound(judged);
            EXPECT_TRUE(judged.Result(RULE_AFTER_STOP).checked);
        }
    }
}

TEST(TraceCheck, StoresIntoRunningAreTheHostsAndAtItsCloseAGuiPlugins) {
    struct Case {
        const char* what;
        bool gui;
        bool closeAsked;
        std::int32_t value;
        const char* fault; // "" when it may
    } cases[] = {
        {"a console plugin writes 1 over the host's 1", false, false, 1, "a console plugin never"},
        {"a console plugin writes 0", false, true, 0, "a console plugin never writes running"},
        {"a GUI plugin writes 0 as its window closes", true, true, 0, ""},
        {"a GUI plugin writes 0 before it was asked", true, false, 0, "before its window was"},
        {"a GUI plugin writes 2", true, true, 2, "writes only 0 into running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Trace trace;
        trace.Publish();
        trace.Wait(10);
        if (c.closeAsked) {
            trace.HostClose();
        }
        // The first case stores 1 over a 1, so no comparison of blocks could show it: the store
        // event itself has to be judged.
        trace.StoreRunning(c.value);
        const Judged judged = Judge(trace, c.gui);
        if (*c.fault == '\0') {
            ExpectSound(judged);
        } else {
            // The fault must give the thread and the value stored as well as the reason, so that a
            // harmless-looking 1 can be told from a 0 or a 2.
            ExpectFault(judged, RULE_HOST_FIELDS,
                        {"thread 1 stored " + std::to_string(c.value) + " into running", c.fault});
        }
    }
}

} // namespace
