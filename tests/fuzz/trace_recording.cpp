// trace_recording.cpp: a traced run as text, written and read back byte for byte.
#include "trace_recording.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rules/block_fields.h"
#include "rules/poison.h"

namespace {

// The index of a name here is the numeric value of its TraceKind: RecordingLine looks the name up
// by that value and ReadEvent casts the index back. The order must therefore follow the enum. With
// "wait" at index 3, a line saying wait is read as static_cast<TraceKind>(3).
const char* const KINDS[] = {"store",           "read",       "running-store", "wait",
                             "thread-start",    "thread-end", "state-store",   "host-running",
                             "host-load-level", "host-close"};
constexpr int KIND_COUNT = sizeof KINDS / sizeof KINDS[0];
// Tied to WaitCall by position, in the same way as KINDS to TraceKind.
const char* const CALLS[] = {"sleep", "object", "objects", "signal-and-wait"};
constexpr int CALL_COUNT = sizeof CALLS / sizeof CALLS[0];

const unsigned char* Bytes(const PluginInterfaceBlock& block) {
    return reinterpret_cast<const unsigned char*>(&block);
}

unsigned char* Bytes(PluginInterfaceBlock* block) {
    return reinterpret_cast<unsigned char*>(block);
}

// Whether the byte at `offset` belongs to no field: a gap of the record.
bool InGap(std::size_t offset) {
    // Each field covers a half-open range: one at offset 8 with width 4 owns bytes 8 to 11, so 12
    // is in a gap unless another field starts there.
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        const BlockField& field = BLOCK_FIELDS[i];
        if (offset >= field.offset &&
            offset < field.offset + static_cast<std::size_t>(field.width)) {
            return false;
        }
    }
    return true;
}

std::string Quoted(const unsigned char* bytes, std::size_t width) {
    // Only the zeros at the end are dropped, since Unquote puts them back; a zero between other
    // bytes is kept as an escape. The bytes 41 00 42 00 00 become "A\x00B".
    std::size_t length = width;
    while (length > 0 && bytes[length - 1] == 0) {
        --length;
    }
    std::string text = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char byte = bytes[i];
        // Escaping the quote lets Tokens find the end of a text with a plain search for the next
        // one, and escaping control bytes keeps a line feed in a text from splitting the
        // recording's line.
        if (byte < 32 || byte > 126 || byte == '"' || byte == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        } else {
            text += static_cast<char>(byte);
        }
    }
    return text + "\"";
}

// Gives -1 for a character that is no hex digit. Lower case is taken too, though the writing side
// produces only upper case.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// A quoted text undone into the field's bytes, zeros past it; false when it is not one or does
// not fit.
bool Unquote(const std::string& value, unsigned char* bytes, std::size_t width) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
        return false;
    }
    // Quoted leaves out trailing zeros, so the whole field is cleared first; otherwise a shorter
    // text would keep the tail of the one before it.
    std::memset(bytes, 0, width);
    std::size_t at = 0;
    for (std::size_t i = 1; i + 1 < value.size(); ++i) {
        // Tested before each byte is stored, so a text of exactly `width` bytes fits, and then has
        // no terminating zero.
        if (at == width) {
            return false;
        }
        if (value[i] != '\\') {
            bytes[at++] = static_cast<unsigned char>(value[i]);
            continue;
        }
        // An escape takes four characters, all of which must lie before the closing quote at
        // size() - 1. In "\x41", six characters with its quotes, i is 1 and 5 < 6 passes; "\x4"
        // has five, and 5 >= 5 is refused.
        if (i + 4 >= value.size() || value[i + 1] != 'x' || HexDigit(value[i + 2]) < 0 ||
            HexDigit(value[i + 3]) < 0) {
            return false;
        }
        bytes[at++] =
            static_cast<unsigned char>(HexDigit(value[i + 2]) * 16 + HexDigit(value[i + 3]));
        // Together with the loop's own step this passes the four characters of the escape.
        i += 3;
    }
    return true;
}

bool Number(const std::string& text, long long* value) {
    // For an empty text strtoll stops at once on the terminator, which the test at the end would
    // take for a complete number 0.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    *value = std::strtoll(text.c_str(), &end, 10);
    return *end == '\0';
}

bool Unsigned(const std::string& text, unsigned long long* value) {
    // strtoull accepts a minus sign and wraps the result, so "-1" would come back as the largest
    // value instead of failing.
    if (text.empty() || text[0] == '-') {
        return false;
    }
    char* end = nullptr;
    *value = std::strtoull(text.c_str(), &end, 10);
    return *end == '\0';
}

// The line's tokens: split at spaces, but a quoted value is one token up to its closing quote
// (a quote within it is escaped).
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        if (line[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ') {
            // Jumps past the closing quote and goes on with the same token, so spaces within the
            // quotes do not split it: why="a b" x gives two tokens. Without a closing quote the
            // rest of the line becomes one token, which Unquote then refuses.
            if (line[end] == '"') {
                const std::size_t close = line.find('"', end + 1);
                end = close == std::string::npos ? line.size() : close + 1;
                continue;
            }
            ++end;
        }
        tokens.push_back(line.substr(at, end - at));
        at = end;
    }
    return tokens;
}

// "name=value" into its two parts; the value empty for a token without '='.
void Split(const std::string& token, std::string* name, std::string* value) {
    // The first '=' divides, so a quoted value may contain more of them.
    const std::size_t equals = token.find('=');
    *name = token.substr(0, equals);
    *value = equals == std::string::npos ? "" : token.substr(equals + 1);
}

int FieldIndex(const std::string& name) {
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        if (name == BLOCK_FIELDS[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// One change of the block: a field's value or a gap's bytes.
bool ApplyChange(const std::string& name, const std::string& value, PluginInterfaceBlock* block) {
    // Gap bytes are written as two hex digits each from a decimal offset: @12=0A0B sets byte 12 to
    // 0A and byte 13 to 0B. A bad digit is noticed only when reached, after the bytes before it
    // have been stored.
    if (name.size() > 1 && name[0] == '@') {
        unsigned long long offset = 0;
        if (!Unsigned(name.substr(1), &offset) || value.empty() || value.size() % 2 != 0 ||
            offset + value.size() / 2 > sizeof *block) {
            return false;
        }
        for (std::size_t i = 0; i < value.size(); i += 2) {
            const int high = HexDigit(value[i]);
            const int low = HexDigit(value[i + 1]);
            if (high < 0 || low < 0) {
                return false;
            }
            Bytes(block)[offset + i / 2] = static_cast<unsigned char>(high * 16 + low);
        }
        return true;
    }
    const int index = FieldIndex(name);
    if (index < 0) {
        return false;
    }
    const BlockField& field = BLOCK_FIELDS[index];
    unsigned char* bytes = Bytes(block) + field.offset;
    const std::size_t width = static_cast<std::size_t>(field.width);
    if (field.kind == FieldKind::Text) {
        return Unquote(value, bytes, width);
    }
    long long number = 0;
    if (!Number(value, &number)) {
        return false;
    }
    // The width may be at most the 8 bytes of `number`. Negative values survive the shortening
    // because their low bytes are kept: -2 in a 4-byte field is FE FF FF FF.
    std::memcpy(bytes, &number, width); // little-endian: the low bytes first
    return true;
}

// `block` carries the state from one event to the next: the line's changes are applied to it in
// place and the result is copied into the event. Events must therefore be read in file order. When
// this returns false, `what` is set and `block` and `event` may be half changed.
bool ReadEvent(const std::vector<std::string>& tokens, PluginInterfaceBlock* block,
               TraceEvent* event, std::string* what) {
    unsigned long long ms = 0;
    unsigned long long thread = 0;
    int kind = 0;
    // With a single token the loop does not run and `kind` stays 0; the size test below then
    // refuses the line before tokens[2] is touched.
    while (kind < KIND_COUNT && tokens.size() > 1 && tokens[1] != KINDS[kind]) {
        ++kind;
    }
    if (tokens.size() < 3 || !Unsigned(tokens[0], &ms) || kind == KIND_COUNT ||
        !Unsigned(tokens[2], &thread) || thread > UINT32_MAX) {
        *what = "not MS KIND THREAD";
        return false;
    }
    *event = TraceEvent{};
    event->ms = ms;
    event->kind = static_cast<TraceKind>(kind);
    event->thread = static_cast<std::uint32_t>(thread);
    // The event's own names are tried before the block's fields, so a field named like one of
    // them, such as "flags", could not be given as a change. If a name is repeated, the last value
    // stands.
    for (std::size_t i = 3; i < tokens.size(); ++i) {
        std::string name;
        std::string value;
        Split(tokens[i], &name, &value);
        unsigned long long number = 0;
        long long units = 0;
        if (name == "placed" && value.empty()) {
            event->placed = true;
        } else if (name == "flags" || name == "taken") {
            if (!Unsigned(value, &number) || number > 255) {
                *what = "a byte of flags expected: " + tokens[i];
                return false;
            }
            (name == "flags" ? event->flags : event->taken) = static_cast<std::uint8_t>(number);
        } else if (name == "unsure") {
            if (!Unsigned(value, &number)) {
                *what = "a number expected: " + tokens[i];
                return false;
            }
            event->unsure = number;
        } else if (name == "wait") {
            if (!Number(value, &units)) {
                *what = "a number expected: " + tokens[i];
                return false;
            }
            // The presence of wait= is what marks a time-out, so wait=0 is still a timed wait. The
            // units go through Number because they may be negative.
            event->timed = true;
            event->waitUnits = units;
        } else if (name == "call") {
            int call = 0;
            while (call < CALL_COUNT && value != CALLS[call]) {
                ++call;
            }
            if (call == CALL_COUNT) {
                *what = "no such call: " + value;
                return false;
            }
            event->call = static_cast<WaitCall>(call);
        } else if (!ApplyChange(name, value, block)) {
            *what = "not a change of the block: " + tokens[i];
            return false;
        }
    }
    // Copied only after the loop, when all the line's changes are in.
    event->block = *block;
    return true;
}

} // namespace

PluginInterfaceBlock RecordingStart(std::int32_t loadLevel) {
    PluginInterfaceBlock block;
    // Fills the gaps as well as the fields, so that every byte has a known value to be compared
    // with. Writer and reader must both start from this block with the same level, or the first
    // event's changes would be applied to a different base.
    std::memset(&block, POISON_BYTE, sizeof block);
    block.running = 1;
    block.loadLevel = loadLevel;
    block.labelsChanged = 0;
    block.errorPending = 0;
    return block;
}

std::string RecordingHeader(bool gui, std::int32_t loadLevel, const std::string& program) {
    const std::string name(program);
    return "run gui=" + std::string(gui ? "1" : "0") + " level=" + std::to_string(loadLevel) +
           " program=" + Quoted(reinterpret_cast<const unsigned char*>(name.data()), name.size()) +
           "\n";
}

// `before` must be the block of the event on the previous line, or RecordingStart's for the first,
// because ReadEvent applies the changes to exactly that. A kind or call past its table is written
// as "?", which ReadEvent does not accept.
std::string RecordingLine(const TraceEvent& event, const PluginInterfaceBlock& before) {
    const int kind = static_cast<int>(event.kind);
    std::string line = std::to_string(event.ms) + " " + (kind < KIND_COUNT ? KINDS[kind] : "?") +
                       " " + std::to_string(event.thread);
    // Zero values are left out here and below; ReadEvent then leaves what a fresh TraceEvent{}
    // holds, so they read back as zero only while that is the default.
    if (event.flags != 0) {
        line += " flags=" + std::to_string(event.flags);
    }
    if (event.taken != 0) {
        line += " taken=" + std::to_string(event.taken);
    }
    if (event.kind == TraceKind::Wait) {
        const int call = static_cast<int>(event.call);
        line += std::string(" call=") + (call < CALL_COUNT ? CALLS[call] : "?");
        if (event.timed) {
            line += " wait=" + std::to_string(event.waitUnits);
        }
    }
    if (event.unsure != 0) {
        line += " unsure=" + std::to_string(event.unsure);
    }
    if (event.placed) {
        line += " placed";
    }
    const unsigned char* now = Bytes(event.block);
    const unsigned char* was = Bytes(before);
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        const BlockField& field = BLOCK_FIELDS[i];
        if (!FieldChanged(before, event.block, field)) {
            continue;
        }
        line += std::string(" ") + field.name + "=";
        line += field.kind == FieldKind::Text
                    ? Quoted(now + field.offset, static_cast<std::size_t>(field.width))
                    : std::to_string(FieldNumber(event.block, field));
    }
    // Neighbouring changed gap bytes share one item, which ends at an unchanged byte or at a
    // field. If 12, 13 and 15 changed in a gap from 12 to 15, the line gets @12=0A0B @15=0C. The
    // inner loop moves `at` on, so the outer one has no step of its own.
    for (std::size_t at = 0; at < sizeof event.block;) {
        if (now[at] == was[at] || !InGap(at)) {
            ++at;
            continue;
        }
        line += " @" + std::to_string(at) + "=";
        for (; at < sizeof event.block && now[at] != was[at] && InGap(at); ++at) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%02X", now[at]);
            line += hex;
        }
    }
    return line + "\n";
}

std::string RecordingEnd(bool whole, const std::string& why) {
    return "end whole=" + std::string(whole ? "1" : "0") +
           " why=" + Quoted(reinterpret_cast<const unsigned char*>(why.data()), why.size()) + "\n";
}

bool ReadRecording(const std::string& path, TraceRecording* recording, std::string* error) {
    // Binary mode leaves line ends as they are in the file; the carriage return of a CRLF file is
    // removed below.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        *error = path + ": cannot be read";
        return false;
    }
    *recording = TraceRecording{};
    PluginInterfaceBlock block{};
    bool begun = false;
    bool ended = false;
    std::string line;
    int number = 0;
    std::string what;
    // A last line without a line feed is still handled: at EOF the loop goes on while `line` holds
    // text, and the checks for EOF in the body then leave it.
    for (int c = std::fgetc(file); c != EOF || !line.empty(); c = std::fgetc(file)) {
        if (c != '\n' && c != EOF) {
            line += static_cast<char>(c);
            continue;
        }
        // Blank and comment lines are counted too, so the number in an error is the line's place
        // in the file.
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::vector<std::string> tokens = Tokens(line);
        line.clear();
        if (tokens.empty() || tokens[0][0] == '#') {
            if (c == EOF) {
                break;
            }
            continue;
        }
        std::string name;
        std::string value;
        if (ended) {
            what = "a line after the end";
        } else if (tokens[0] == "run" || tokens[0] == "end") {
            const bool run = tokens[0] == "run";
            // One comparison finds both misplacements: a run line when one has been seen (true,
            // true), and an end line when none has (false, false).
            if (run == begun) {
                what = run ? "a second run line" : "an end before the run line";
            }
            // Stops at the first fault, and does nothing if the line itself is misplaced. The
            // level is taken only from the run line, as the events' blocks are built on it.
            for (std::size_t i = 1; i < tokens.size() && what.empty(); ++i) {
                Split(tokens[i], &name, &value);
                long long level = 0;
                // Also the limit for a program or why text; Unquote refuses a longer one. A text
                // that fills it has no terminating zero, hence the bounded strnlen, and an escaped
                // zero inside a text ends the string there.
                unsigned char text[4096];
                if ((name == "gui" || name == "whole") && (value == "0" || value == "1")) {
                    (name == "gui" ? recording->gui : recording->whole) = value == "1";
                } else if (run && name == "level" && Number(value, &level) && level >= INT32_MIN &&
                           level <= INT32_MAX) {
                    recording->loadLevel = static_cast<std::int32_t>(level);
                } else if ((name == "program" || name == "why") &&
                           Unquote(value, text, sizeof text)) {
                    (name == "program" ? recording->program : recording->why) =
                        std::string(reinterpret_cast<const char*>(text),
                                    strnlen(reinterpret_cast<const char*>(text), sizeof text));
                } else {
                    what = "not understood: " + tokens[i];
                }
            }
            begun = true;
            ended = !run;
            // Has to follow the loop above, which reads the level. On an end line it has no
            // effect, since no event is accepted afterwards.
            block = RecordingStart(recording->loadLevel);
        } else if (!begun) {
            what = "an event before the run line";
        } else {
            TraceEvent event;
            // A failure needs no branch here: ReadEvent has then set `what`, which is tested next
            // for every kind of line.
            if (ReadEvent(tokens, &block, &event, &what)) {
                recording->events.push_back(event);
            }
        }
        if (!what.empty()) {
            std::fclose(file);
            *error = path + ":" + std::to_string(number) + ": " + what;
            return false;
        }
        if (c == EOF) {
            break;
        }
    }
    std::fclose(file);
    // A recording that breaks off before its end line is refused, as is an empty file; the events
    // read so far stay in `recording`.
    if (!ended) {
        *error = path + ": no end line";
        return false;
    }
    return true;
}
