// program_output.h: what a program wrote to its standard output and error, kept within a bound
// however much it writes (its first and its last kilobytes), and shown escaped and cut to a width:
// every line marked as the program's, with no byte in it that a terminal or an XML reader takes
// for anything but text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rules/shown_text.h"

class ProgramOutput {
  public:
    static constexpr std::size_t HEAD_BYTES = 16 * 1024;
    static constexpr std::size_t TAIL_BYTES = 64 * 1024;
    // The most of a line that is shown, escaped; the rest is counted.
    static constexpr std::size_t LINE_WIDTH = 300;

    ProgramOutput() : ProgramOutput(HEAD_BYTES, TAIL_BYTES) {}
    ProgramOutput(std::size_t headBytes, std::size_t tailBytes);

    void Append(const char* data, std::size_t size);

    bool empty() const { return total_ == 0; }
    // Bytes written in all, and how many of them were dropped from the middle.
    std::uint64_t total() const { return total_; }
    std::uint64_t leftOut() const { return total_ - head_.size() - TailSize(); }
    std::size_t tailKept() const { return TailSize(); }
    // Lines written in all; a last line without its end counts.
    std::uint64_t lines() const { return lines_ + (lastByte_ != '\n' && total_ > 0); }

    // The lines kept, each escaped and cut to LINE_WIDTH, a CR before its line end taken as part of
    // the end. Where the middle was dropped, a line in brackets says how many bytes went.
    std::vector<std::string> KeptLines() const;
    // The last `count` lines written, as KeptLines shows them (fewer when fewer were kept).
    std::vector<std::string> LastLines(std::size_t count) const;

  private:
    std::size_t TailSize() const { return tail_.size() - tailFrom_; }

    std::size_t headBytes_;
    std::size_t tailBytes_;
    std::string head_;
    // The last bytes from tailFrom_ on; the bytes before it are dropped in one go once there are
    // as many of them as the bound, so that keeping the tail costs no more than twice its bytes.
    std::string tail_;
    std::size_t tailFrom_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t lines_ = 0;
    char lastByte_ = '\0';
};

// "no output", "1 line", "12 lines", or with a middle dropped "812345 lines, 209715200 bytes, of
// which the first 16384 and the last 1048576 are kept".
std::string OutputExtent(const ProgramOutput& output);

// What a summary shows of a program's output: how much it wrote and its last `count` lines, said
// to be `whose` ("the plugin's") and escaped, each under `indent` and marked: `INDENT| line`. Ends
// with a line end; "none" when it wrote nothing.
std::string OutputShown(const ProgramOutput& output, std::size_t count, const std::string& whose,
                        const std::string& indent);
