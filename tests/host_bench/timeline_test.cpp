// timeline_test.cpp: the host bench's SVG timeline drawn from small synthetic runs: its lanes, its
// labels' layout and its legend, on a short run and on one thinned to a few samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "record/recording.h"

namespace {

PluginInterfaceBlock Look() {
    PluginInterfaceBlock block;
    std::memset(&block, 0, sizeof block);
    block.running = 1;
    block.loadLevel = 100;
    block.interfaceVersion = PLUGIN_INTERFACE_VERSION;
    return block;
}

// A run as the bench would record it: the initial state announced at 10 ms and its captions taken
// `captionsTakenMs` later (never, when 0), then `cycles` cycles of 2 s at load level 100, each with
// a raise of stateChanged, 20 raises of user1ValueChanged taken at once and an error taken at once,
// but for the first error, held `firstErrorHeldMs` when that is not 0.
PlotRecorder SyntheticRun(int cycles, std::uint64_t captionsTakenMs, std::size_t limit = 4096,
                          std::uint64_t firstErrorHeldMs = 0) {
    PlotRecorder plot(limit);
    PluginInterfaceBlock block = Look();
    std::uint64_t ms = 10;
    block.labelsChanged = 1;
    plot.Add(ms, block);
    auto tick = [&](std::uint8_t PluginInterfaceBlock::*flag) {
        block.*flag = 1;
        plot.Add(ms, block);
        block.*flag = 0;
        plot.Add(ms, block);
    };
    for (int cycle = 0; cycle < cycles; ++cycle) {
        block.state = STATE_WRITING;
        tick(&PluginInterfaceBlock::stateChanged);
        for (int step = 0; step < 20; ++step) {
            ms += 50;
            if (captionsTakenMs != 0 && block.labelsChanged == 1 && ms >= 10 + captionsTakenMs) {
                block.labelsChanged = 0;
                plot.Add(ms, block);
            }
            ++block.writeCount;
            tick(&PluginInterfaceBlock::user1ValueChanged);
        }
        ms += 500;
        block.state = STATE_READING;
        ++block.readCount;
        plot.Add(ms, block);
        ms += 480;
        ++block.verifyCount;
        ++block.errorCount;
        block.errorRaised = 1;
        if (cycle == 0 && firstErrorHeldMs != 0) {
            block.errorPending = 1;
            plot.Add(ms, block);
            ms += firstErrorHeldMs;
            block.errorPending = 0;
            plot.Add(ms, block);
        } else {
            tick(&PluginInterfaceBlock::errorPending);
        }
        ++block.cycleCount;
        ms += 20;
    }
    block.state = STATE_STOPPED;
    plot.Add(ms, block);
    plot.Stop(ms - 1000);
    plot.End(ms + 5, true);
    return plot;
}

// The text of one lane's group in the SVG.
std::string Lane(const std::string& svg, const std::string& name) {
    const std::size_t from = svg.find("<g class=\"lane\" data-lane=\"" + name + "\">");
    if (from == std::string::npos) {
        return "";
    }
    return svg.substr(from, svg.find("</g>", from) - from);
}

// Every element of a class, as text.
std::vector<std::string> Elements(const std::string& svg, const std::string& className) {
    std::vector<std::string> found;
    const std::string key = "class=\"" + className + "\"";
    for (std::size_t at = svg.find(key); at != std::string::npos; at = svg.find(key, at + 1)) {
        const std::size_t start = svg.rfind('<', at);
        found.push_back(svg.substr(start, svg.find('>', at) - start + 1));
    }
    return found;
}

double Attribute(const std::string& element, const std::string& name) {
    const std::size_t at = element.find(" " + name + "=\"");
    return at == std::string::npos ? -1 : std::atof(element.c_str() + at + name.size() + 3);
}

TEST(Timeline, FlagLanesShowTheHandshakes) {
    const PlotRecorder plot = SyntheticRun(6, 1000);
    const std::string svg = plot.Svg(100, -1);

    for (const char* flag : {"labelsChanged", "errorPending", "stateChanged", "user1ValueChanged",
                             "user2ValueChanged"}) {
        EXPECT_FALSE(Lane(svg, flag).empty()) << flag;
    }
    // The captions held 1 s: one full bar of that width, ending in the host's clear.
    const std::string captions = Lane(svg, "labelsChanged");
    const std::vector<std::string> held = Elements(captions, "held");
    ASSERT_EQ(held.size(), 1u) << captions;
    const double span = 6 * 2000 + 15, pixels = 1000 - 150 - 24;
    EXPECT_NEAR(Attribute(held[0], "width"), pixels * 1000 / span, 0.2);
    EXPECT_NE(captions.find("held 1000 ms, cleared by the host at 1010 ms"), std::string::npos);
    EXPECT_EQ(Elements(captions, "clear").size(), 1u);
    EXPECT_TRUE(Elements(captions, "tick").empty());

    // Raises taken at once: short marks, six errors each with its own, no bar.
    const std::string errors = Lane(svg, "errorPending");
    EXPECT_EQ(Elements(errors, "tick").size(), 6u);
    EXPECT_TRUE(Elements(errors, "held").empty());
    EXPECT_NE(errors.find("(error 3)"), std::string::npos);
    EXPECT_TRUE(Elements(Lane(svg, "user2ValueChanged"), "tick").empty());
    for (const std::string& tick : Elements(Lane(svg, "user1ValueChanged"), "tick")) {
        EXPECT_GE(Attribute(tick, "width"), 1.5) << tick;
    }

    // Every counter in a lane of its own, verifyCount as well as cycleCount with the same values.
    for (const char* counter : {"writeCount", "readCount", "verifyCount", "cycleCount"}) {
        const std::string lane = Lane(svg, counter);
        EXPECT_NE(lane.find("<path"), std::string::npos) << counter;
    }
    EXPECT_NE(Lane(svg, "verifyCount").find("0 to 6<"), std::string::npos);
    EXPECT_NE(Lane(svg, "writeCount").find("0 to 120<"), std::string::npos);
}

TEST(Timeline, CaptionsNeverTakenAreAnOpenBarToTheEnd) {
    const PlotRecorder plot = SyntheticRun(3, 0);
    const std::string svg = plot.Svg(100, -1);
    const std::vector<std::string> open = Elements(Lane(svg, "labelsChanged"), "open");
    ASSERT_EQ(open.size(), 1u);
    EXPECT_NEAR(Attribute(open[0], "x") + Attribute(open[0], "width"), 1000 - 24, 0.2);
    EXPECT_NE(svg.find("flag raised, never cleared"), std::string::npos);
    EXPECT_EQ(svg.find("held until the host cleared it"), std::string::npos);
}

TEST(Timeline, LegendListsOnlyWhatTheRunShowed) {
    const std::string svg = SyntheticRun(2, 1200).Svg(100, -1);
    const std::string legend = svg.substr(svg.find("<g class=\"legend\">"));
    for (const char* shown : {"3 writing", "4 reading", "7 stopped", "0 starting",
                              "flag raised, taken at once", "held until the host cleared it"}) {
        EXPECT_NE(legend.find(shown), std::string::npos) << shown;
    }
    for (const char* absent : {"verifying", "sleeping", "closed", "never cleared"}) {
        EXPECT_EQ(legend.find(absent), std::string::npos) << absent;
    }
}

std::uint32_t Raises(const std::vector<FlagMark>& marks) {
    std::uint32_t raises = 0;
    for (const FlagMark& mark : marks) {
        raises += mark.raises;
    }
    return raises;
}

// Thinned to a few samples, the run still draws every raise, the held captions at their own
// times, the counters' tops and the last state.
TEST(Timeline, ThinnedRunKeepsTheFlagsAndTheLastLook) {
    const PlotRecorder plot = SyntheticRun(12, 10500, 64);
    EXPECT_LE(plot.size(), 64u);

    ASSERT_EQ(plot.marks(0).size(), 1u);
    EXPECT_TRUE(plot.marks(0)[0].held);
    EXPECT_EQ(plot.marks(0)[0].fromMs, 10u);
    EXPECT_EQ(plot.marks(0)[0].toMs, 10510u);
    // 240 raises of user1ValueChanged in one mark a write phase, none lost, none across a read.
    EXPECT_EQ(Raises(plot.marks(3)), 12u * 20);
    EXPECT_EQ(plot.marks(3).size(), 12u);
    for (const FlagMark& mark : plot.marks(3)) {
        EXPECT_FALSE(mark.held);
        EXPECT_LT(mark.toMs - mark.fromMs, 1000u) << mark.fromMs;
    }
    EXPECT_EQ(Raises(plot.marks(1)), 12u);

    const std::string svg = plot.Svg(100, -1);
    EXPECT_NE(Lane(svg, "writeCount").find("0 to 240<"), std::string::npos);
    EXPECT_NE(Lane(svg, "cycleCount").find("0 to 12<"), std::string::npos);
    EXPECT_EQ(Elements(svg, "final").size(), 1u);
    EXPECT_NE(svg.find("the last state seen: 7"), std::string::npos);
    EXPECT_EQ(Elements(Lane(svg, "labelsChanged"), "held").size(), 1u);

    // However long the run, a lane keeps within its bound and counts every raise; the first error,
    // held 700 ms, stays apart from the raises taken at once around it.
    const PlotRecorder longer = SyntheticRun(400, 0, 64, 700);
    EXPECT_LE(longer.marks(3).size(), 32u);
    EXPECT_EQ(Raises(longer.marks(3)), 400u * 20);
    EXPECT_LE(longer.marks(1).size(), 32u);
    EXPECT_EQ(Raises(longer.marks(1)), 400u);
    ASSERT_FALSE(longer.marks(1).empty());
    const FlagMark& held = longer.marks(1)[0];
    EXPECT_TRUE(held.held);
    EXPECT_EQ(held.raises, 1u);
    EXPECT_EQ(held.toMs - held.fromMs, 700u);
    for (std::size_t i = 1; i < longer.marks(1).size(); ++i) {
        EXPECT_FALSE(longer.marks(1)[i].held) << i;
    }
}

// The state each colour of the state lane stands for, as the legend names it.
std::map<std::string, int> LegendStates(const std::string& svg) {
    std::map<std::string, int> states;
    const std::string legend = svg.substr(svg.find("<g class=\"legend\">"));
    for (std::size_t at = legend.find("<rect width=\"14\" height=\"12\" fill=\"");
         at != std::string::npos;
         at = legend.find("<rect width=\"14\" height=\"12\" fill=\"", at + 1)) {
        const std::size_t colour = legend.find("fill=\"", at) + 6;
        const std::size_t text = legend.find('>', legend.find("<text", at)) + 1;
        states[legend.substr(colour, legend.find('"', colour) - colour)] =
            std::atoi(legend.c_str() + text);
    }
    return states;
}

// A run thinned long before its stop, and a GUI plugin's end after it: its last phases, a still
// block while it waits to be asked to close, state 9, its end. At every pixel from the stop on,
// the state drawn is the one the trace has there.
TEST(Timeline, ThinnedRunDrawsTheStateAfterTheStopAsTheTraceHasIt) {
    PlotRecorder plot(64);
    PluginInterfaceBlock block = Look();
    std::vector<std::pair<std::uint64_t, std::int32_t>> trace; // every look's time and state
    std::uint64_t ms = 10;
    auto look = [&](std::int32_t state) {
        block.state = state;
        ++block.writeCount;
        plot.Add(ms, block);
        trace.push_back({ms, state});
    };
    auto phase = [&](std::int32_t state, int steps) {
        for (int step = 0; step < steps; ++step) {
            look(state);
            ms += 25;
        }
    };
    look(STATE_STARTING);
    for (int cycle = 0; cycle < 30; ++cycle) {
        phase(STATE_WRITING, 40);
        phase(STATE_READING, 40);
        look(STATE_VERIFYING);
        ms += 1;
        look(STATE_SLEEPING);
        ms += 200;
    }
    phase(STATE_WRITING, 10);
    const std::uint64_t stopMs = ms;
    plot.Stop(stopMs);
    phase(STATE_WRITING, 30);
    phase(STATE_READING, 40);
    look(STATE_VERIFYING);
    ms += 1;
    look(STATE_SLEEPING);
    ms += 700;
    look(STATE_CLOSED);
    const std::uint64_t endMs = ms + 100;
    plot.End(endMs, true);

    const std::string svg = plot.Svg(100, -1);
    ASSERT_NE(svg.find(" from 1 look in "), std::string::npos) << "the run was not thinned";
    EXPECT_NE(svg.find("the last state seen: 9"), std::string::npos);
    const std::map<std::string, int> states = LegendStates(svg);
    struct Band {
        double from, to;
        int state;
    };
    std::vector<Band> bands;
    const std::string lane = Lane(svg, "state");
    for (std::size_t at = lane.find("<rect x="); at != std::string::npos;
         at = lane.find("<rect x=", at + 1)) {
        const std::string rect = lane.substr(at, lane.find('>', at) - at);
        const std::size_t colour = rect.find("fill=\"") + 6;
        const auto state = states.find(rect.substr(colour, rect.find('"', colour) - colour));
        ASSERT_NE(state, states.end()) << rect;
        const double x = Attribute(rect, "x");
        bands.push_back({x, x + Attribute(rect, "width"), state->second});
    }

    const double left = 150, right = 1000 - 24, span = static_cast<double>(endMs);
    auto msAt = [&](double x) { return (x - left) / (right - left) * span; };
    auto truth = [&](double at) {
        std::int32_t state = trace.front().second;
        for (const auto& [when, seen] : trace) {
            if (static_cast<double>(when) <= at) {
                state = seen;
            }
        }
        return state;
    };
    int compared = 0;
    for (double x = left + (right - left) * stopMs / span + 1.5; x < right - 1; x += 1) {
        // A pixel where the state changes is whichever the drawing rounds it to.
        if (truth(msAt(x - 1)) != truth(msAt(x + 1))) {
            continue;
        }
        int drawn = -1;
        for (const Band& band : bands) {
            if (band.from <= x && x < band.to) {
                drawn = band.state; // the later band lies over the earlier
            }
        }
        EXPECT_EQ(drawn, truth(msAt(x))) << "at " << msAt(x) << " ms, " << x << " px";
        ++compared;
    }
    EXPECT_GT(compared, 20);
}

// Value flags raised every 50 ms and taken at once, in a run so long that a pixel holds many: a
// comb of ticks per write phase, low like a tick, never a bar of a held flag's height.
TEST(Timeline, BurstsOfRaisesAreACombNotABar) {
    const std::string svg = SyntheticRun(60, 0).Svg(100, -1);
    const std::string lane = Lane(svg, "user1ValueChanged");
    const std::vector<std::string> bursts = Elements(lane, "burst");
    ASSERT_FALSE(bursts.empty()) << lane;
    for (const std::string& burst : bursts) {
        EXPECT_NE(burst.find("stroke-dasharray=\""), std::string::npos) << burst;
        EXPECT_EQ(Attribute(burst, "stroke-width"), 8) << burst;
    }
    EXPECT_NE(lane.find(" ms, each taken at once</title></line>"), std::string::npos);
    EXPECT_TRUE(Elements(lane, "held").empty());
    EXPECT_NE(svg.find("flag raised again and again, each taken at once"), std::string::npos);
    // A short run draws each raise as a tick of its own.
    const std::string shortRun = SyntheticRun(2, 1200).Svg(100, -1);
    EXPECT_TRUE(Elements(Lane(shortRun, "user1ValueChanged"), "burst").empty());
    EXPECT_EQ(shortRun.find("again and again"), std::string::npos);
}

struct Box {
    double left, right, top, bottom;
};

std::vector<Box> LabelBoxes(const std::string& svg) {
    std::vector<Box> boxes;
    for (const std::string& rect : Elements(svg, "label")) {
        const double x = Attribute(rect, "x"), y = Attribute(rect, "y");
        boxes.push_back({x, x + Attribute(rect, "width"), y, y + Attribute(rect, "height")});
    }
    return boxes;
}

bool Overlap(const Box& a, const Box& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The stop, the end, the first fault and a host event a few milliseconds apart at the right end:
// four labels, none over another, all under the lanes and above the legend.
TEST(Timeline, EndLabelsNeverCoverEachOtherOrTheLegend) {
    PlotRecorder plot = SyntheticRun(2, 1200);
    plot.Event(3990, "window asked to close");
    const std::string svg = plot.Svg(100, 3995);
    const std::vector<Box> boxes = LabelBoxes(svg);
    ASSERT_EQ(boxes.size(), 4u);
    // The legend's first item: translate(x y).
    const std::size_t legendAt = svg.find("translate(", svg.find("<g class=\"legend\">"));
    const double legendY = std::atof(svg.c_str() + svg.find(' ', legendAt) + 1);
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_GE(boxes[i].left, 0);
        EXPECT_LE(boxes[i].right, 1000);
        EXPECT_LE(boxes[i].bottom, legendY) << "label " << i << " reaches into the legend";
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            EXPECT_FALSE(Overlap(boxes[i], boxes[j])) << "labels " << i << " and " << j;
        }
    }
}

struct LayoutCase {
    const char* what;
    std::vector<PlotLabel> labels;
    int rows; // the rows the layout needs
};

TEST(Timeline, LabelLayoutKeepsBoxesApart) {
    const double minX = 4, maxX = 996, gap = 10;
    const LayoutCase cases[] = {
        {"far apart, one row", {{100, 120}, {400, 120}, {700, 120}}, 1},
        {"three at one x", {{500, 120}, {500, 90}, {500, 150}}, 3},
        {"at the right edge they end at their x", {{990, 130}, {995, 100}, {996, 110}}, 3},
        {"at the left edge", {{0, 120}, {2, 80}}, 2},
        // Each line would run through the label to its left in one row: a staircase.
        {"a chain where each touches the next", {{100, 100}, {190, 100}, {280, 100}}, 3},
        // As in odd-host: the host's two writes of a moment at one x, three times, the stop and
        // the end near the right edge.
        {"pairs at one x, the stop and the end",
         {{389, 130},
          {389, 160},
          {507, 120},
          {507, 200},
          {741, 130},
          {741, 200},
          {857, 150},
          {976, 140}},
         6},
    };
    for (const LayoutCase& c : cases) {
        const std::vector<PlacedLabel> placed = PlaceLabels(c.labels, minX, maxX, gap);
        ASSERT_EQ(placed.size(), c.labels.size()) << c.what;
        int rows = 0;
        for (std::size_t i = 0; i < placed.size(); ++i) {
            const double left = placed[i].left, right = left + c.labels[i].width;
            rows = std::max(rows, placed[i].row + 1);
            EXPECT_GE(left, minX) << c.what;
            EXPECT_LE(right, maxX) << c.what;
            // Each label starts at its line or ends there, as it says, unless the edge moved it.
            if (placed[i].endsAtX) {
                EXPECT_EQ(right, c.labels[i].x) << c.what << ": label " << i;
            } else {
                EXPECT_TRUE(left == c.labels[i].x || left == minX) << c.what << ": label " << i;
            }
            for (std::size_t j = 0; j < placed.size(); ++j) {
                // No line runs down through a label of a row above its own.
                if (placed[j].row < placed[i].row) {
                    EXPECT_FALSE(placed[j].left < c.labels[i].x &&
                                 c.labels[i].x < placed[j].left + c.labels[j].width)
                        << c.what << ": the line of label " << i << " crosses label " << j;
                }
                if (j == i || placed[j].row != placed[i].row) {
                    continue;
                }
                const double otherLeft = placed[j].left;
                const double otherRight = otherLeft + c.labels[j].width;
                EXPECT_TRUE(right + gap <= otherLeft || otherRight + gap <= left)
                    << c.what << ": labels " << i << " and " << j;
            }
        }
        EXPECT_EQ(rows, c.rows) << c.what;
    }
}

} // namespace
