// field_rates.cpp: how often each field of the block changes.
#include "record/field_rates.h"

#include <algorithm>

#include "rules/block_fields.h"

std::uint32_t FieldRates::Count(std::uint64_t ms, const PluginInterfaceBlock& look) {
    std::uint32_t shown = 0;
    const std::uint64_t second = ms / 1000;
    // The second bound keeps i inside rates_ and inside the 32 bits of the mask.
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT && i < FIELDS; ++i) {
        if (!FieldChanged(last_, look, BLOCK_FIELDS[i])) {
            continue;
        }
        Rate& rate = rates_[i];
        if (!rate.counted || rate.second != second) {
            // Read before count is reset, as it needs the earlier second's total. After 300
            // changes in second 3, all of second 4 is summarised from its first change; if second
            // 4 has only 10, second 5 starts out shown again. A second without changes in between
            // also clears it.
            rate.fastBefore =
                rate.counted && rate.second + 1 == second && rate.count > FAST_PER_SECOND;
            rate.counted = true;
            rate.second = second;
            rate.count = 0;
        }
        ++rate.count;
        ++rate.total;
        rate.most = std::max(rate.most, rate.count);
        // In a second that follows a slow one, changes 1 to 250 are still shown and the 251st is
        // the first held back.
        rate.summarising = rate.fastBefore || rate.count > FAST_PER_SECOND;
        if (rate.summarising) {
            if (rate.unshown == 0) {
                // Only the first unshown change sets the start; Due zeroes unshown, so the next
                // one opens a new span.
                rate.fromMs = ms;
            }
            ++rate.unshown;
            rate.toMs = ms;
            rate.everFast = true;
        } else {
            shown |= std::uint32_t{1} << i;
        }
    }
    last_ = look;
    return shown;
}

std::vector<FieldBurst> FieldRates::Due(std::uint64_t ms, bool all) {
    std::vector<FieldBurst> due;
    for (std::size_t i = 0; i < FIELDS; ++i) {
        Rate& rate = rates_[i];
        // A span last extended at 3999 ms is held back at 3999 and handed out from 4000.
        if (rate.unshown > 0 && (all || rate.toMs / 1000 < ms / 1000)) {
            due.push_back({i, rate.fromMs, rate.toMs, rate.unshown});
            rate.unshown = 0;
        }
    }
    return due;
}

std::vector<FastField> FieldRates::Fast() const {
    std::vector<FastField> fast;
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT && i < FIELDS; ++i) {
        if (rates_[i].everFast) {
            fast.push_back({BLOCK_FIELDS[i].name, rates_[i].total, rates_[i].most});
        }
    }
    return fast;
}

std::string BurstText(const FieldBurst& burst) {
    // The index is unchecked: burst.field must be below BLOCK_FIELD_COUNT, as it is in the spans
    // from Due.
    return std::string(BLOCK_FIELDS[burst.field].name) + " changed " +
           std::to_string(burst.changes) + (burst.changes == 1 ? " time" : " times") + " from " +
           std::to_string(burst.fromMs) + " to " + std::to_string(burst.toMs) + " ms, more than " +
           std::to_string(FieldRates::FAST_PER_SECOND) + " a second: counted, not shown one by one";
}

std::string FastText(const std::vector<FastField>& fast) {
    std::string text;
    for (const FastField& field : fast) {
        text += (text.empty() ? "" : "; ") + field.name + " " + std::to_string(field.changes) +
                " times, at most " + std::to_string(field.mostInASecond) + " in a second";
    }
    return text;
}
