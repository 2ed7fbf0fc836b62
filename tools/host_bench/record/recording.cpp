// recording.cpp: the run as a CSV trace, and what the timeline keeps of it.
#include "record/recording.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "record/file_open.h"
#include "rules/block_fields.h"

TraceWriter::~TraceWriter() {
    Close();
}

bool TraceWriter::Open(const std::string& path) {
    file_ = OpenFile(path, "w");
    if (file_ == nullptr) {
        return false;
    }
    failed_ = std::fprintf(file_, "ms,field,value\n") < 0;
    return true;
}

void TraceWriter::Line(std::uint64_t ms, const char* field, const std::string& value) {
    failed_ = std::fprintf(file_, "%llu,%s,%s\n", static_cast<unsigned long long>(ms), field,
                           value.c_str()) < 0 ||
              failed_;
}

// The spans of changes not written one by one, each counted, and the field's value after it.
void TraceWriter::Bursts(std::uint64_t ms, bool all) {
    for (const FieldBurst& burst : rates_.Due(ms, all)) {
        const BlockField& field = BLOCK_FIELDS[burst.field];
        // Built a piece at a time: GCC 12 sees an overlap in "\"" + text that is not there.
        std::string quoted = "\"";
        quoted += BurstText(burst);
        quoted += '"';
        Line(ms, "host", quoted);
        if (FieldChanged(written_, previous_, field)) {
            Line(ms, field.name, FieldValue(previous_, field));
            std::memcpy(reinterpret_cast<char*>(&written_) + field.offset,
                        reinterpret_cast<const char*>(&previous_) + field.offset,
                        static_cast<std::size_t>(field.width));
        }
    }
}

void TraceWriter::Change(std::uint64_t ms, const PluginInterfaceBlock& look) {
    if (file_ == nullptr) {
        return;
    }
    ms += offsetMs_;
    lastMs_ = ms;
    Bursts(ms, false);
    const std::uint32_t shown = rates_.Count(ms, look);
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        const BlockField& field = BLOCK_FIELDS[i];
        if (!FieldChanged(previous_, look, field) || (shown & (std::uint32_t{1} << i)) == 0) {
            continue;
        }
        // A text comes quoted, with its own quotes escaped, which is CSV's quoting too.
        Line(ms, field.name, FieldValue(look, field));
        std::memcpy(reinterpret_cast<char*>(&written_) + field.offset,
                    reinterpret_cast<const char*>(&look) + field.offset,
                    static_cast<std::size_t>(field.width));
    }
    previous_ = look;
}

void TraceWriter::Event(std::uint64_t ms, const char* what) {
    ms += offsetMs_;
    if (file_ != nullptr) {
        lastMs_ = std::max(lastMs_, ms);
        Bursts(lastMs_, true);
        failed_ = std::fprintf(file_, "%llu,host,\"%s\"\n", static_cast<unsigned long long>(ms),
                               what) < 0 ||
                  failed_;
        std::fflush(file_);
    }
}

bool TraceWriter::Close() {
    if (file_ == nullptr) {
        return !failed_;
    }
    Bursts(lastMs_, true);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    failed_ = failed_ || !closed;
    return !failed_;
}

namespace {

constexpr std::size_t MAX_EVENTS = 32;

} // namespace

void PlotRecorder::Add(std::uint64_t ms, const PluginInterfaceBlock& block) {
    TrackFlags(ms, block);
    statesSeen_ |= StateSeenBit(block.state);
    lastMs_ = std::max(lastMs_, ms);
    any_ = true;
    last_ = {ms, block};
    for (int c = 0; c < PLOT_COUNTER_COUNT; ++c) {
        largest_[c] = std::max(largest_[c], COUNTER_LANES[c].value(block));
    }
    // From the stop on the looks are no longer thinned, so that the run's end is drawn as it
    // went: every look, up to the bound once more, and beyond that every change of the state, up
    // to the bound again.
    if (stopMs_ != 0 && ms >= stopMs_) {
        const bool newState = samples_.empty() || samples_.back().block.state != block.state;
        if (keptAfterStop_ < limit_) {
            ++keptAfterStop_;
            samples_.push_back({ms, block});
        } else if (newState && statesAfterStop_ < limit_) {
            ++statesAfterStop_;
            samples_.push_back({ms, block});
        }
        return;
    }
    if (offered_++ % stride_ != 0) {
        return;
    }
    if (samples_.size() >= limit_) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < samples_.size(); i += 2) {
            samples_[kept++] = samples_[i];
        }
        samples_.resize(kept);
        stride_ *= 2;
    }
    samples_.push_back({ms, block});
}

void PlotRecorder::Event(std::uint64_t ms, const std::string& what) {
    if (events_.size() < MAX_EVENTS) {
        events_.push_back({ms, what});
    }
}

// A flag is up while it holds 1: the pattern a poisoned block starts with is not a raise.
void PlotRecorder::TrackFlags(std::uint64_t ms, const PluginInterfaceBlock& block) {
    for (int flag = 0; flag < PLOT_FLAG_COUNT; ++flag) {
        const bool up = block.*FLAG_LANES[flag].member == 1;
        if (up && !up_[flag]) {
            upSinceMs_[flag] = ms;
            upError_[flag] = block.errorCount;
        } else if (!up && up_[flag]) {
            const std::uint64_t from = upSinceMs_[flag];
            Append(flag, {from, ms, 1, upError_[flag], upError_[flag], ms - from >= HELD_FLAG_MS});
        }
        up_[flag] = up;
    }
}

// Raises taken at once join the mark before them when they come within the lane's merge gap; the
// gap is 0 until the lane is full.
void PlotRecorder::Append(int flag, const FlagMark& mark) {
    std::vector<FlagMark>& marks = marks_[flag];
    if (!marks.empty() && !mark.held && !marks.back().held &&
        mark.fromMs - marks.back().toMs <= mergeGapMs_[flag]) {
        FlagMark& last = marks.back();
        last.toMs = mark.toMs;
        last.raises += mark.raises;
        last.lastError = mark.lastError;
    } else {
        marks.push_back(mark);
    }
    if (marks.size() > std::max<std::size_t>(limit_ / 2, 8)) {
        Compact(flag);
    }
}

// Doubles the merge gap until the lane holds half its bound. Marks of one kind merge first; once
// the gap is a sizeable part of the whole run, a held mark takes in its neighbours too, so that the
// bound holds whatever the pattern.
void PlotRecorder::Compact(int flag) {
    std::vector<FlagMark>& marks = marks_[flag];
    const std::size_t bound = std::max<std::size_t>(limit_ / 2, 8);
    while (marks.size() > bound / 2) {
        std::uint64_t& gap = mergeGapMs_[flag];
        gap = gap == 0 ? 1 : gap * 2;
        const std::uint64_t span = marks.back().toMs - marks.front().fromMs;
        const bool mixed = gap * (bound / 4) > span;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            const FlagMark& mark = marks[i];
            if (kept > 0) {
                FlagMark& last = marks[kept - 1];
                if (mark.fromMs - last.toMs <= gap && (mixed || last.held == mark.held)) {
                    last.toMs = mark.toMs;
                    last.raises += mark.raises;
                    last.lastError = mark.lastError;
                    last.held = last.held || mark.held;
                    continue;
                }
            }
            marks[kept++] = mark;
        }
        marks.resize(kept);
    }
}

bool WriteTextFile(const std::string& path, const std::string& text) {
    std::FILE* file = OpenFile(path, "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fclose(file) == 0 && written;
}
