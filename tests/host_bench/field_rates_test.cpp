// field_rates_test.cpp: a field that changes faster than any host reads it is shown in summary,
// each change counted, while one at a plugin's usual pace is shown change by change; and the trace
// of such a field stays small and still adds up.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <regex>
#include <string>

#include "record/field_rates.h"
#include "record/recording.h"
#include "rules/block_fields.h"

namespace {

std::size_t FieldIndex(const char* name) {
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        if (std::string(BLOCK_FIELDS[i].name) == name) {
            return i;
        }
    }
    return BLOCK_FIELD_COUNT;
}

const std::size_t STATE_TEXT = FieldIndex("stateText");
const std::size_t WRITE_COUNT = FieldIndex("writeCount");

// The block with stateText holding one of two texts and writeCount `count`.
PluginInterfaceBlock Block(std::uint64_t n, std::int64_t count) {
    PluginInterfaceBlock block{};
    std::snprintf(block.stateText, sizeof block.stateText, "%s", n % 2 ? "Text A" : "Text B");
    block.writeCount = count;
    return block;
}

bool Shown(std::uint32_t bits, std::size_t field) {
    return (bits & (std::uint32_t{1} << field)) != 0;
}

TEST(FieldRates, AUsualPaceIsShownChangeByChange) {
    // A counter step every 10 ms and its flag raised and cleared: the samples' pace, for 10 s.
    FieldRates rates;
    int shown = 0;
    for (std::uint64_t ms = 0; ms < 10000; ms += 10) {
        PluginInterfaceBlock block = Block(0, static_cast<std::int64_t>(ms / 10));
        block.user1ValueChanged = 1;
        shown += Shown(rates.Count(ms, block), WRITE_COUNT);
        block.user1ValueChanged = 0;
        rates.Count(ms, block);
        EXPECT_TRUE(rates.Due(ms, false).empty());
    }
    EXPECT_EQ(shown, 999); // the first look's 0 is no change from the block of zeros
    EXPECT_TRUE(rates.Due(10000, true).empty());
    EXPECT_TRUE(rates.Fast().empty());
}

TEST(FieldRates, AFloodIsCountedInSummary) {
    // stateText rewritten every 20 us for 3 s: 50,000 changes a second.
    FieldRates rates;
    std::uint64_t shown[4] = {}, counted = 0;
    std::uint64_t n = 0;
    for (; n < 150000; ++n) {
        const std::uint64_t ms = n * 20 / 1000;
        for (const FieldBurst& burst : rates.Due(ms, false)) {
            EXPECT_EQ(burst.field, STATE_TEXT);
            // Each second said once its second is over, with the span of its counted changes.
            EXPECT_EQ(burst.toMs / 1000 + 1, ms / 1000);
            counted += burst.changes;
        }
        shown[ms / 1000] += Shown(rates.Count(ms, Block(n, 0)), STATE_TEXT);
    }
    // The first thousand of the first second one by one, none after: the second before was fast.
    EXPECT_EQ(shown[0], FieldRates::FAST_PER_SECOND);
    EXPECT_EQ(shown[1], 0u);
    EXPECT_EQ(shown[2], 0u);
    EXPECT_EQ(counted, 100000u - FieldRates::FAST_PER_SECOND);
    // It slows to ten changes in the next second: still counted, the second before being fast;
    // then shown again.
    for (int i = 0; i < 10; ++i, ++n) {
        shown[3] += Shown(rates.Count(3000 + i * 100, Block(n, 0)), STATE_TEXT);
    }
    EXPECT_EQ(shown[3], 0u);
    EXPECT_TRUE(rates.Summarising(STATE_TEXT));
    EXPECT_TRUE(Shown(rates.Count(4000, Block(n, 0)), STATE_TEXT));
    EXPECT_FALSE(rates.Summarising(STATE_TEXT));
    std::uint64_t flushed = 0;
    for (const FieldBurst& burst : rates.Due(4000, true)) {
        flushed += burst.changes;
    }
    EXPECT_EQ(flushed, 50000u + 10u);
    EXPECT_TRUE(rates.Due(4000, true).empty());
    ASSERT_EQ(rates.Fast().size(), 1u);
    EXPECT_EQ(rates.Fast()[0].name, "stateText");
    EXPECT_EQ(rates.Fast()[0].changes, 150011u);
    EXPECT_EQ(rates.Fast()[0].mostInASecond, 50000u);
    EXPECT_EQ(FastText(rates.Fast()), "stateText 150011 times, at most 50000 in a second");
}

// A trace of 3 s of a field rewritten every 20 us: some thousand lines, not 150,000; in time
// order; the changes written and those counted in its host lines add up to all of them, and the
// last line of the field gives its value at the end.
TEST(FieldRates, TheTraceOfAFloodStaysSmallAndAddsUp) {
    // A name of its own: the native builds run their tests at the same time.
    const std::string path =
        testing::TempDir() + "field_rates_trace_" + std::to_string(std::random_device{}()) + ".csv";
    {
        TraceWriter trace;
        ASSERT_TRUE(trace.Open(path));
        std::uint64_t n = 0;
        for (; n < 150000; ++n) {
            trace.Change(n * 20 / 1000, Block(n, static_cast<std::int64_t>(n / 500)));
        }
        trace.Event(3000, "plugin ended");
        ASSERT_TRUE(trace.Close());
    }
    std::ifstream file(path);
    std::string line, lastText;
    std::uint64_t lines = 0, written = 0, counted = 0, lastMs = 0, writeCounts = 0;
    const std::regex burst(R"(^[0-9]+,host,"stateText changed ([0-9]+) times from .*)");
    std::smatch match;
    std::getline(file, line);
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        ++lines;
        const std::uint64_t ms = std::stoull(line.substr(0, line.find(',')));
        EXPECT_GE(ms, lastMs) << line;
        lastMs = ms;
        if (std::regex_match(line, match, burst)) {
            counted += std::stoull(match[1]);
        } else if (line.find(",stateText,") != std::string::npos) {
            ++written;
            lastText = line.substr(line.rfind(',') + 1);
        } else if (line.find(",writeCount,") != std::string::npos) {
            ++writeCounts;
        }
    }
    std::remove(path.c_str());
    // A thousand of the flood's, the counter's 299, and a few more: the counts, the values, the
    // end.
    EXPECT_LT(lines, 1310u);
    // The first thousand changes one by one, the rest counted; after each count the field's value
    // where the trace does not give it yet: three at the most, one a second and the end.
    EXPECT_EQ(FieldRates::FAST_PER_SECOND + counted, 150000u);
    EXPECT_GE(written, FieldRates::FAST_PER_SECOND);
    EXPECT_LE(written, FieldRates::FAST_PER_SECOND + 3);
    EXPECT_EQ(lastText, "\"Text A\""); // the 150,000th text, n = 149999
    // A counter at its own pace, beside the flood, keeps a line each change.
    EXPECT_EQ(writeCounts, 299u);
}

} // namespace
