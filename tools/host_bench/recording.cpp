// recording.cpp: the run as a CSV trace and as an SVG timeline.
#include "recording.h"

#include <algorithm>
#include <cstdio>

#include "block_fields.h"

// Turns the interface blocks seen during a run into a CSV trace, written to disk as it goes, and
// an SVG timeline built in memory. The trace compares each block with the last one and writes a
// row for each changed field; without an open file its calls do nothing, and the destructor closes
// what is still open. The plot thins its samples as they arrive. Svg scales time by the moment
// passed to End, so End has to come before it. WriteTextFile puts a finished string on disk.
TraceWriter::~TraceWriter() {
    Close();
}

bool TraceWriter::Open(const std::string& path) {
    file_ = std::fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        return false;
    }
    // A negative result from fprintf is a failure. Plain assignment starts the flag afresh for
    // this file.
    failed_ = std::fprintf(file_, "ms,field,value\n") < 0;
    return true;
}

void TraceWriter::Change(std::uint64_t ms, const PluginInterfaceBlock& look) {
    if (file_ == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        const BlockField& field = BLOCK_FIELDS[i];
        // The first call compares with the value-initialised previous_, so fields that still match
        // it get no row.
        if (!FieldChanged(previous_, look, field)) {
            continue;
        }
        // A text comes quoted, with its own quotes escaped, which is CSV's quoting too.
        const std::string value = FieldValue(look, field);
        // The fprintf stands left of the || so that it runs even after an earlier failure; the
        // other way round, one failure would end all later rows.
        failed_ = std::fprintf(file_, "%llu,%s,%s\n", static_cast<unsigned long long>(ms),
                               field.name, value.c_str()) < 0 ||
                  failed_;
    }
    previous_ = look;
}

void TraceWriter::Event(std::uint64_t ms, const char* what) {
    if (file_ != nullptr) {
        failed_ = std::fprintf(file_, "%llu,host,\"%s\"\n", static_cast<unsigned long long>(ms),
                               what) < 0 ||
                  failed_;
        // Flushing here also pushes out the change rows buffered before this event, so they are in
        // the file even if the bench ends abruptly.
        std::fflush(file_);
    }
}

bool TraceWriter::Close() {
    if (file_ == nullptr) {
        return !failed_;
    }
    // fclose writes out what is still buffered, so a full disk may show only here.
    const bool closed = std::fclose(file_) == 0;
    // With the pointer cleared, a second Close, such as the destructor's, just repeats the
    // verdict.
    file_ = nullptr;
    failed_ = failed_ || !closed;
    return !failed_;
}

void PlotRecorder::Add(std::uint64_t ms, const PluginInterfaceBlock& block) {
    // Every offer is counted, taken or not, so the stride runs over offers and not over kept
    // samples.
    if (offered_++ % stride_ != 0) {
        return;
    }
    if (samples_.size() >= limit_) {
        // Moves the even-numbered samples to the front in place. With a limit of 4, offers 0 to 3
        // are kept; offer 4 leaves 0 and 2, doubles the stride to 2 and is added itself, then 5 is
        // skipped and 6 is taken.
        std::size_t kept = 0;
        for (std::size_t i = 0; i < samples_.size(); i += 2) {
            samples_[kept++] = samples_[i];
        }
        samples_.resize(kept);
        stride_ *= 2;
    }
    samples_.push_back({ms, block});
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    // Binary mode keeps the line ends as they are in `text`.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first in the condition so that the file is closed even after a short write.
    return std::fclose(file) == 0 && written;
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
        // A state without a case is drawn black.
        return "#000000";
    }
}

struct Series {
    const char* name;
    const char* colour;
    // One function type for all the counters lets a single loop scale and draw each of them.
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

namespace {

// printf into a growing string.
template <typename... Args> void Put(std::string* out, const char* format, Args... args) {
    // One call adds at most 511 characters and cuts the rest, so long output such as a polyline is
    // put together from many calls.
    char line[512];
    const int length = std::snprintf(line, sizeof line, format, args...);
    if (length > 0) {
        // snprintf returns the length the whole text would have had: for 600, only the 511
        // characters in the buffer are appended.
        out->append(line,
                    static_cast<std::size_t>(length) < sizeof line ? length : sizeof line - 1);
    }
}

} // namespace

std::string PlotRecorder::Svg(int loadLevel, std::int64_t faultMs) const {
    std::string svg;
    std::string* file = &svg;
    const double width = 1000, left = 90, right = 20, bandTop = 40, bandHeight = 40;
    const double plotTop = 110, plotHeight = 260, height = 460;
    // At least 1 ms, so that x never divides by zero.
    const double span = static_cast<double>(std::max<std::uint64_t>(endMs_, 1));
    // Maps 0 to span onto 90 to 980; half the span falls at 90 + 890 * 0.5 = 535.
    auto x = [&](std::uint64_t ms) { return left + (width - left - right) * (ms / span); };

    Put(file,
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" "
        "font-family=\"sans-serif\" font-size=\"12\">\n",
        width, height);
    Put(file, "<rect width=\"100%%\" height=\"100%%\" fill=\"white\"/>\n");
    Put(file,
        "<text x=\"%.0f\" y=\"20\" font-size=\"14\">host bench run: load level %d, "
        "%.1f s</text>\n",
        left, loadLevel, span / 1000.0);

    // The state as coloured bands.
    Put(file, "<text x=\"10\" y=\"%.0f\">state</text>\n", bandTop + 25);
    // One band for each run of samples in the same state.
    for (std::size_t i = 0; i < samples_.size();) {
        const std::int32_t state = samples_[i].block.state;
        std::size_t next = i + 1;
        while (next < samples_.size() && samples_[next].block.state == state) {
            ++next;
        }
        const std::uint64_t from = samples_[i].ms;
        // A band lasts until the next state's first sample, and the last one until the end.
        // Samples at 0, 10 and 20 ms in states 3, 3 and 4 with the end at 30 give bands 0-20 and
        // 20-30.
        const std::uint64_t until = next < samples_.size() ? samples_[next].ms : endMs_;
        Put(file,
            "<rect x=\"%.2f\" y=\"%.0f\" width=\"%.2f\" height=\"%.0f\" fill=\"%s\">"
            "<title>state %d</title></rect>\n",
            x(from), bandTop, x(until) - x(from), bandHeight, StateColour(state), state);
        i = next;
    }

    // The counters and cycleCount, each scaled to its own largest value.
    Put(file,
        "<rect x=\"%.0f\" y=\"%.0f\" width=\"%.0f\" height=\"%.0f\" fill=\"none\" "
        "stroke=\"#9e9e9e\"/>\n",
        left, plotTop, width - left - right, plotHeight);
    int legend = 0;
    for (const Series& series : SERIES) {
        // Starting at 1 keeps a counter that stays at zero from dividing by zero; it runs flat
        // along the bottom.
        std::int64_t largest = 1;
        for (const Sample& s : samples_) {
            largest = std::max(largest, series.value(s.block));
        }
        Put(file, "<polyline fill=\"none\" stroke=\"%s\" stroke-width=\"1.5\" points=\"",
            series.colour);
        for (const Sample& s : samples_) {
            // SVG's y grows downwards, so the value is taken off the bottom edge: the largest
            // lands at 110, half of it at 240.
            const double y = plotTop + plotHeight -
                             plotHeight * static_cast<double>(series.value(s.block)) / largest;
            Put(file, "%.2f,%.2f ", x(s.ms), y);
        }
        Put(file, "\"/>\n");
        Put(file, "<text x=\"%.0f\" y=\"%.0f\" fill=\"%s\">%s (top: %lld)</text>\n",
            left + 200.0 * legend, plotTop + plotHeight + 20, series.colour, series.name,
            static_cast<long long>(largest));
        ++legend;
    }

    // A mark at each error, and the stop request and the end.
    std::int32_t errors = 0;
    for (const Sample& s : samples_) {
        // Compares with the count at the last mark, so a jump from 1 to 3 between samples draws
        // one mark, labelled E3.
        if (s.block.errorCount != errors) {
            errors = s.block.errorCount;
            Put(file,
                "<line x1=\"%.2f\" x2=\"%.2f\" y1=\"%.0f\" y2=\"%.0f\" stroke=\"#d32f2f\" "
                "stroke-opacity=\"0.6\"><title>error %d</title></line>\n"
                "<text x=\"%.2f\" y=\"%.0f\" fill=\"#d32f2f\" text-anchor=\"middle\">"
                "E%d</text>\n",
                x(s.ms), x(s.ms), plotTop, plotTop + plotHeight, errors, x(s.ms), plotTop - 4,
                errors);
        }
    }
    // `below` puts each label at its own depth under the plot (22, 38 or 54), so labels of marks
    // close in time do not overlap.
    auto marker = [&](std::uint64_t ms, const char* colour, const char* label, double below) {
        Put(file,
            "<line x1=\"%.2f\" x2=\"%.2f\" y1=\"%.0f\" y2=\"%.0f\" stroke=\"%s\" "
            "stroke-dasharray=\"4 3\"/>\n<text x=\"%.2f\" y=\"%.0f\" fill=\"%s\" "
            "text-anchor=\"end\">%s</text>\n",
            x(ms), x(ms), bandTop, plotTop + plotHeight, colour, x(ms) - 3,
            plotTop + plotHeight + below, colour, label);
    };
    // Zero stands for no stop request, and then no mark is drawn.
    if (stopMs_) {
        marker(stopMs_, "#000000", "stop requested", 38);
    }
    marker(endMs_, "#d32f2f", ended_ ? "plugin ended" : "plugin killed", 54);

    const struct {
        std::int32_t state;
        const char* name;
    } legendStates[] = {{0, "starting"}, {3, "writing"}, {4, "reading"}, {5, "verifying"},
                        {6, "sleeping"}, {7, "stopped"}, {9, "closed"}};
    double lx = left;
    for (const auto& l : legendStates) {
        Put(file,
            "<rect x=\"%.0f\" y=\"%.0f\" width=\"12\" height=\"12\" fill=\"%s\"/>"
            "<text x=\"%.0f\" y=\"%.0f\">%d %s</text>\n",
            lx, height - 30, StateColour(l.state), lx + 16, height - 20, l.state, l.name);
        lx += 110;
    }
    // Zero is a valid fault time here; only a negative value leaves the mark out.
    if (faultMs >= 0) {
        marker(static_cast<std::uint64_t>(faultMs), "#b71c1c", "first fault", 22);
    }
    Put(file, "</svg>\n");
    return svg;
}
