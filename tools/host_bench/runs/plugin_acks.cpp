// plugin_acks.cpp: how the host takes the plugin's flags: as the plan says for each cycle, at a
// look or the moment a flag is seen, with what each announced read as it was taken.
#include <algorithm>

#include "host/bench_clock.h"
#include "runs/plugin_run.h"
#include "runs/plugin_run_parts.h"

const AckPolicy& PolicyAt(const std::vector<AckStep>& steps, std::int32_t cycle) {
    static const AckPolicy ack{};
    const AckPolicy* policy = &ack;
    for (const AckStep& step : steps) {
        if (cycle >= step.fromCycle) {
            policy = &step.policy;
        }
    }
    return *policy;
}

std::uint64_t LongestDelay(const std::vector<AckStep>& steps) {
    std::uint64_t longest = 0;
    for (const AckStep& step : steps) {
        if (step.policy.mode == AckMode::Delay) {
            longest = std::max<std::uint64_t>(longest, step.policy.delayMs);
        }
    }
    return longest;
}

bool PluginRun::Acknowledger::Due(bool set, std::uint64_t now, const AckPolicy& policy) {
    if (!set) {
        seen_ = false;
        return false;
    }
    if (!seen_) {
        seen_ = true;
        seenAt_ = now;
    }
    switch (policy.mode) {
    case AckMode::Ack:
        break;
    case AckMode::Never:
        return false;
    case AckMode::Delay:
        if (now - seenAt_ < policy.delayMs) {
            return false;
        }
        break;
    }
    seen_ = false;
    return true;
}

std::uint64_t PluginRun::Acknowledger::DueAt(const AckPolicy& policy) const {
    switch (policy.mode) {
    case AckMode::Ack:
        return seenAt_;
    case AckMode::Never:
        return 0;
    case AckMode::Delay:
        return seenAt_ + policy.delayMs;
    }
    return 0;
}

// Each flag that the host takes now is cleared, and what it announces read at once: the quicker
// that read comes after the flag, the likelier it is to come before data that the plugin writes
// after its flag. `ms` is read from the clock only when a policy needs the time.
void PluginRun::TakeFlags(TakenFlags* taken, std::uint64_t* ms) {
    for (int f = 0; f < FLAG_COUNT; ++f) {
        const FlagMember flag = ALL_FLAGS[f];
        taken->seen[f] = block_->Flag(flag);
        if (TakeNow(flag, taken->seen[f] == 1, ms)) {
            // A flag the plugin waits on is read before it is cleared: once it sees the clear, a
            // sound plugin may write its next report at once. The others are cleared first.
            if (IsWaitedOn(flag)) {
                CopyAnnounced(flag, region_->block(), &taken->announced);
                block_->ClearFlag(flag);
            } else {
                block_->ClearFlag(flag);
                CopyAnnounced(flag, region_->block(), &taken->announced);
            }
            taken->flags[taken->count++] = flag;
            taken->read[taken->readCount++] = flag;
        }
    }
}

void PluginRun::TakenFlags::Into(PluginInterfaceBlock* look) const {
    for (int f = 0; f < FLAG_COUNT; ++f) {
        look->*ALL_FLAGS[f] = seen[f];
    }
    for (int i = 0; i < readCount; ++i) {
        CopyAnnounced(read[i], &announced, look);
    }
}

// Whether the host takes the flag now: errorPending and labelsChanged as the plan says for this
// cycle, the three flags the plugin never waits on as soon as they are seen.
bool PluginRun::TakeNow(FlagMember flag, bool set, std::uint64_t* ms) {
    if (flag != &PluginInterfaceBlock::errorPending &&
        flag != &PluginInterfaceBlock::labelsChanged) {
        return set;
    }
    // The cycle of the last look; before the initial state the block holds the host's pattern.
    const std::int32_t cycle = pace_.published() ? std::max(last_.cycleCount, 0) : 0;
    const bool errors = flag == &PluginInterfaceBlock::errorPending;
    if (errors ? holdsErrors_ : holdsLabels_) {
        return false;
    }
    const AckPolicy& policy = PolicyAt(errors ? plan_.errors : plan_.labels, cycle);
    // Only a late take needs the time: the clock costs more than a quick look may spend between a
    // flag and its data.
    if (set && policy.mode == AckMode::Delay && *ms == CLOCK_NOT_READ) {
        *ms = BenchNowMs() - startedAt_;
    }
    return (errors ? errors_ : labels_).Due(set, *ms == CLOCK_NOT_READ ? 0 : *ms, policy);
}
