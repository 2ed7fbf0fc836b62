// quick_looks.cpp: looks at the flags as fast as the host can, for the moments where one is due:
// a flag just raised is taken and what it announces read in the same breath.
#include <atomic>
#include <cstring>

#include "host/bench_clock.h"
#include "runs/plugin_run.h"
#include "runs/plugin_run_parts.h"
#include "test_cycle.h"

namespace {

// Quick looks, as the loop's budget allows: a host that reads as fast as it can for the moments
// where a flag is due sees a flag raised before its data even when the data follows it in the
// plugin's very next statement. The moments come from the plugin's own pace: the end of a phase
// (the next state, the error after the verify step, the captions of a switch), the first
// milliseconds of a new state, a few value steps inside a phase, the time its next error is due.
enum QuickLookPriority { QUICK_NONE = 0, QUICK_VALUES = 1, QUICK_PHASE_END = 2, QUICK_START = 3 };
// How long before a phase's end, by the length of the same phase before, the quick looks begin,
// and how long past it they go on while the phase lasts.
constexpr std::uint64_t PHASE_END_LEAD_MS = 8;
constexpr std::uint64_t PHASE_END_TAIL_MS = 30;
// The first milliseconds of a state: its text and stateChanged follow the state code.
constexpr std::uint64_t STATE_START_MS = 5;
// The verify step, and the error that follows it.
constexpr std::uint64_t VERIFY_MS = 300;
// A window of value steps inside a write or read phase, this far into it.
constexpr double VALUES_AT = 0.4;
constexpr std::uint64_t VALUES_MS = 60;
// Around the time the next error is due, by the plugin's time between its last two.
constexpr std::uint64_t ERROR_LEAD_MS = 10;
constexpr std::uint64_t ERROR_TAIL_MS = 30;
// After a hold of the host's: the plugin's look at the flag it waited on, a second at the most.
constexpr std::uint64_t AFTER_HOLD_MS = CAPTION_SLOT_POLL_MS + 200;
// A field's bytes copied in one inline sequence of moves: a quick look has nanoseconds to spare
// between a flag and what it announces, more than a call to the library's copy costs.
inline void CopySpan(char* to, const char* from, std::size_t width) {
    switch (width) {
    case 1:
        std::memcpy(to, from, 1);
        break;
    case 4:
        std::memcpy(to, from, 4);
        break;
    case 20:
        std::memcpy(to, from, 20);
        break;
    case 100:
        std::memcpy(to, from, 100);
        break;
    default:
        std::memcpy(to, from, width);
    }
}

// The whole record in one pass of plain loads, the 64-bit counters each in one access after it.
inline void CopyBlockQuickly(const PluginInterfaceBlock* from, PluginInterfaceBlock* to) {
    const volatile std::uint32_t* source = reinterpret_cast<const volatile std::uint32_t*>(from);
    std::uint32_t* target = reinterpret_cast<std::uint32_t*>(to);
    for (std::size_t i = 0; i < sizeof(PluginInterfaceBlock) / 4; ++i) {
        target[i] = source[i];
    }
    auto* counters = const_cast<PluginInterfaceBlock*>(from);
    to->writeCount = std::atomic_ref<std::int64_t>(counters->writeCount).load();
    to->readCount = std::atomic_ref<std::int64_t>(counters->readCount).load();
    to->verifyCount = std::atomic_ref<std::int64_t>(counters->verifyCount).load();
}

// Two text fields of 20 bytes alike, compared in place.
inline bool SameText(const char* a, const char* b) {
    std::uint32_t x[5], y[5];
    std::memcpy(x, a, 20);
    std::memcpy(y, b, 20);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3]) | (x[4] ^ y[4])) == 0;
}

// How often a quick look that saw a flag rise looks at the flags again before it reads the rest.
constexpr int QUICK_FOLLOW_PASSES = 48;

} // namespace

int PluginRun::QuickLooksWanted(std::uint64_t benchMs) const {
    if (again_) {
        return again_->QuickLooksWanted(benchMs);
    }
    // Under the trace every store is seen as it happens: the quick looks have nothing to add, and
    // until the tracer's last events are taken in (it may have seen the process end, or left it,
    // with some of them still to come), they would read the block ahead of them.
    if (finished_ || endMarked_ || outcome_.stopped || closing_ || benchMs < startedAt_ ||
        TraceLive()) {
        return QUICK_NONE;
    }
    if (!pace_.published()) {
        return QUICK_START;
    }
    const std::uint64_t ms = benchMs - startedAt_;
    const std::int32_t state = pace_.state();
    const std::uint64_t in = ms - pace_.stateSinceMs();
    // Once the host takes a flag it held while the plugin waited, the plugin's next report or
    // caption set comes within its next look at the flag.
    if (holdEndedMs_ > 0 && ms - holdEndedMs_ <= AFTER_HOLD_MS) {
        return QUICK_PHASE_END;
    }
    if (in <= STATE_START_MS || state == STATE_VERIFYING) {
        return state == STATE_VERIFYING && in > VERIFY_MS ? QUICK_NONE : QUICK_PHASE_END;
    }
    if (pace_.errors() >= 2 && pace_.lastErrorIntervalMs() > 0) {
        const std::uint64_t due = pace_.lastErrorMs() + pace_.lastErrorIntervalMs();
        if (ms + ERROR_LEAD_MS >= due && ms <= due + ERROR_TAIL_MS) {
            return QUICK_PHASE_END;
        }
    }
    if (pace_.SpansEnded(state) == 0) {
        return QUICK_NONE;
    }
    const std::uint64_t length = pace_.LastSpanMs(state);
    if (in + PHASE_END_LEAD_MS >= length && in <= length + PHASE_END_TAIL_MS) {
        return QUICK_PHASE_END;
    }
    const std::uint64_t values =
        static_cast<std::uint64_t>(VALUES_AT * static_cast<double>(length));
    if ((state == STATE_WRITING || state == STATE_READING) && in >= values &&
        in <= values + VALUES_MS) {
        return QUICK_VALUES;
    }
    return QUICK_NONE;
}

bool PluginRun::QuickLook() {
    if (again_) {
        return again_->QuickLook();
    }
    if (finished_ || endMarked_) {
        return false;
    }
    // Only the flags, as often as it can: one that the plugin has just raised, and that the host
    // takes at once, is cleared and what it announces read in the same breath, before a plugin
    // that writes its data after the flag has had time to. The rest of the block is read after,
    // and data written after a flag is seen by the next plain look.
    TakenFlags taken;
    std::uint64_t ms = CLOCK_NOT_READ;
    bool raised = false;
    const char* shared = reinterpret_cast<const char*>(region_->block());
    char* announced = reinterpret_cast<char*>(&taken.announced);
    // Against what the host knows of the block: its last look, or the last one kept for later.
    const PluginInterfaceBlock& known = quickQueued_ > 0 ? quickLast_ : last_;
    // A plugin that raises one flag is likely to raise the next within a few hundred nanoseconds
    // (the flags of its start one after the other, an error after its verify step): once one has
    // risen, the flags are looked at again for a moment before the rest of the block is read.
    bool handled[FLAG_COUNT] = {};
    for (int pass = 0; pass == 0 || (raised && pass < QUICK_FOLLOW_PASSES); ++pass) {
        for (int f = 0; f < FLAG_COUNT; ++f) {
            const QuickFlag& quick = quickFlags_[f];
            if (handled[f]) {
                continue;
            }
            taken.seen[f] = std::atomic_ref<std::uint8_t>(*quick.byte).load();
            if (known.*quick.member == 1 || taken.seen[f] != 1) {
                continue;
            }
            raised = true;
            handled[f] = true;
            // As in TakeFlags: a flag the plugin waits on read before its clear, the others
            // after. One the host holds is read all the same: what changes under it shows.
            const bool take = TakeNow(quick.member, true, &ms);
            if (take && !quick.waitedOn) {
                std::atomic_ref<std::uint8_t>(*quick.byte).store(0);
            }
            for (std::size_t i = 0; i < quick.spanCount; ++i) {
                CopySpan(announced + quick.spans[i].offset, shared + quick.spans[i].offset,
                         quick.spans[i].width);
            }
            if (take && quick.waitedOn) {
                std::atomic_ref<std::uint8_t>(*quick.byte).store(0);
            }
            if (take) {
                taken.flags[taken.count++] = quick.member;
            }
            taken.read[taken.readCount++] = quick.member;
        }
    }
    // Reading what the value flags announce keeps those lines in this core's cache, shared: a
    // plugin that writes its data after its flag then waits a moment for the line, while the host
    // reads the flag; and a change of them shows at once.
    if (!raised) {
        bool changed = false;
        for (int f = 2; f < FLAG_COUNT && !changed; ++f) {
            const std::size_t at = quickFlags_[f].spans[0].offset;
            changed = !SameText(shared + at, reinterpret_cast<const char*>(&known) + at);
        }
        if (!changed) {
            return false;
        }
    }
    // The rest of the block at once, inline: the look is kept for later, so that the next flag is
    // watched for again without the time its checks take.
    QueuedLook& queued = quickQueue_[quickQueued_++];
    CopyBlockQuickly(region_->block(), &queued.look);
    taken.Into(&queued.look);
    for (int i = 0; i < taken.count; ++i) {
        queued.flags[i] = taken.flags[i];
    }
    queued.count = taken.count;
    quickLast_ = queued.look;
    for (int i = 0; i < taken.count; ++i) {
        quickLast_.*taken.flags[i] = 0;
    }
    if (quickQueued_ == QUICK_QUEUE) {
        QuickLooksDone();
    }
    return true;
}

void PluginRun::QuickLooksDone() {
    if (again_) {
        again_->QuickLooksDone();
        return;
    }
    if (quickQueued_ == 0) {
        return;
    }
    const std::uint64_t ms = BenchNowMs() - startedAt_;
    for (int i = 0; i < quickQueued_; ++i) {
        look_ = quickQueue_[i].look;
        Absorb(ms, true, quickQueue_[i].flags, quickQueue_[i].count);
    }
    quickQueued_ = 0;
}
