// trace_fuzz_input.h: the input of the trace rules' fuzzer, read as a trace: the events a tracer
// could report of any plugin, the block each carries as the records before it left it, and the
// trace's end. The seed maker writes recorded runs in the same form.
//
// Two bytes of set-up: the first's bit 0 a GUI plugin, bit 1 a book that takes a fault of the
// pause's as advice from the host's first write of loadLevel on (as the suite's scenario of levels
// outside 0..100 does); the second the level before the start (LevelOf). Then records, each one
// byte of what it is (its value modulo RECORD_KINDS) and what it needs:
//   0..9  an event of that TraceKind: the time since the event before (a varint of ms, taken
//         modulo 2^32), the thread, flags, taken; a wait then its call (bits 0-1) and whether it
//         is timed (bit 4), and if so its time-out (a zig-zag varint of 100 ns); the host's write
//         of running then unsure (a varint) and placed (bit 0 of a byte)
//   10    the whole block: its bytes
//   11    a field takes bytes: the field (modulo BLOCK_FIELD_COUNT), then its width of bytes
//   12    a number field takes a value: the field, then a zig-zag varint (a text field: ignored)
//   13    bytes anywhere in the block: the offset (2 bytes, modulo its size), a count (1 + a byte
//         modulo 16, cut at the block's end), the bytes
//   14    the trace's end: whole (bit 0 of a byte), the length of why (a byte), why
// After an event with flags taken, those flags are 0 in the block, as the host's clear leaves it.
// Past the input's end every byte reads 0; a trace without an end record ends whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "rules/trace_event.h"

constexpr std::uint8_t RECORD_KINDS = 15;
constexpr std::uint8_t RECORD_BLOCK = 10;
constexpr std::uint8_t RECORD_FIELD = 11;
constexpr std::uint8_t RECORD_NUMBER = 12;
constexpr std::uint8_t RECORD_BYTES = 13;
constexpr std::uint8_t RECORD_END = 14;
static_assert(RECORD_BLOCK == static_cast<std::uint8_t>(TraceKind::HostClose) + 1,
              "the records' kinds follow the events'");
constexpr std::uint8_t SET_UP_GUI = 1;
constexpr std::uint8_t SET_UP_ADVISE = 2;

// The level a byte stands for: 0..100 as itself, the others for the levels a host never writes
// that the suite writes all the same (-1, 101, INT32_MIN, INT32_MAX), by the byte modulo 4.
std::int32_t LevelOf(std::uint8_t byte);
// The byte for a level; a level that none stands for takes the nearer end of 0..100.
std::uint8_t LevelByte(std::int32_t level);

class TraceInput {
  public:
    TraceInput(const std::uint8_t* data, std::size_t size);
    bool gui() const { return gui_; }
    bool advise() const { return advise_; }
    std::int32_t loadLevel() const { return loadLevel_; }

    enum class Step { Event, Edit, End };
    // The next record: an event (in `event`, with the block), a change of the block, or the end
    // of the trace (its own record, or the end of the input).
    Step Next(TraceEvent* event);
    bool whole() const { return whole_; }
    const std::string& why() const { return why_; }

  private:
    std::uint8_t Byte();
    std::uint64_t Varint();
    std::int64_t Signed();

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool gui_ = false;
    bool advise_ = false;
    std::int32_t loadLevel_ = 100;
    std::uint64_t ms_ = 0;
    unsigned clear_ = 0; // the flags the last event's host took
    PluginInterfaceBlock block_{};
    bool whole_ = true;
    std::string why_;
};

// The writing side, for the seed maker.
void PutSetUp(std::string* input, bool gui, bool advise, std::int32_t loadLevel);
// The records that make `to` of the block `from`: a field's bytes for each field that changed, a
// number for a number field, bytes for each gap's.
void PutChanges(std::string* input, const PluginInterfaceBlock& from,
                const PluginInterfaceBlock& to);
void PutEvent(std::string* input, const TraceEvent& event, std::uint64_t sinceMs);
void PutEnd(std::string* input, bool whole, const std::string& why);
// The block after the event as the reader leaves it: its taken flags cleared.
PluginInterfaceBlock AfterEvent(const TraceEvent& event);
