// field_rates.h: how often each field of the block changes, second by second of a run. A field
// that changes more than FAST_PER_SECOND times within a second changes faster than any host reads
// it (a host reads a block some times a second): from then on, for as long as it keeps that pace,
// what the bench shows change by change (the trace, the live view) shows it in summary, the
// number of its changes and its value, not one line a change; and the run's summary, the JUnit
// file and the report say which fields did so, and how fast.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "interface_block.h"

// A span of a field's changes that were not shown one by one.
struct FieldBurst {
    std::size_t field; // its place in BLOCK_FIELDS
    std::uint64_t fromMs;
    std::uint64_t toMs;
    std::uint32_t changes;
};

// A field that changed too fast to show, over a whole run.
struct FastField {
    std::string name;
    std::uint64_t changes;       // all its changes, those shown one by one among them
    std::uint32_t mostInASecond; // the most within one second of the run
};

class FieldRates {
  public:
    static constexpr std::uint32_t FAST_PER_SECOND = 250;
    // The fields that can be counted, one bit each in what Count returns.
    static constexpr std::size_t FIELDS = 32;

    // Counts the fields of `look`, at `ms` of the run, that differ from the look counted before
    // (the first from a block of zeros); the changed fields that are to be shown one by one come
    // back as bits, bit i for BLOCK_FIELDS[i].
    std::uint32_t Count(std::uint64_t ms, const PluginInterfaceBlock& look);
    // The spans not shown one by one whose second had ended by `ms` (with `all`, every one, for a
    // host event or the end that the summary must come before), each once, in field order.
    std::vector<FieldBurst> Due(std::uint64_t ms, bool all);
    // The fields that had changes shown in summary, in field order.
    std::vector<FastField> Fast() const;
    // The field's changes are being shown in summary now: its last one counted was not shown.
    bool Summarising(std::size_t field) const {
        return field < FIELDS && rates_[field].summarising;
    }
    // The last look counted.
    const PluginInterfaceBlock& last() const { return last_; }

  private:
    struct Rate {
        bool counted = false;
        std::uint64_t second = 0; // the second of the run its count is for
        std::uint32_t count = 0;
        bool fastBefore = false; // the second before was too fast to show, so this one is too
        std::uint32_t unshown = 0;
        std::uint64_t fromMs = 0;
        std::uint64_t toMs = 0;
        std::uint64_t total = 0;
        std::uint32_t most = 0;
        bool everFast = false;
        bool summarising = false; // its last change was counted, not shown
    };
    Rate rates_[FIELDS];
    PluginInterfaceBlock last_{};
};

// "stateText changed 3904 times from 3000 to 3999 ms, more than 250 a second: counted, not
// shown one by one".
std::string BurstText(const FieldBurst& burst);
// "stateText 412345 times, at most 45678 in a second; stateChanged …"; empty for none.
std::string FastText(const std::vector<FastField>& fast);
