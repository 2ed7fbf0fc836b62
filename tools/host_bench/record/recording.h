// recording.h: what the host bench saw during a run: a CSV trace written as the run goes, and the
// samples of an SVG timeline, thinned out on a long run so that memory stays flat.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "interface_block.h"
#include "record/field_rates.h"
#include "record/timeline_lanes.h"

// One line a change, in time order: ms,field,value; the host's own events as ms,host,"what". A
// field that changes faster than any host reads it is written in summary (record/field_rates.h):
// for each span of its changes not written one by one a host line that counts them, once its
// second has ended (or before the next host event), and then the field's value as it is then.
class TraceWriter {
  public:
    ~TraceWriter();
    // False when the file cannot be opened.
    bool Open(const std::string& path);
    bool open() const { return file_ != nullptr; }
    void Change(std::uint64_t ms, const PluginInterfaceBlock& look);
    void Event(std::uint64_t ms, const char* what);
    // A run begun again at `ms` of this trace: its own times, from 0, follow on from there.
    void ContinueAt(std::uint64_t ms) { offsetMs_ += ms; }
    // False when a write or the close failed.
    bool Close();

  private:
    void Line(std::uint64_t ms, const char* field, const std::string& value);
    void Bursts(std::uint64_t ms, bool all);

    std::FILE* file_ = nullptr;
    bool failed_ = false;
    std::uint64_t lastMs_ = 0;
    PluginInterfaceBlock previous_{};
    PluginInterfaceBlock written_{}; // the block as the lines written so far give it
    FieldRates rates_;
    std::uint64_t offsetMs_ = 0;
};

struct Sample {
    std::uint64_t ms;
    PluginInterfaceBlock block;
};

// A flag's time up: from the plugin's raise to the host's clear. Raises that the host took at once
// and that came close together are kept as one mark with their number, so that a long run keeps
// its marks within a bound, as it does its samples.
struct FlagMark {
    std::uint64_t fromMs; // the (first) raise
    std::uint64_t toMs;   // the (last) clear
    std::uint32_t raises;
    std::int32_t firstError; // errorCount at the first and the last raise
    std::int32_t lastError;
    bool held; // up for HELD_FLAG_MS or longer: the host kept it
};

// A flag up this long was held by the host; a shorter one was taken at once.
constexpr std::uint64_t HELD_FLAG_MS = 20;

class PlotRecorder {
  public:
    explicit PlotRecorder(std::size_t limit = 4096) : limit_(limit) {}
    // Every look that changed, the looks right after the host cleared a flag included. Kept at
    // most `limit` at a time until the stop: when full, every other sample goes, and from then on
    // only every other one is taken, so a long run keeps its shape at a coarser grain. From the
    // stop on, every look is kept, `limit` more at the most, and then every change of the state,
    // `limit` more again. The flags' raises and clears, the states seen and the last look are
    // taken from every look, before the thinning.
    void Add(std::uint64_t ms, const PluginInterfaceBlock& block);
    void Stop(std::uint64_t ms) { stopMs_ = ms; }
    // `label`, when given, names the end in place of "plugin ended" (a watch that stopped).
    void End(std::uint64_t ms, bool ended, const std::string& label = "") {
        endMs_ = ms;
        ended_ = ended;
        endLabel_ = label;
    }
    // A host event other than the stop request and the end (a window asked to close, a button
    // pressed): a marked line with `what` as its label. The first 32 are kept.
    void Event(std::uint64_t ms, const std::string& what);
    std::size_t size() const { return samples_.size(); }
    const std::vector<FlagMark>& marks(int flag) const { return marks_[flag]; }

    // The timeline under `title` (what was recorded: a run, a watch): the state as coloured
    // bands, a lane for each flag with its raises and the host's clears, a lane for each counter
    // on its own scale, the stop request, the end, the host's events and the first fault when
    // `faultMs` is not -1, and a legend of what was drawn.
    std::string Svg(int loadLevel, std::int64_t faultMs,
                    const std::string& title = "host bench run") const;

  private:
    void TrackFlags(std::uint64_t ms, const PluginInterfaceBlock& block);
    void Append(int flag, const FlagMark& mark);
    void Compact(int flag);

    std::size_t limit_;
    std::size_t stride_ = 1;
    std::size_t offered_ = 0;
    std::size_t keptAfterStop_ = 0;
    std::size_t statesAfterStop_ = 0;
    std::vector<Sample> samples_;
    std::uint64_t stopMs_ = 0;
    std::uint64_t endMs_ = 0;
    std::uint64_t lastMs_ = 0;
    bool ended_ = false;
    std::string endLabel_;
    std::uint32_t statesSeen_ = 0; // bit n: state n; bit 31: a state outside 0..30
    // From every look: the last one, and each counter's largest value.
    bool any_ = false;
    Sample last_{};
    std::int64_t largest_[PLOT_COUNTER_COUNT] = {};
    std::vector<FlagMark> marks_[PLOT_FLAG_COUNT];
    std::uint64_t mergeGapMs_[PLOT_FLAG_COUNT] = {};
    bool up_[PLOT_FLAG_COUNT] = {};
    std::uint64_t upSinceMs_[PLOT_FLAG_COUNT] = {};
    std::int32_t upError_[PLOT_FLAG_COUNT] = {};
    struct HostEvent {
        std::uint64_t ms;
        std::string what;
    };
    std::vector<HostEvent> events_;
};

// The timeline's labels (timeline_svg.cpp). A label of the timeline to be placed under its lanes:
// the x of the line it belongs to and the width of its text.
struct PlotLabel {
    double x;
    double width;
};

// Where a label went: its left edge, its row (0 nearest the lanes), and whether it ends at its x
// rather than starting there.
struct PlacedLabel {
    double left;
    int row;
    bool endsAtX;
};

// Lays out labels so that none covers another and no label's line (at its x, running down to its
// own row) passes through another label: each starts at its x, or ends there when it would pass
// `maxX` (and never starts left of `minX`); it takes the first row where it keeps `gap` from every
// label of that row and where no line crosses it or is crossed by its own. Where no row is free of
// crossings (a line inside a label that ends at its own x, at the right edge), its own line may
// cross one. The result is in the order of `labels`.
std::vector<PlacedLabel> PlaceLabels(const std::vector<PlotLabel>& labels, double minX, double maxX,
                                     double gap);

// The width of a text in the timeline's sans-serif face, a little generous, so that boxes laid out
// with it do not touch.
double TextWidth(const std::string& text, double fontSize);

// False when the file cannot be written whole.
bool WriteTextFile(const std::string& path, const std::string& text);
