// trace_fuzz_input.cpp: the trace rules fuzzer's input read as a trace, and written from one.
#include "trace_fuzz_input.h"

#include <climits>
#include <cstring>

#include "rules/announced.h"
#include "rules/block_fields.h"
#include "trace_recording.h"

namespace {

const std::int32_t LEVELS_NEVER_WRITTEN[] = {-1, 101, INT32_MIN, INT32_MAX};
constexpr std::uint8_t LEVEL_BYTES_FROM = 104; // the first byte past 100 that is 0 modulo 4
constexpr std::uint8_t TIMED = 0x10;
// Keeps the running time small: the fuzzer reads at most 32768 records, so the sum of their steps
// stays below 2^47 and its cast to a signed 64-bit number never turns negative.
constexpr std::uint64_t MS_MODULO = std::uint64_t{1} << 32;
constexpr std::size_t MAX_BYTES_RECORD = 16;

unsigned char* Bytes(PluginInterfaceBlock* block) {
    return reinterpret_cast<unsigned char*>(block);
}

const unsigned char* Bytes(const PluginInterfaceBlock& block) {
    return reinterpret_cast<const unsigned char*>(&block);
}

void Put(std::string* input, std::uint8_t byte) {
    input->push_back(static_cast<char>(byte));
}

// Seven bits a byte, the lowest first, with 0x80 set while more follow: 300 becomes AC 02. The
// loop tests at its end so that 0 still takes one byte.
void PutVarint(std::string* input, std::uint64_t value) {
    do {
        const std::uint8_t low = value & 0x7F;
        value >>= 7;
        Put(input, static_cast<std::uint8_t>(low | (value != 0 ? 0x80 : 0)));
    } while (value != 0);
}

// Zig-zag, so that small negative numbers stay short too: 3 becomes 6 and -3 becomes 5. The shift
// is done on the unsigned bits, where it cannot overflow, even for the lowest value.
void PutSigned(std::string* input, std::int64_t value) {
    const std::uint64_t bits = static_cast<std::uint64_t>(value);
    PutVarint(input, (bits << 1) ^ (value < 0 ? ~std::uint64_t{0} : 0));
}

// Index of the field that covers this byte of the block, or -1 for a byte in a gap between fields.
int FieldAt(std::size_t offset) {
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        const BlockField& field = BLOCK_FIELDS[i];
        if (offset >= field.offset &&
            offset < field.offset + static_cast<std::size_t>(field.width)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

std::int32_t LevelOf(std::uint8_t byte) {
    return byte <= 100 ? byte : LEVELS_NEVER_WRITTEN[byte % 4];
}

// The four special levels are looked up before the clamp, which would otherwise turn -1 into 0 and
// 101 into 100. So 101 gives byte 105, which LevelOf reads back as 105 % 4 = 1, the second entry;
// 250 gives 100.
std::uint8_t LevelByte(std::int32_t level) {
    for (std::uint8_t i = 0; i < 4; ++i) {
        if (LEVELS_NEVER_WRITTEN[i] == level) {
            return static_cast<std::uint8_t>(LEVEL_BYTES_FROM + i);
        }
    }
    return static_cast<std::uint8_t>(level < 0 ? 0 : level > 100 ? 100 : level);
}

// The level must be read before the block is made from it. An empty input reads both bytes as 0:
// no GUI, no advice, level 0.
TraceInput::TraceInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
    const std::uint8_t setUp = Byte();
    gui_ = (setUp & SET_UP_GUI) != 0;
    advise_ = (setUp & SET_UP_ADVISE) != 0;
    loadLevel_ = LevelOf(Byte());
    block_ = RecordingStart(loadLevel_);
}

std::uint8_t TraceInput::Byte() {
    return at_ < size_ ? data_[at_++] : 0;
}

// Takes ten bytes at most, the tenth giving only bit 63. At the input's end the 0 that Byte
// returns has no continuation bit, so the loop stops there.
std::uint64_t TraceInput::Varint() {
    std::uint64_t value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        const std::uint8_t byte = Byte();
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) {
            break;
        }
    }
    return value;
}

std::int64_t TraceInput::Signed() {
    const std::uint64_t bits = Varint();
    // The low bit is the sign: the mask is 0 when it is clear and all ones when it is set, so 5
    // gives 2 inverted, which is -3.
    return static_cast<std::int64_t>((bits >> 1) ^ (~(bits & 1) + 1));
}

TraceInput::Step TraceInput::Next(TraceEvent* event) {
    if (at_ >= size_) {
        return Step::End;
    }
    // The clear waits until the record after the event, so that the event itself shows its flags
    // still up. It comes before that record is applied, so an edit can raise a flag again.
    for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
        if (clear_ & (1u << f)) {
            block_.*BLOCK_FLAGS[f].member = 0;
        }
    }
    clear_ = 0;
    const std::uint8_t kind = Byte() % RECORD_KINDS;
    switch (kind) {
    case RECORD_BLOCK:
        for (std::size_t i = 0; i < sizeof block_; ++i) {
            Bytes(&block_)[i] = Byte();
        }
        return Step::Edit;
    case RECORD_FIELD: {
        const BlockField& field = BLOCK_FIELDS[Byte() % BLOCK_FIELD_COUNT];
        for (int i = 0; i < field.width; ++i) {
            Bytes(&block_)[field.offset + static_cast<std::size_t>(i)] = Byte();
        }
        return Step::Edit;
    }
    case RECORD_NUMBER: {
        const BlockField& field = BLOCK_FIELDS[Byte() % BLOCK_FIELD_COUNT];
        // Read before the field's kind is tested: a text field ignores the value, but its bytes
        // must still be consumed for the next record to start in the right place.
        const std::int64_t value = Signed();
        if (field.kind != FieldKind::Text) {
            std::memcpy(Bytes(&block_) + field.offset, &value,
                        static_cast<std::size_t>(field.width)); // little-endian: the low bytes
        }
        return Step::Edit;
    }
    case RECORD_BYTES: {
        std::size_t offset = Byte();
        // The two offset bytes are read in separate statements because the order of two calls
        // within one expression is not fixed; the low byte comes first.
        offset = (offset | static_cast<std::size_t>(Byte()) << 8) % sizeof block_;
        const std::size_t count = 1 + Byte() % MAX_BYTES_RECORD;
        for (std::size_t i = 0; i < count; ++i) {
            // Consumed even when it falls past the block's end, so the record's length depends on
            // its count alone.
            const std::uint8_t byte = Byte();
            if (offset + i < sizeof block_) {
                Bytes(&block_)[offset + i] = byte;
            }
        }
        return Step::Edit;
    }
    case RECORD_END: {
        whole_ = (Byte() & 1) != 0;
        const std::size_t length = Byte();
        why_.clear();
        for (std::size_t i = 0; i < length; ++i) {
            why_ += static_cast<char>(Byte());
        }
        // Skips whatever follows, so each later call returns End as well.
        at_ = size_;
        return Step::End;
    }
    default:
        break;
    }
    *event = TraceEvent{};
    // The cases above took 10 to 14, so only 0 to 9 arrive here, each a TraceKind.
    event->kind = static_cast<TraceKind>(kind);
    ms_ += Varint() % MS_MODULO;
    event->ms = ms_;
    event->thread = Byte();
    event->flags = Byte();
    event->taken = Byte();
    if (event->kind == TraceKind::Wait) {
        const std::uint8_t call = Byte();
        event->call = static_cast<WaitCall>(call & 3);
        event->timed = (call & TIMED) != 0;
        if (event->timed) {
            event->waitUnits = Signed();
        }
    } else if (event->kind == TraceKind::HostRunning) {
        event->unsure = Varint();
        event->placed = (Byte() & 1) != 0;
    }
    event->block = block_;
    clear_ = event->taken;
    return Step::Event;
}

void PutSetUp(std::string* input, bool gui, bool advise, std::int32_t loadLevel) {
    Put(input, static_cast<std::uint8_t>((gui ? SET_UP_GUI : 0) | (advise ? SET_UP_ADVISE : 0)));
    Put(input, LevelByte(loadLevel));
}

// `from` has to be the block as the reader holds it, which after an event is AfterEvent's result;
// otherwise a flag that was taken and rose again would look unchanged and get no record.
void PutChanges(std::string* input, const PluginInterfaceBlock& from,
                const PluginInterfaceBlock& to) {
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        const BlockField& field = BLOCK_FIELDS[i];
        if (!FieldChanged(from, to, field)) {
            continue;
        }
        if (field.kind == FieldKind::Text) {
            Put(input, RECORD_FIELD);
            // The index takes one byte, so the field table may hold at most 256 entries.
            Put(input, static_cast<std::uint8_t>(i));
            input->append(reinterpret_cast<const char*>(Bytes(to) + field.offset),
                          static_cast<std::size_t>(field.width));
        } else {
            Put(input, RECORD_NUMBER);
            Put(input, static_cast<std::uint8_t>(i));
            PutSigned(input, FieldNumber(to, field));
        }
    }
    // Second pass, for changed bytes that no field covers. A run ends at an equal byte, a field,
    // the block's end or 16 bytes: 20 changed gap bytes in a row become records of 16 and 4.
    for (std::size_t at = 0; at < sizeof to;) {
        if (Bytes(from)[at] == Bytes(to)[at] || FieldAt(at) >= 0) {
            ++at;
            continue;
        }
        std::size_t count = 0;
        while (at + count < sizeof to && count < MAX_BYTES_RECORD &&
               Bytes(from)[at + count] != Bytes(to)[at + count] && FieldAt(at + count) < 0) {
            ++count;
        }
        Put(input, RECORD_BYTES);
        Put(input, static_cast<std::uint8_t>(at & 0xFF));
        Put(input, static_cast<std::uint8_t>(at >> 8));
        // Stored less one, as the reader adds 1: counts 1 to 16 travel as 0 to 15.
        Put(input, static_cast<std::uint8_t>(count - 1));
        input->append(reinterpret_cast<const char*>(Bytes(to) + at), count);
        at += count;
    }
}

// Writes in the order Next reads. The block is not part of it, so its changes must be put first.
// Only threads 0 to 255 and a `sinceMs` below 2^32 read back the same.
void PutEvent(std::string* input, const TraceEvent& event, std::uint64_t sinceMs) {
    Put(input, static_cast<std::uint8_t>(event.kind));
    PutVarint(input, sinceMs);
    Put(input, static_cast<std::uint8_t>(event.thread));
    Put(input, event.flags);
    Put(input, event.taken);
    if (event.kind == TraceKind::Wait) {
        Put(input, static_cast<std::uint8_t>(static_cast<unsigned>(event.call) |
                                             (event.timed ? TIMED : 0)));
        if (event.timed) {
            PutSigned(input, event.waitUnits);
        }
    } else if (event.kind == TraceKind::HostRunning) {
        PutVarint(input, event.unsure);
        Put(input, event.placed ? 1 : 0);
    }
}

void PutEnd(std::string* input, bool whole, const std::string& why) {
    Put(input, RECORD_END);
    Put(input, whole ? 1 : 0);
    // The length has one byte, so a longer text is cut to its first 255 bytes.
    const std::size_t length = why.size() < 255 ? why.size() : 255;
    Put(input, static_cast<std::uint8_t>(length));
    input->append(why, 0, length);
}

PluginInterfaceBlock AfterEvent(const TraceEvent& event) {
    PluginInterfaceBlock block = event.block;
    for (int f = 0; f < BLOCK_FLAG_COUNT; ++f) {
        if (event.taken & (1u << f)) {
            block.*BLOCK_FLAGS[f].member = 0;
        }
    }
    return block;
}
