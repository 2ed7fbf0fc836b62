// timeline_svg.cpp: the run as an SVG timeline: lanes for the state, the flags and the counters,
// the host's marks with their labels laid out so that none covers another, and a legend.
#include <algorithm>
#include <cstdio>

#include "record/recording.h"
#include "record/xml_text.h"

double TextWidth(const std::string& text, double fontSize) {
    // The face's glyphs average a little over half the size: wide ones count more, narrow less.
    double ems = 0;
    for (const char c : text) {
        if (c == 'i' || c == 'l' || c == 'j' || c == 't' || c == 'f' || c == 'r' || c == ' ' ||
            c == '.' || c == ',' || c == ':' || c == '(' || c == ')' || c == '\'' || c == '|') {
            ems += 0.4;
        } else if (c == 'm' || c == 'w' || c == 'M' || c == 'W') {
            ems += 0.95;
        } else if (c >= 'A' && c <= 'Z') {
            ems += 0.72;
        } else {
            ems += 0.62;
        }
    }
    return ems * fontSize;
}

std::vector<PlacedLabel> PlaceLabels(const std::vector<PlotLabel>& labels, double minX, double maxX,
                                     double gap) {
    const std::size_t count = labels.size();
    std::vector<PlacedLabel> placed(count);
    for (std::size_t i = 0; i < count; ++i) {
        double left = labels[i].x;
        placed[i].endsAtX = left + labels[i].width > maxX && left - labels[i].width >= minX;
        if (left + labels[i].width > maxX) {
            left = labels[i].x - labels[i].width;
        }
        placed[i].left = std::max(left, minX);
        placed[i].row = -1;
    }
    // Whether a label lies over the x of a line: strictly inside its span, so that a label's own
    // line, at its edge, and the lines of labels anchored at the same x, are not.
    auto covers = [&](std::size_t i, double x) {
        return placed[i].left < x && x < placed[i].left + labels[i].width;
    };
    // A label that starts at its line over the line of one that ends at its own, which lies over
    // the first one's line: no order of rows keeps both lines clear, so the first ends at its line
    // too, where there is room for that.
    for (std::size_t i = 0; i < count; ++i) {
        if (placed[i].endsAtX || placed[i].left != labels[i].x ||
            labels[i].x - labels[i].width < minX) {
            continue;
        }
        for (std::size_t j = 0; j < count; ++j) {
            if (placed[j].endsAtX && covers(i, labels[j].x) && covers(j, labels[i].x)) {
                placed[i].left = labels[i].x - labels[i].width;
                placed[i].endsAtX = true;
                break;
            }
        }
    }
    auto overlaps = [&](std::size_t i, int row) {
        for (std::size_t j = 0; j < count; ++j) {
            if (j != i && placed[j].row == row &&
                placed[i].left + labels[i].width + gap > placed[j].left &&
                placed[j].left + labels[j].width + gap > placed[i].left) {
                return true;
            }
        }
        return false;
    };
    // A label goes in a row below every label whose line it lies over, so that each line ends
    // above it: the labels are placed once those are, from the right, each in the first such row
    // where it overlaps no label. Should the lines form a ring (which needs three labels over one
    // another's lines), the leftmost of them goes first, and a line may cross its label.
    std::vector<bool> waiting(count, true);
    for (std::size_t done = 0; done < count; ++done) {
        std::size_t next = count;
        for (const bool ready : {true, false}) {
            for (std::size_t i = 0; i < count; ++i) {
                if (!waiting[i] || (next < count && labels[next].x >= labels[i].x)) {
                    continue;
                }
                bool free = true;
                for (std::size_t j = 0; ready && j < count; ++j) {
                    free = free && !(j != i && waiting[j] && covers(i, labels[j].x));
                }
                if (free) {
                    next = i;
                }
            }
            if (next < count) {
                break;
            }
        }
        int row = 0;
        for (std::size_t j = 0; j < count; ++j) {
            if (!waiting[j] && covers(next, labels[j].x)) {
                row = std::max(row, placed[j].row + 1);
            }
        }
        while (overlaps(next, row)) {
            ++row;
        }
        placed[next].row = row;
        waiting[next] = false;
    }
    return placed;
}

namespace {

const char* StateColour(std::int32_t state) {
    switch (state) {
    case STATE_STARTING:
        return "#bdbdbd";
    case STATE_WRITING:
        return "#64b5f6";
    case STATE_READING:
        return "#81c784";
    case STATE_VERIFYING:
        return "#ffb74d";
    case STATE_SLEEPING:
        return "#e0e0e0";
    case STATE_STOPPED:
        return "#9575cd";
    case STATE_CLOSED:
        return "#f06292";
    default:
        return "#000000";
    }
}

const struct {
    std::int32_t state;
    const char* name;
} STATE_NAMES[] = {{STATE_STARTING, "starting"}, {STATE_WRITING, "writing"},
                   {STATE_READING, "reading"},   {STATE_VERIFYING, "verifying"},
                   {STATE_SLEEPING, "sleeping"}, {STATE_STOPPED, "stopped"},
                   {STATE_CLOSED, "closed"}};

const char FLAG_COLOUR[] = "#3949ab";
// A burst of raises is drawn as ticks 1.5 px wide, 2 px apart, once it is wide enough for two.
const char BURST_DASHES[] = "1.5 2";
constexpr double BURST_MIN_WIDTH = 5;
const char CLEAR_COLOUR[] = "#000000";

// The picture's geometry, top to bottom.
constexpr double WIDTH = 1000, LEFT = 150, PLOT_RIGHT = WIDTH - 24;
constexpr double STATE_TOP = 52, STATE_HEIGHT = 24;
constexpr double FLAG_TOP = STATE_TOP + STATE_HEIGHT + 8, FLAG_ROW = 22;
constexpr double COUNTER_TOP = FLAG_TOP + PLOT_FLAG_COUNT * FLAG_ROW + 8, COUNTER_ROW = 36;
constexpr double LANES_BOTTOM = COUNTER_TOP + PLOT_COUNTER_COUNT * COUNTER_ROW;
constexpr double LABEL_TOP = LANES_BOTTOM + 8, LABEL_ROW = 17, LEGEND_ROW = 20;
constexpr double FONT_SIZE = 12;
// Between a marker's line and the text of its label.
constexpr double LABEL_MARGIN = 4;

// From the run's time to the picture's x.
struct Frame {
    double spanMs;
    double X(std::uint64_t ms) const {
        return LEFT + (PLOT_RIGHT - LEFT) * (std::min(static_cast<double>(ms), spanMs) / spanMs);
    }
    double MsPerPixel() const { return spanMs / (PLOT_RIGHT - LEFT); }
};

// printf into a growing string.
template <typename... Args> void Put(std::string* out, const char* format, Args... args) {
    char line[512];
    const int length = std::snprintf(line, sizeof line, format, args...);
    if (length > 0) {
        out->append(line,
                    static_cast<std::size_t>(length) < sizeof line ? length : sizeof line - 1);
    }
}

std::string SecondsText(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", ms / 1000.0);
    return text;
}

// The step of the time axis: 1, 2 or 5 times a power of ten, at most ten steps over the run.
std::uint64_t AxisStep(double spanMs) {
    std::uint64_t unit = 1;
    for (;;) {
        for (const std::uint64_t factor : {1, 2, 5}) {
            if (spanMs / static_cast<double>(unit * factor) <= 10) {
                return unit * factor;
            }
        }
        unit *= 10;
    }
}

void DrawAxis(std::string* svg, const Frame& frame) {
    const std::uint64_t step = AxisStep(frame.spanMs);
    for (std::uint64_t ms = 0; static_cast<double>(ms) <= frame.spanMs; ms += step) {
        Put(svg,
            "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%.0f\" y2=\"%.0f\" stroke=\"#eeeeee\"/>"
            "<text x=\"%.1f\" y=\"%.0f\" fill=\"#757575\" font-size=\"10\" "
            "text-anchor=\"middle\">%g s</text>\n",
            frame.X(ms), frame.X(ms), STATE_TOP - 4, LANES_BOTTOM, frame.X(ms), STATE_TOP - 8,
            ms / 1000.0);
    }
}

// One band for each run of samples in the same state, the last look ending the last band whether
// or not the thinning kept it. A state too short for a pixel is drawn a pixel wide over its
// neighbours, so that it is seen; the last state seen stands beside the end.
void DrawStates(std::string* svg, const Frame& frame, const std::vector<Sample>& kept,
                std::uint64_t endMs, const Sample* last) {
    Put(svg, "<g class=\"lane\" data-lane=\"state\">\n<text x=\"10\" y=\"%.0f\">state</text>\n",
        STATE_TOP + 16);
    struct Span {
        std::uint64_t ms;
        std::int32_t state;
    };
    std::vector<Span> samples;
    for (const Sample& sample : kept) {
        samples.push_back({sample.ms, sample.block.state});
    }
    if (last != nullptr && (kept.empty() || last->ms > kept.back().ms)) {
        samples.push_back({last->ms, last->block.state});
    }
    std::string narrow;
    double narrowTo = -1;
    for (std::size_t i = 0; i < samples.size();) {
        const std::int32_t state = samples[i].state;
        std::size_t next = i + 1;
        while (next < samples.size() && samples[next].state == state) {
            ++next;
        }
        const double from = frame.X(samples[i].ms);
        const double until = frame.X(next < samples.size() ? samples[next].ms : endMs);
        if (until - from >= 1) {
            Put(svg, "<rect x=\"%.1f\" y=\"%.0f\" width=\"%.1f\" height=\"%.0f\" fill=\"%s\"/>\n",
                from, STATE_TOP, until - from, STATE_HEIGHT, StateColour(state));
        } else if (from >= narrowTo) {
            Put(&narrow, "<rect x=\"%.1f\" y=\"%.0f\" width=\"1\" height=\"%.0f\" fill=\"%s\"/>\n",
                from, STATE_TOP, STATE_HEIGHT, StateColour(state));
            narrowTo = from + 1;
        }
        i = next;
    }
    *svg += narrow;
    if (last != nullptr) {
        Put(svg,
            "<rect class=\"final\" x=\"%.0f\" y=\"%.0f\" width=\"12\" height=\"%.0f\" "
            "fill=\"%s\" stroke=\"#616161\"><title>the last state seen: %d</title></rect>\n",
            PLOT_RIGHT + 6, STATE_TOP + 4, STATE_HEIGHT - 8, StateColour(last->block.state),
            last->block.state);
    }
    *svg += "</g>\n";
}

// What the lane's marks were, for the legend.
struct MarkKinds {
    bool tick = false;
    bool burst = false;
    bool held = false;
    bool open = false;
};

// A raise taken at once as a short tick, raises close together as a comb of ticks, a held flag as
// a full bar that ends in the host's clear, a flag still up at the end as an open bar.
void DrawFlagLane(std::string* svg, const Frame& frame, int flag, std::vector<FlagMark> marks,
                  bool endsOpen, MarkKinds* kinds) {
    const FlagLane& lane = FLAG_LANES[flag];
    const double top = FLAG_TOP + flag * FLAG_ROW, base = top + FLAG_ROW - 3;
    Put(svg, "<g class=\"lane\" data-lane=\"%s\">\n", lane.name);
    Put(svg,
        "<text x=\"10\" y=\"%.0f\">%s</text><line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" "
        "y2=\"%.1f\" stroke=\"#bdbdbd\"/>\n",
        top + 15, lane.name, LEFT, PLOT_RIGHT, base + 0.5, base + 0.5);
    const bool errors = lane.member == &PluginInterfaceBlock::errorPending;
    auto which = [&](const FlagMark& mark) {
        if (!errors) {
            return std::string();
        }
        return mark.firstError == mark.lastError
                   ? " (error " + std::to_string(mark.firstError) + ")"
                   : " (errors " + std::to_string(mark.firstError) + " to " +
                         std::to_string(mark.lastError) + ")";
    };
    auto raised = [&](const FlagMark& mark) {
        return std::string(lane.name) +
               (mark.raises == 1 ? " raised at " + std::to_string(mark.fromMs) + " ms"
                                 : ": " + std::to_string(mark.raises) + " raises from " +
                                       std::to_string(mark.fromMs) + " ms");
    };
    for (std::size_t i = 0; i < marks.size(); ++i) {
        FlagMark mark = marks[i];
        const bool open = endsOpen && i + 1 == marks.size();
        if (open) {
            kinds->open = true;
            const double from = frame.X(mark.fromMs), to = std::max(frame.X(mark.toMs), from + 2);
            Put(svg,
                "<rect class=\"open\" x=\"%.1f\" y=\"%.1f\" width=\"%.1f\" height=\"%.0f\" "
                "fill=\"%s\" fill-opacity=\"0.4\" stroke=\"%s\" stroke-dasharray=\"3 2\">",
                from, top + 3.5, to - from, base - top - 3.5, FLAG_COLOUR, FLAG_COLOUR);
            *svg += "<title>" +
                    XmlText(raised(mark) + which(mark) + ", never cleared (up " +
                            std::to_string(mark.toMs - mark.fromMs) + " ms to the end)") +
                    "</title></rect>\n";
        } else if (mark.held) {
            kinds->held = true;
            const double from = frame.X(mark.fromMs), to = std::max(frame.X(mark.toMs), from + 2);
            Put(svg,
                "<rect class=\"held\" x=\"%.1f\" y=\"%.0f\" width=\"%.1f\" height=\"%.0f\" "
                "fill=\"%s\">",
                from, top + 3, to - from, base - top - 3, FLAG_COLOUR);
            const std::string cleared =
                mark.raises == 1
                    ? ", held " + std::to_string(mark.toMs - mark.fromMs) +
                          " ms, cleared by the host at " + std::to_string(mark.toMs) + " ms"
                    : ", the last cleared by the host at " + std::to_string(mark.toMs) + " ms";
            *svg += "<title>" + XmlText(raised(mark) + which(mark) + cleared) + "</title></rect>\n";
            // The host's clear as a dark edge, where the bar is wide enough to show it.
            if (to - from >= 4) {
                Put(svg,
                    "<rect class=\"clear\" x=\"%.1f\" y=\"%.0f\" width=\"1.5\" height=\"%.0f\" "
                    "fill=\"%s\"/>\n",
                    to - 1.5, top + 3, base - top - 3, CLEAR_COLOUR);
            }
        } else {
            // Raises taken at once that fall within two pixels of each other are one mark.
            while (i + 1 < marks.size() && !marks[i + 1].held &&
                   !(endsOpen && i + 2 == marks.size()) &&
                   static_cast<double>(marks[i + 1].fromMs - mark.toMs) < 2 * frame.MsPerPixel()) {
                ++i;
                mark.toMs = marks[i].toMs;
                mark.raises += marks[i].raises;
                mark.lastError = marks[i].lastError;
            }
            const double from = frame.X(mark.fromMs), to = std::max(frame.X(mark.toMs), from + 1.5);
            const std::string title =
                mark.raises == 1
                    ? raised(mark) + ", taken at once"
                    : raised(mark) + " to " + std::to_string(mark.toMs) + " ms, each taken at once";
            if (mark.raises > 1 && to - from >= BURST_MIN_WIDTH) {
                // Many raises, each taken at once: a comb of ticks, never a bar like a held flag.
                kinds->burst = true;
                Put(svg,
                    "<line class=\"burst\" x1=\"%.1f\" x2=\"%.1f\" y1=\"%.0f\" y2=\"%.0f\" "
                    "stroke=\"%s\" stroke-width=\"8\" stroke-dasharray=\"%s\">",
                    from, to, base - 4, base - 4, FLAG_COLOUR, BURST_DASHES);
                *svg += "<title>" + XmlText(title + which(mark)) + "</title></line>\n";
                continue;
            }
            kinds->tick = true;
            Put(svg,
                "<rect class=\"tick\" x=\"%.1f\" y=\"%.0f\" width=\"%.1f\" height=\"8\" "
                "fill=\"%s\">",
                from, base - 8, to - from, FLAG_COLOUR);
            *svg += "<title>" + XmlText(title + which(mark)) + "</title></rect>\n";
        }
    }
    *svg += "</g>\n";
}

// A counter keeps its value until the next look, so it is drawn as steps; steps closer than half a
// pixel are drawn as one. `last` is the last look, whether or not the thinning kept it.
void DrawCounterLane(std::string* svg, const Frame& frame, int counter,
                     const std::vector<Sample>& samples, const Sample& last, std::int64_t largest,
                     std::uint64_t endMs) {
    const CounterLane& lane = COUNTER_LANES[counter];
    const double top = COUNTER_TOP + counter * COUNTER_ROW, base = top + COUNTER_ROW - 4;
    Put(svg, "<g class=\"lane\" data-lane=\"%s\">\n", lane.name);
    Put(svg,
        "<text x=\"10\" y=\"%.0f\" fill=\"%s\">%s</text><text x=\"10\" y=\"%.0f\" "
        "fill=\"#757575\" font-size=\"10\">0 to %lld</text>\n"
        "<line x1=\"%.0f\" x2=\"%.0f\" y1=\"%.1f\" y2=\"%.1f\" stroke=\"#e0e0e0\"/>\n",
        top + 14, lane.colour, lane.name, top + 27, static_cast<long long>(largest), LEFT,
        PLOT_RIGHT, base + 0.5, base + 0.5);
    auto y = [&](std::int64_t value) {
        return base - (COUNTER_ROW - 10) * static_cast<double>(value) /
                          static_cast<double>(std::max<std::int64_t>(largest, 1));
    };
    if (!samples.empty()) {
        struct Corner {
            double x, y;
        };
        std::vector<Corner> corners;
        for (std::size_t i = 0; i <= samples.size(); ++i) {
            const Sample& s = i < samples.size() ? samples[i] : last;
            const Corner corner{frame.X(s.ms), y(lane.value(s.block))};
            if (!corners.empty() && corner.y == corners.back().y) {
                continue;
            }
            if (corners.size() > 1 && corner.x - corners.back().x < 0.5) {
                corners.back().y = corner.y;
            } else {
                corners.push_back(corner);
            }
        }
        Put(svg, "<path fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" d=\"M%.1f %.1f",
            lane.colour, corners[0].x, corners[0].y);
        for (std::size_t i = 1; i < corners.size(); ++i) {
            Put(svg, "H%.1fV%.1f", corners[i].x, corners[i].y);
        }
        Put(svg, "H%.1f\"/>\n", frame.X(endMs));
    }
    *svg += "</g>\n";
}

struct Marker {
    std::uint64_t ms;
    std::string text;
    const char* colour;
    const char* dash; // "" for a solid line
};

// Each marker's line runs down beside its label, the labels in rows under the lanes, laid out so
// that no line passes through another's label: a label's box holds its text and a margin on each
// side, and leaves its own line just outside.
void DrawMarkers(std::string* svg, const Frame& frame, const std::vector<Marker>& markers,
                 const std::vector<PlotLabel>& labels, const std::vector<PlacedLabel>& placed) {
    auto baseline = [](int row) { return LABEL_TOP + 12 + row * LABEL_ROW; };
    for (std::size_t i = 0; i < markers.size(); ++i) {
        const Marker& marker = markers[i];
        const double x = frame.X(marker.ms);
        Put(svg,
            "<line x1=\"%.1f\" x2=\"%.1f\" y1=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" "
            "stroke-width=\"1.5\"%s%s%s/>\n",
            x, x, STATE_TOP - 2, baseline(placed[i].row) + 3, marker.colour,
            *marker.dash ? " stroke-dasharray=\"" : "", marker.dash, *marker.dash ? "\"" : "");
    }
    for (std::size_t i = 0; i < markers.size(); ++i) {
        // The box fills its row from top to bottom, so that no line shows between two rows.
        const double y = baseline(placed[i].row);
        const double left = placed[i].left + LABEL_MARGIN - 2;
        const double width = labels[i].width - 2 * LABEL_MARGIN + 4;
        Put(svg,
            "<rect class=\"label\" x=\"%.1f\" y=\"%.0f\" width=\"%.1f\" height=\"%.0f\" "
            "fill=\"white\"/><text x=\"%.1f\" y=\"%.0f\" fill=\"%s\"%s>",
            left, y - 13, width, LABEL_ROW,
            placed[i].endsAtX ? labels[i].x - LABEL_MARGIN : placed[i].left + LABEL_MARGIN, y,
            markers[i].colour, placed[i].endsAtX ? " text-anchor=\"end\"" : "");
        *svg += XmlText(markers[i].text) + "</text>\n";
    }
}

struct LegendItem {
    std::string text;
    std::string swatch; // drawn at (0,0), 14 by 12
};

// The states seen and the kinds of flag mark drawn, nothing else.
std::vector<LegendItem> Legend(std::uint32_t statesSeen, const MarkKinds& kinds) {
    std::vector<LegendItem> legend;
    std::uint32_t known = 0;
    for (const auto& state : STATE_NAMES) {
        known |= StateSeenBit(state.state);
        if (statesSeen & StateSeenBit(state.state)) {
            legend.push_back({std::to_string(state.state) + " " + state.name,
                              std::string("<rect width=\"14\" height=\"12\" fill=\"") +
                                  StateColour(state.state) + "\"/>"});
        }
    }
    if (statesSeen & ~known) {
        legend.push_back({"an unknown state", "<rect width=\"14\" height=\"12\" fill=\"#000\"/>"});
    }
    const std::string colour = FLAG_COLOUR;
    if (kinds.tick) {
        legend.push_back(
            {"flag raised, taken at once",
             "<rect x=\"5\" y=\"4\" width=\"2\" height=\"8\" fill=\"" + colour + "\"/>"});
    }
    if (kinds.burst) {
        legend.push_back({"flag raised again and again, each taken at once",
                          "<line x1=\"0\" x2=\"14\" y1=\"8\" y2=\"8\" stroke=\"" + colour +
                              "\" stroke-width=\"8\" stroke-dasharray=\"" + BURST_DASHES + "\"/>"});
    }
    if (kinds.held) {
        legend.push_back({"flag raised, held until the host cleared it",
                          "<rect width=\"14\" height=\"12\" fill=\"" + colour +
                              "\"/><rect x=\"12.5\" width=\"1.5\" height=\"12\" fill=\"" +
                              CLEAR_COLOUR + "\"/>"});
    }
    if (kinds.open) {
        legend.push_back({"flag raised, never cleared",
                          "<rect x=\"0.5\" y=\"0.5\" width=\"13\" height=\"11\" fill=\"" + colour +
                              "\" fill-opacity=\"0.4\" stroke=\"" + colour +
                              "\" stroke-dasharray=\"3 2\"/>"});
    }
    return legend;
}

} // namespace

std::string PlotRecorder::Svg(int loadLevel, std::int64_t faultMs, const std::string& title) const {
    const std::uint64_t endMs = std::max(endMs_, lastMs_);
    const Frame frame{static_cast<double>(std::max<std::uint64_t>(endMs, 1))};

    // The lanes first, into their own string: the height depends on the labels and the legend.
    std::string lanes;
    DrawAxis(&lanes, frame);
    DrawStates(&lanes, frame, samples_, endMs, any_ ? &last_ : nullptr);
    MarkKinds kinds;
    for (int flag = 0; flag < PLOT_FLAG_COUNT; ++flag) {
        std::vector<FlagMark> marks = marks_[flag];
        bool endsOpen = false;
        if (up_[flag]) {
            // Still up at the end: held as long as the run lasted, or just raised.
            const std::uint64_t from = upSinceMs_[flag];
            endsOpen = endMs - from >= HELD_FLAG_MS;
            marks.push_back({from, endMs, 1, upError_[flag], upError_[flag], endsOpen});
        }
        DrawFlagLane(&lanes, frame, flag, marks, endsOpen, &kinds);
    }
    for (int counter = 0; counter < PLOT_COUNTER_COUNT; ++counter) {
        DrawCounterLane(&lanes, frame, counter, samples_, last_, largest_[counter], endMs);
    }

    std::vector<Marker> markers;
    if (faultMs >= 0) {
        markers.push_back({static_cast<std::uint64_t>(faultMs),
                           "first fault " + SecondsText(faultMs), "#b71c1c", ""});
    }
    if (stopMs_ != 0) {
        markers.push_back({stopMs_, "stop requested " + SecondsText(stopMs_), "#000000", "4 3"});
    }
    // The host's events of one moment (running and loadLevel written together) share a label.
    for (std::size_t i = 0; i < events_.size();) {
        std::string what = events_[i].what;
        std::size_t next = i + 1;
        for (; next < events_.size() && events_[next].ms == events_[i].ms; ++next) {
            what += ", " + events_[next].what;
        }
        markers.push_back(
            {events_[i].ms, what + " " + SecondsText(events_[i].ms), "#616161", "1 3"});
        i = next;
    }
    if (endMs_ != 0) {
        const std::string end = !endLabel_.empty() ? endLabel_ + " "
                                : ended_           ? "plugin ended "
                                                   : "plugin killed ";
        markers.push_back({endMs_, end + SecondsText(endMs_), "#d32f2f", "6 2"});
    }
    std::vector<PlotLabel> labels;
    for (const Marker& marker : markers) {
        labels.push_back(
            {frame.X(marker.ms), TextWidth(marker.text, FONT_SIZE) + 2 * LABEL_MARGIN});
    }
    const std::vector<PlacedLabel> placed = PlaceLabels(labels, 4, WIDTH - 4, 10);
    int labelRows = 0;
    for (const PlacedLabel& label : placed) {
        labelRows = std::max(labelRows, label.row + 1);
    }

    // The legend flows in rows across the picture, under the labels.
    const std::vector<LegendItem> legend = Legend(statesSeen_, kinds);
    const double legendTop = LABEL_TOP + labelRows * LABEL_ROW + 10;
    std::string legendSvg = "<g class=\"legend\">\n";
    double x = 10, y = legendTop;
    for (const LegendItem& item : legend) {
        const double itemWidth = 20 + TextWidth(item.text, FONT_SIZE);
        if (x > 10 && x + itemWidth > WIDTH - 10) {
            x = 10;
            y += LEGEND_ROW;
        }
        Put(&legendSvg, "<g transform=\"translate(%.1f %.0f)\">", x, y);
        legendSvg +=
            item.swatch + "<text x=\"20\" y=\"11\">" + XmlText(item.text) + "</text></g>\n";
        x += itemWidth + 18;
    }
    legendSvg += "</g>\n";
    const double height = (legend.empty() ? legendTop : y + LEGEND_ROW) + 6;

    std::string svg;
    Put(&svg,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "viewBox=\"0 0 %.0f %.0f\" font-family=\"sans-serif\" font-size=\"%.0f\">\n"
        "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n",
        WIDTH, height, WIDTH, height, FONT_SIZE);
    const std::string thinned = stride_ > 1 ? std::string(", the state and the counters") +
                                                  (stopMs_ != 0 ? " up to the stop" : "") +
                                                  " from 1 look in " + std::to_string(stride_)
                                            : "";
    svg += "<text x=\"10\" y=\"22\" font-size=\"14\">" + XmlText(title);
    Put(&svg, ": load level %d, %.1f s", loadLevel, frame.spanMs / 1000.0);
    svg += thinned + "</text>\n" + lanes;
    DrawMarkers(&svg, frame, markers, labels, placed);
    svg += legendSvg + "</svg>\n";
    return svg;
}
