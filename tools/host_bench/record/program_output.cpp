// program_output.cpp: a program's output, kept within a bound and shown escaped.
#include "record/program_output.h"

#include <algorithm>
#include <cstdio>

namespace {

// `text` cut into lines at LF, a CR right before it dropped; the last line without its end too.
void SplitLines(const std::string& text, std::vector<std::string>* lines) {
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        const bool whole = end != std::string::npos;
        if (!whole) {
            end = text.size();
        }
        std::size_t last = end;
        // A CR at the very end of text without an LF stays in the line: only a found LF makes it
        // part of a line end.
        if (whole && last > from && text[last - 1] == '\r') {
            --last;
        }
        lines->push_back(EscapedLine(std::string_view(text).substr(from, last - from),
                                     ProgramOutput::LINE_WIDTH));
        // After an LF that ends the text this equals text.size(), so no empty line follows: "a\n"
        // gives one line, "a\n\nb" gives three.
        from = end + 1;
    }
}

} // namespace

ProgramOutput::ProgramOutput(std::size_t headBytes, std::size_t tailBytes)
    : headBytes_(headBytes), tailBytes_(tailBytes) {}

// The first headBytes_ bytes ever written stay in head_ and the rest goes to tail_; one call may
// feed both. With bounds of 4 and 4, "abcdef" and then "ghijk" leave "abcd" in the head and "hijk"
// in the tail, with the 3 bytes "efg" left out.
void ProgramOutput::Append(const char* data, std::size_t size) {
    // An empty piece has no last byte to read below.
    if (size == 0) {
        return;
    }
    total_ += size;
    lines_ += static_cast<std::uint64_t>(std::count(data, data + size, '\n'));
    lastByte_ = data[size - 1];
    const std::size_t toHead = std::min(size, headBytes_ - head_.size());
    head_.append(data, toHead);
    data += toHead;
    size -= toHead;
    if (size == 0) {
        return;
    }
    // A piece that fills the bound alone replaces the tail, so tail_ never grows to the size of
    // the piece.
    if (size >= tailBytes_) {
        tail_.assign(data + size - tailBytes_, tailBytes_);
        tailFrom_ = 0;
        return;
    }
    tail_.append(data, size);
    if (TailSize() > tailBytes_) {
        tailFrom_ = tail_.size() - tailBytes_;
    }
    if (tailFrom_ >= tailBytes_) {
        tail_.erase(0, tailFrom_);
        tailFrom_ = 0;
    }
}

std::vector<std::string> ProgramOutput::KeptLines() const {
    std::vector<std::string> lines;
    const std::string tail = tail_.substr(tailFrom_);
    // With nothing dropped, head and tail are joined before the split, because a line may run from
    // one into the other.
    if (leftOut() == 0) {
        SplitLines(head_ + tail, &lines);
        return lines;
    }
    SplitLines(head_, &lines);
    // Built a piece at a time: GCC 12 sees an overlap in "[" + text that is not there.
    std::string marker = "[";
    marker += std::to_string(leftOut());
    marker += " bytes left out]";
    lines.push_back(marker);
    SplitLines(tail, &lines);
    return lines;
}

std::vector<std::string> ProgramOutput::LastLines(std::size_t count) const {
    std::vector<std::string> lines;
    const std::string tail = tail_.substr(tailFrom_);
    // Once bytes are missing only the tail is split, and its first line may then begin in the
    // middle of the one written.
    SplitLines(leftOut() == 0 ? head_ + tail : tail, &lines);
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    }
    return lines;
}

std::string OutputExtent(const ProgramOutput& output) {
    if (output.empty()) {
        return "no output";
    }
    std::string text = std::to_string(output.lines()) + (output.lines() == 1 ? " line" : " lines");
    if (output.leftOut() > 0) {
        // The total less the dropped bytes and the tail's is what the head holds.
        text += ", " + std::to_string(output.total()) + " bytes, of which the first " +
                std::to_string(output.total() - output.leftOut() - output.tailKept()) +
                " and the last " + std::to_string(output.tailKept()) + " are kept";
    }
    return text;
}

std::string OutputShown(const ProgramOutput& output, std::size_t count, const std::string& whose,
                        const std::string& indent) {
    if (output.empty()) {
        return "none\n";
    }
    const std::vector<std::string> last = output.LastLines(count);
    std::string text = OutputExtent(output);
    // lines() counts what was written, so this holds when either `count` or the byte bound cut
    // lines away.
    if (last.size() < output.lines()) {
        text += "; the last " + std::to_string(last.size());
    }
    text += ", " + whose + " own, escaped:\n";
    for (const std::string& line : last) {
        text += indent + "| " + line + "\n";
    }
    return text;
}
