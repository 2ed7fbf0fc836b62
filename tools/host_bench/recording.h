// recording.h: what the host bench saw during a run: a CSV trace written as the run goes, and the
// samples of an SVG timeline, thinned out on a long run so that memory stays flat.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "interface_block.h"

// One line a change, in time order: ms,field,value; the host's own events as ms,host,"what".
class TraceWriter {
  public:
    ~TraceWriter();
    // False when the file cannot be opened.
    bool Open(const std::string& path);
    bool open() const { return file_ != nullptr; }
    void Change(std::uint64_t ms, const PluginInterfaceBlock& look);
    void Event(std::uint64_t ms, const char* what);
    // False when a write or the close failed.
    bool Close();

  private:
    std::FILE* file_ = nullptr;
    bool failed_ = false;
    PluginInterfaceBlock previous_{};
};

struct Sample {
    std::uint64_t ms;
    PluginInterfaceBlock block;
};

class PlotRecorder {
  public:
    explicit PlotRecorder(std::size_t limit = 4096) : limit_(limit) {}
    // Kept at most `limit` at a time: when full, every other sample goes, and from then on only
    // every other one is taken, so a long run keeps its shape at a coarser grain.
    void Add(std::uint64_t ms, const PluginInterfaceBlock& block);
    void Stop(std::uint64_t ms) { stopMs_ = ms; }
    void End(std::uint64_t ms, bool ended) {
        endMs_ = ms;
        ended_ = ended;
    }
    std::size_t size() const { return samples_.size(); }

    // The timeline: states as coloured bands, the counters and cycleCount as lines, a mark at
    // each error, the stop request, the end, and the first fault when `faultMs` is not -1.
    std::string Svg(int loadLevel, std::int64_t faultMs) const;

  private:
    std::size_t limit_;
    std::size_t stride_ = 1;
    std::size_t offered_ = 0;
    std::vector<Sample> samples_;
    std::uint64_t stopMs_ = 0;
    std::uint64_t endMs_ = 0;
    bool ended_ = false;
};

// False when the file cannot be written whole.
bool WriteTextFile(const std::string& path, const std::string& text);
