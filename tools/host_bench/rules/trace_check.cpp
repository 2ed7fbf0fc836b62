// trace_check.cpp: the rules that a trace of the plugin's stores and waits judges exactly.
#include "rules/trace_check.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "rules/announced.h"
#include "rules/block_fields.h"
#include "rules/conformance.h"
#include "test_cycle.h"

const char RULE_AFTER_STOP[] = "after the stop the plugin only finishes the phases under way: no "
                               "new phase, no pause, no wait for the error or the caption slot";

namespace {

// A wait's unit: the system takes waits in 100 ns, a sleep in milliseconds.
constexpr std::int64_t UNITS_PER_MS = 10000;
// The most that a pause's waits add up to: a plugin may ask a wait on an object that is already
// signalled for any time-out, and it returns at once, so that the time-outs of a few such waits
// can add up past what 64 bits hold. Any pause is far shorter: one that comes to this is judged as
// at least this long.
constexpr std::int64_t PAUSE_UNITS_MAX = INT64_MAX / UNITS_PER_MS * UNITS_PER_MS;

unsigned StateBit(std::int32_t state) {
    return state >= 0 && state < 32 ? 1u << state : 0;
}

std::string Ms(std::int64_t units) {
    char text[32];
    if (units % UNITS_PER_MS == 0) {
        std::snprintf(text, sizeof text, "%lld ms", static_cast<long long>(units / UNITS_PER_MS));
    } else {
        std::snprintf(text, sizeof text, "%.4f ms", static_cast<double>(units) / UNITS_PER_MS);
    }
    return text;
}

std::string At(const TraceEvent& event) {
    return "at " + std::to_string(event.ms) + " ms";
}

std::string ThreadName(std::uint32_t thread) {
    return "thread " + std::to_string(thread);
}

const char* HeldFlagName(unsigned polled) {
    return polled & BY_ERROR ? "errorPending" : "labelsChanged";
}

// The field that best shows what a flag announced, for a line of the trace.
const char* ShownBy(int flag) {
    static const char* const SHOWN[BLOCK_FLAG_COUNT] = {"testName", "errorText", "stateText",
                                                        "user1Value", "user2Value"};
    return SHOWN[flag];
}

} // namespace

std::string TraceEventText(const TraceEvent& event) {
    std::string text = std::to_string(event.ms) + " ms  " +
                       (event.thread == 0 ? std::string("host") : ThreadName(event.thread)) + "  ";
    const PluginInterfaceBlock& block = event.block;
    switch (event.kind) {
    case TraceKind::FlagStore: {
        std::string rose;
        for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
            if (event.flags & (1u << f)) {
                const BlockField& field = FieldNamed(ShownBy(f));
                rose += (rose.empty() ? "" : ", ") + std::string(BLOCK_FLAGS[f].name) +
                        " rose: " + field.name + " " + FieldValue(block, field);
            }
        }
        text += rose.empty() ? "stored into the flags, none rose" : rose;
        break;
    }
    case TraceKind::FlagRead: {
        const int f = event.flags & BY_ERROR ? 1 : 0;
        text += "read " + std::string(BLOCK_FLAGS[f].name) + ": " +
                std::to_string(block.*BLOCK_FLAGS[f].member);
        break;
    }
    case TraceKind::RunningStore:
        text += "stored " + std::to_string(block.running) + " into running";
        break;
    case TraceKind::Wait: {
        static const char* const CALLS[] = {"slept", "waited on an object", "waited on objects",
                                            "signalled and waited"};
        text += CALLS[static_cast<int>(event.call)];
        if (event.timed) {
            text += ' ';
            text += Ms(event.waitUnits);
        } else {
            text += " without a time-out";
        }
        text += " (state " + std::to_string(block.state) + ")";
        break;
    }
    case TraceKind::ThreadStart:
        text += "began";
        break;
    case TraceKind::ThreadEnd:
        text += "ended";
        break;
    case TraceKind::StateStore:
        text += "stored " + std::to_string(block.state) + " into state";
        break;
    case TraceKind::HostRunning:
        text += "running = " + std::to_string(block.running);
        break;
    case TraceKind::HostLoadLevel:
        text += "loadLevel = " + std::to_string(block.loadLevel);
        break;
    case TraceKind::HostClose:
        text += "asked the window to close";
        break;
    }
    return text;
}

TraceCheck::TraceCheck(RuleBook& rules, bool gui, std::int32_t loadLevel)
    : rules_(rules), gui_(gui), hostLevel_(loadLevel) {
    for (const char* rule :
         {RULE_DATA_BEFORE_FLAG, RULE_PAUSE, RULE_AFTER_STOP, RULE_HOST_FIELDS}) {
        rules_.Name(rule);
    }
}

TraceCheck::Thread& TraceCheck::ThreadOf(std::uint32_t number) {
    if (number > threads_.size()) {
        const std::size_t known = threads_.size();
        threads_.resize(number);
        // A thread first seen after the stop is as bound by it as those it found: it was not in a
        // phase then, and it may be one whose place the tracer did not know.
        for (std::size_t i = known; stopped_ && i < threads_.size(); ++i) {
            SeeStop(threads_[i], i);
        }
    }
    return threads_[number - 1];
}

void TraceCheck::Event(const TraceEvent& event) {
    ++seq_;
    recent_.push_back(event);
    if (recent_.size() > CONTEXT_EVENTS) {
        recent_.pop_front();
    }
    switch (event.kind) {
    case TraceKind::HostRunning:
        if (event.block.running == 0) {
            CloseBegunPauses(event);
            Stop(event, 0);
        }
        return;
    case TraceKind::HostLoadLevel:
        CloseBegunPauses(event);
        hostLevel_ = event.block.loadLevel;
        for (Thread& thread : threads_) {
            thread.levelChanged = thread.levelChanged || thread.afterRead;
        }
        return;
    case TraceKind::HostClose:
        closeAsked_ = true;
        return;
    case TraceKind::ThreadStart:
    case TraceKind::ThreadEnd:
        return;
    default:
        break;
    }
    if (event.thread == 0) {
        return;
    }
    Thread& thread = ThreadOf(event.thread);
    Enter(thread, event);
    switch (event.kind) {
    case TraceKind::FlagStore:
        ++stores_;
        thread.cycles = true;
        if (!published_) {
            // The initial state ends with labelsChanged: from then on every flag's data is
            // judged against what it was at that store, the error fields written unannounced by
            // the start among them.
            if (event.flags & BY_LABELS) {
                published_ = true;
                for (FlagStore& store : last_) {
                    store = {true, event.thread, event.ms, seq_, event.block};
                }
            }
            return;
        }
        for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
            if (event.flags & (1u << f)) {
                last_[f] = {true, event.thread, event.ms, seq_, event.block};
            }
        }
        // A flag it raises is one it no longer waits on.
        thread.polledUnsure &= ~event.flags;
        if ((event.flags & (BY_USER1 | BY_USER2)) && event.block.state != STATE_WRITING &&
            event.block.state != STATE_READING) {
            thread.valueStored = thread.valueStored || thread.afterRead;
        }
        return;
    case TraceKind::FlagRead: {
        const unsigned flag = event.flags & (BY_ERROR | BY_LABELS);
        const int f = flag & BY_ERROR ? 1 : 0;
        if (event.block.*BLOCK_FLAGS[f].member != 0) {
            thread.polled |= flag;
        } else {
            thread.polled &= ~flag;
            if (event.readUnsure) {
                thread.polledUnsure |= flag;
            } else {
                thread.polledUnsure &= ~flag;
            }
        }
        return;
    }
    case TraceKind::RunningStore:
        CheckRunningStore(thread, event);
        return;
    case TraceKind::Wait:
        ++waits_;
        CheckOrder(thread, event);
        CheckAfterStop(thread, event);
        if (thread.afterRead && event.block.state != STATE_WRITING &&
            event.block.state != STATE_READING && thread.polled == 0 && thread.polledUnsure == 0) {
            // The waits after the read phase, but for its looks at a held slot: its pause.
            if (!event.timed || event.waitUnits < 0) {
                thread.pauseUntimed = true;
            } else {
                thread.pauseUnits = event.waitUnits > PAUSE_UNITS_MAX - thread.pauseUnits
                                        ? PAUSE_UNITS_MAX
                                        : thread.pauseUnits + event.waitUnits;
                if (thread.pauseWaits < 4) {
                    thread.pauseWaitsText += (thread.pauseWaits > 0 ? ", " : "") +
                                             Ms(event.waitUnits) + " in state " +
                                             std::to_string(event.block.state);
                } else if (thread.pauseWaits == 4) {
                    thread.pauseWaitsText += ", …";
                }
            }
            ++thread.pauseWaits;
        }
        thread.polled = 0;
        thread.polledUnsure = 0;
        return;
    default:
        return;
    }
}

// The thread's state at this event: the end of its read phase, the start of its next write phase,
// and the phases it may still finish after a stop.
void TraceCheck::Enter(Thread& thread, const TraceEvent& event) {
    const std::int32_t state = event.block.state;
    if (state == STATE_READING && thread.cycles) {
        thread.afterRead = true;
        thread.pauseUnits = 0;
        thread.pauseWaits = 0;
        thread.pauseUntimed = false;
        thread.valueStored = false;
        thread.level = hostLevel_;
        thread.levelChanged = false;
        thread.cutByStop = stopped_;
        thread.pauseWaitsText.clear();
    } else if (state == STATE_WRITING && thread.afterRead) {
        JudgePause(thread, event.thread, event);
        thread.afterRead = false;
    }
    if (thread.settleAtNext) {
        // Where the stop found it is not known: it may have looked at running just before, and
        // be beginning the phase it shows now.
        thread.settleAtNext = false;
        thread.phasesLeft |= PhasesFrom(state);
    }
    if (thread.stopSeen && state != STATE_STOPPED && state != STATE_CLOSED &&
        !(thread.phasesLeft & StateBit(state))) {
        // Once it has left the phases under way at the stop, it may not come back to them. A
        // final state is another thread's, written as the plugin ends or its window closes.
        thread.phasesLeft = 0;
    }
    thread.state = state;
}

// A host's write finds the block in a write phase already where a thread's pause had not yet
// ended by an event of its own (the plugin wrote the state code, and its flag is to come): that
// pause ended before the write, and is judged as it was.
void TraceCheck::CloseBegunPauses(const TraceEvent& event) {
    if (event.block.state != STATE_WRITING) {
        return;
    }
    for (std::size_t i = 0; i < threads_.size(); ++i) {
        Thread& thread = threads_[i];
        if (thread.afterRead) {
            JudgePause(thread, static_cast<std::uint32_t>(i + 1), event);
            thread.afterRead = false;
        }
    }
}

// `number`: the thread's, which the event (a host's write, say) need not be of.
void TraceCheck::JudgePause(const Thread& thread, std::uint32_t number, const TraceEvent& event) {
    if (thread.cutByStop || thread.levelChanged || thread.pauseUntimed) {
        // Cut short by the stop, a level the host changed meanwhile, a wait without a time-out.
        ++pausesLeft_;
        return;
    }
    ++pausesJudged_;
    // A level the host never writes (outside 0..100) is judged as the nearer end of the range:
    // where a scenario writes one, what comes of it is advice.
    const std::int32_t level = std::clamp(thread.level, 0, PAUSE_BASE);
    const std::int64_t asked = static_cast<std::int64_t>(CyclePauseMs(level)) * UNITS_PER_MS;
    if (std::llabs(thread.pauseUnits - asked) < UNITS_PER_MS) {
        return;
    }
    Fail(RULE_PAUSE, event,
         "the waits between the end of its read phase and its next write phase (" +
             ThreadName(number) + ") asked for " +
             (thread.pauseUnits == PAUSE_UNITS_MAX ? "at least " : "") + Ms(thread.pauseUnits) +
             " in all" + (thread.pauseWaits > 0 ? " (" + thread.pauseWaitsText + ")" : "") +
             ", at loadLevel " + std::to_string(thread.level) +
             (level != thread.level ? ", a level the host never writes, which as the nearer end "
                                      "of 0..100 asks for "
                                    : ", which asks for ") +
             Ms(asked));
}

// At each wait, the data of each flag this thread raised last is what it was when the flag rose:
// data it wrote after its flag and left across the wait is what a host reading at the flag never
// sees announced.
void TraceCheck::CheckOrder(const Thread&, const TraceEvent& event) {
    if (!published_) {
        return;
    }
    ++orderChecks_;
    for (std::size_t i = 0; i < ANNOUNCED_COUNT; ++i) {
        int latest = -1;
        for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
            if ((ANNOUNCED[i].flags & (1u << f)) &&
                (latest < 0 || last_[f].seq > last_[latest].seq)) {
                latest = f;
            }
        }
        const FlagStore& store = last_[latest];
        // Another thread's flag: that thread may be between its data and its flag.
        if (store.thread != event.thread) {
            continue;
        }
        // A flag it waits on, still up: the host has not taken it, and what changes under it is
        // the rule of that flag's.
        if ((latest == 0 || latest == 1) && event.block.*BLOCK_FLAGS[latest].member != 0) {
            continue;
        }
        const BlockField& field = Announced(i);
        if (!FieldChanged(store.block, event.block, field)) {
            continue;
        }
        // errorRaised back at 0 is no late write of the error's data but a fault of its own, which
        // the rule of errorPending's rises names.
        if (latest == 1 && std::string(field.name) == "errorRaised" &&
            store.block.errorRaised == 1 && event.block.errorRaised == 0) {
            continue;
        }
        Fail(RULE_DATA_BEFORE_FLAG, event,
             std::string(field.name) + " changed after " + BLOCK_FLAGS[latest].name +
                 " rose, and was left so across a wait: " + BLOCK_FLAGS[latest].name + " rose at " +
                 std::to_string(store.ms) + " ms with " + field.name + " " +
                 FieldValue(store.block, field) + ", and at the wait of " +
                 ThreadName(event.thread) + " at " + std::to_string(event.ms) + " ms it held " +
                 FieldValue(event.block, field));
    }
}

// The stop, by the host or by a GUI plugin's window as it closes (`closer`, its thread): every
// other thread is to notice it at its next look at running.
void TraceCheck::Stop(const TraceEvent& event, std::uint32_t closer) {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    stopUnsure_ = event.unsure;
    for (std::size_t i = 0; i < threads_.size(); ++i) {
        if (i + 1 != closer) {
            SeeStop(threads_[i], i);
        }
    }
}

// The stop as the thread of index `i` is to notice it.
void TraceCheck::SeeStop(Thread& thread, std::size_t i) {
    thread.stopSeen = true;
    thread.cutByStop = thread.cutByStop || thread.afterRead;
    // A stop in a write phase lets it finish that phase and the read phase after it, where it
    // does not look at running; one in a read phase, that phase.
    thread.phasesLeft = PhasesFrom(thread.state);
    thread.pauseBegun = thread.afterRead && thread.pauseWaits > 0;
    thread.firstWaitFree = i < 64 && (stopUnsure_ & (std::uint64_t{1} << i)) != 0;
    thread.settleAtNext = thread.firstWaitFree;
}

unsigned TraceCheck::PhasesFrom(std::int32_t state) {
    return state == STATE_WRITING   ? StateBit(STATE_WRITING) | StateBit(STATE_READING)
           : state == STATE_READING ? StateBit(STATE_READING)
                                    : 0;
}

// After the stop, a thread may finish the phases it was in; it begins no new one, takes no pause
// it had not begun, and does not wait for a slot the host holds.
void TraceCheck::CheckAfterStop(Thread& thread, const TraceEvent& event) {
    if (!thread.stopSeen || thread.closer) {
        return;
    }
    const std::int32_t state = event.block.state;
    if (state == STATE_STOPPED || state == STATE_CLOSED || (event.timed && event.waitUnits == 0)) {
        return;
    }
    std::string what;
    if (thread.polled != 0) {
        what = std::string("waited for the slot of ") + HeldFlagName(thread.polled) +
               ", which the host held,";
    } else if (!thread.cycles) {
        return;
    } else if (state == STATE_WRITING || state == STATE_READING) {
        if (thread.phasesLeft & StateBit(state)) {
            return;
        }
        what = std::string("began a new ") + (state == STATE_WRITING ? "write" : "read") +
               " phase (state " + std::to_string(state) + ")";
    } else if (thread.afterRead && !thread.valueStored && !thread.pauseBegun) {
        what = "paused in state " + std::to_string(state);
    } else {
        return;
    }
    if (thread.firstWaitFree) {
        thread.firstWaitFree = false;
        return;
    }
    Fail(RULE_AFTER_STOP, event,
         ThreadName(event.thread) + " " + what + " after the host had written running 0: " +
             (event.timed ? Ms(event.waitUnits) : std::string("a wait without a time-out")) +
             " at " + std::to_string(event.ms) + " ms");
}

void TraceCheck::CheckRunningStore(Thread& thread, const TraceEvent& event) {
    const std::int32_t value = event.block.running;
    std::string fault;
    if (!gui_) {
        fault = "a console plugin never writes running";
    } else if (value != 0) {
        fault = "a GUI plugin writes only 0 into running, as its window closes";
    } else if (!closeAsked_) {
        fault = "before its window was asked to close";
    } else {
        // The window writes running 0 as it closes: the plugin's other threads stop with it.
        thread.closer = true;
        Stop(event, event.thread);
        return;
    }
    Fail(RULE_HOST_FIELDS, event,
         ThreadName(event.thread) + " stored " + std::to_string(value) + " into running " +
             At(event) + ": " + fault);
}

void TraceCheck::Fail(const char* rule, const TraceEvent& event, const std::string& what) {
    if (rules_.failed(rule)) {
        return;
    }
    rules_.Fail(rule, static_cast<std::int64_t>(event.ms), what);
    if (!rules_.failed(rule)) {
        return; // advice, where the host asks for what its contract leaves open
    }
    Context context{rule, {}};
    for (const TraceEvent& before : recent_) {
        context.lines.push_back(TraceEventText(before));
    }
    contexts_.push_back(std::move(context));
}

void TraceCheck::Finish(bool whole, const std::string& why) {
    const std::string cut = whole ? "" : " (" + why + ")";
    // Nothing to judge is no fault and no pass: the rule is left unchecked, unless there was
    // something it could not judge.
    if (orderChecks_ == 0 && !published_) {
        rules_.NotReached(RULE_DATA_BEFORE_FLAG, "the trace saw no initial state" + cut);
    } else if (orderChecks_ > 0) {
        rules_.Pass(RULE_DATA_BEFORE_FLAG);
    }
    if (pausesJudged_ > 0) {
        rules_.Pass(RULE_PAUSE);
    } else if (pausesLeft_ > 0) {
        rules_.NotReached(RULE_PAUSE, "each pause the trace saw was cut short by the stop, or the "
                                      "host changed the level in it, or one of its waits had no "
                                      "time-out" +
                                          cut);
    }
    rules_.Pass(RULE_HOST_FIELDS);
    // What follows the stop is judged on what the trace saw of it; without a stop (the plugin
    // ended, or its window closed) there is nothing to judge.
    if (stopped_) {
        rules_.Pass(RULE_AFTER_STOP);
    }
}
