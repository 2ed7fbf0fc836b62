// recording.cpp: the run as a CSV trace and as an SVG timeline.
#include "recording.h"

#include <algorithm>
#include <cstdio>

#include "block_fields.h"

bool WriteTrace(const std::string& path, const RunRecord& record) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    std::fprintf(file, "ms,field,value\n");
    PluginInterfaceBlock previous{};
    for (const Sample& sample : record.samples) {
        for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
            const BlockField& field = BLOCK_FIELDS[i];
            if (!FieldChanged(previous, sample.block, field)) {
                continue;
            }
            std::string value = FieldValue(sample.block, field);
            // A text comes quoted, with its own quotes escaped, which is CSV's quoting too.
            std::fprintf(file, "%llu,%s,%s\n", static_cast<unsigned long long>(sample.ms),
                         field.name, value.c_str());
        }
        previous = sample.block;
    }
    if (record.stopMs) {
        std::fprintf(file, "%llu,host,\"stop requested\"\n",
                     static_cast<unsigned long long>(record.stopMs));
    }
    std::fprintf(file, "%llu,host,\"%s\"\n", static_cast<unsigned long long>(record.endMs),
                 record.ended ? "plugin ended" : "plugin killed");
    return std::fclose(file) == 0;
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

struct Series {
    const char* name;
    const char* colour;
    std::int64_t (*value)(const PluginInterfaceBlock&);
};

const Series SERIES[] = {
    {"writeCount", "#1565c0", [](const PluginInterfaceBlock& b) { return b.writeCount; }},
    {"readCount", "#2e7d32", [](const PluginInterfaceBlock& b) { return b.readCount; }},
    {"verifyCount", "#ef6c00", [](const PluginInterfaceBlock& b) { return b.verifyCount; }},
    {"cycleCount", "#6a1b9a",
     [](const PluginInterfaceBlock& b) { return static_cast<std::int64_t>(b.cycleCount); }},
};

} // namespace

bool WritePlot(const std::string& path, const RunRecord& record) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    const double width = 1000, left = 90, right = 20, bandTop = 40, bandHeight = 40;
    const double plotTop = 110, plotHeight = 260, height = 460;
    const double span = static_cast<double>(std::max<std::uint64_t>(record.endMs, 1));
    auto x = [&](std::uint64_t ms) { return left + (width - left - right) * (ms / span); };

    std::fprintf(file,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
                 "font-family=\"sans-serif\" font-size=\"12\">\n",
                 width, height);
    std::fprintf(file, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    std::fprintf(file,
                 "<text x=\"%.0f\" y=\"20\" font-size=\"14\">host bench run: load level %d, "
                 "%.1f s</text>\n",
                 left, record.loadLevel, span / 1000.0);

    // The state as coloured bands.
    std::fprintf(file, "<text x=\"10\" y=\"%.0f\">state</text>\n", bandTop + 25);
    // One band for each run of samples in the same state.
    for (std::size_t i = 0; i < record.samples.size();) {
        const std::int32_t state = record.samples[i].block.state;
        std::size_t next = i + 1;
        while (next < record.samples.size() && record.samples[next].block.state == state) {
            ++next;
        }
        const std::uint64_t from = record.samples[i].ms;
        const std::uint64_t until =
            next < record.samples.size() ? record.samples[next].ms : record.endMs;
        std::fprintf(file,
                     "<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" height=\"%.0f\" fill=\"%s\">"
                     "<title>state %d</title></rect>\n",
                     x(from), bandTop, x(until) - x(from), bandHeight, StateColour(state), state);
        i = next;
    }

    // The counters and cycleCount, each scaled to its own largest value.
    std::fprintf(file,
                 "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" "
                 "stroke=\"#9e9e9e\"/>\n",
                 left, plotTop, width - left - right, plotHeight);
    int legend = 0;
    for (const Series& series : SERIES) {
        std::int64_t largest = 1;
        for (const Sample& s : record.samples) {
            largest = std::max(largest, series.value(s.block));
        }
        std::fprintf(file, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"",
                     series.colour);
        for (const Sample& s : record.samples) {
            const double y = plotTop + plotHeight -
                             plotHeight * static_cast<double>(series.value(s.block)) / largest;
            std::fprintf(file, "%.2f,%.2f ", x(s.ms), y);
        }
        std::fprintf(file, "\"/>\n");
        std::fprintf(file, "<text x=\"%.0f\" y=\"%.0f\" fill=\"%s\">%s (top: %lld)</text>\n",
                     left + 200.0 * legend, plotTop + plotHeight + 20, series.colour, series.name,
                     static_cast<long long>(largest));
        ++legend;
    }

    // A mark at each error, and the stop request and the end.
    std::int32_t errors = 0;
    for (const Sample& s : record.samples) {
        if (s.block.errorCount != errors) {
            errors = s.block.errorCount;
            std::fprintf(file,
                         "<line x1=\"%.2f\" x2=\"%.2f\" y1=\"%.0f\" y2=\"%.0f\" stroke=\"#d32f2f\" "
                         "stroke-opacity=\"0.6\"><title>error %d</title></line>\n"
                         "<text x=\"%.2f\" y=\"%.0f\" fill=\"#d32f2f\" text-anchor=\"middle\">"
                         "E%d</text>\n",
                         x(s.ms), x(s.ms), plotTop, plotTop + plotHeight, errors, x(s.ms),
                         plotTop - 4, errors);
        }
    }
    auto marker = [&](std::uint64_t ms, const char* colour, const char* label, double below) {
        std::fprintf(file,
                     "<line x1=\"%.2f\" x2=\"%.2f\" y1=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" "
                     "stroke-dasharray=\"4 3\"/>\n<text x=\"%.2f\" y=\"%.0f\" fill=\"%s\" "
                     "text-anchor=\"end\">%s</text>\n",
                     x(ms), x(ms), bandTop, plotTop + plotHeight, colour, x(ms) - 3,
                     plotTop + plotHeight + below, colour, label);
    };
    if (record.stopMs) {
        marker(record.stopMs, "#000000", "stop requested", 38);
    }
    marker(record.endMs, "#d32f2f", record.ended ? "plugin ended" : "plugin killed", 54);

    const struct {
        std::int32_t state;
        const char* name;
    } legendStates[] = {{0, "starting"}, {3, "writing"}, {4, "reading"}, {5, "verifying"},
                        {6, "sleeping"}, {7, "stopped"}, {9, "closed"}};
    double lx = left;
    for (const auto& l : legendStates) {
        std::fprintf(file,
                     "<rect x=\"%.0f\" y=\"%.0f\" width=\"12\" height=\"12\" fill=\"%s\"/>"
                     "<text x=\"%.0f\" y=\"%.0f\">%d %s</text>\n",
                     lx, height - 30, StateColour(l.state), lx + 16, height - 20, l.state, l.name);
        lx += 110;
    }
    std::fprintf(file, "</svg>\n");
    return std::fclose(file) == 0;
}
