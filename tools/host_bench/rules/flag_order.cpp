// flag_order.cpp: whether a plugin writes the data a flag announces before the flag.
#include "rules/flag_order.h"

namespace {

// Tallies, field by field, the changes that seem to trail the flag meant to follow them. Changed
// holds the first change seen without its flag, Rose decides which rise it lies nearer to, and
// Systematic judges the tallies. Calls must come in time order, since their times are subtracted.
constexpr int FEWEST_LATE = 3;
constexpr int SHARE_DIVISOR = 4;
constexpr int QUICK_SHARE_DIVISOR = 20;

} // namespace

void FlagOrder::Changed(int field, std::uint64_t ms, bool withFlag) {
    if (field < 0 || field >= MAX_FIELDS) {
        return;
    }
    ++tallies_[field].changes;
    Watch& watch = watches_[field];
    if (withFlag || watch.pendingMs >= 0) {
        return;
    }
    watch.pendingMs = static_cast<std::int64_t>(ms);
    // The -1 before a first rise keeps Rose from counting this change as late.
    watch.pendingAfterMs =
        watch.lastRiseMs >= 0 ? static_cast<std::int64_t>(ms) - watch.lastRiseMs : -1;
}

void FlagOrder::Rose(int field, std::uint64_t ms, bool quick) {
    if (field < 0 || field >= MAX_FIELDS) {
        return;
    }
    Watch& watch = watches_[field];
    if (watch.pendingMs >= 0 && watch.pendingAfterMs >= 0) {
        // With rises at 1000 and 1100, a change at 1010 is late (20 < 90), but one at 1040 is not
        // (80 against 60).
        const std::int64_t before = static_cast<std::int64_t>(ms) - watch.pendingMs;
        // Nearer the rise before it than the one after, by more than half: it belongs to the
        // flag before it.
        if (watch.pendingAfterMs * 2 < before) {
            Tally& tally = tallies_[field];
            ++tally.late;
            tally.afterMs += static_cast<double>(watch.pendingAfterMs);
            tally.beforeMs += static_cast<double>(before);
            if (tally.firstLateMs < 0) {
                tally.firstLateMs = watch.pendingMs;
            }
            // Must come before lastRiseQuick is overwritten below: here it still describes the
            // earlier rise.
            tally.quickLate += watch.lastRiseQuick;
        }
    }
    watch.pendingMs = -1;
    watch.pendingAfterMs = -1;
    watch.lastRiseMs = static_cast<std::int64_t>(ms);
    watch.lastRiseQuick = quick;
    tallies_[field].quickRises += quick;
}

bool FlagOrder::Systematic(int field) const {
    if (field < 0 || field >= MAX_FIELDS) {
        return false;
    }
    const Tally& tally = tallies_[field];
    // Three late among 12 changes are enough, among 13 not; for quick rises the limit is three in
    // 60.
    return (tally.late >= FEWEST_LATE && tally.late * SHARE_DIVISOR >= tally.changes) ||
           (tally.quickLate >= FEWEST_LATE &&
            tally.quickLate * QUICK_SHARE_DIVISOR >= tally.quickRises);
}
