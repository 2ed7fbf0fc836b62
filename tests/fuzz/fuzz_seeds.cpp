// fuzz_seeds.cpp: the fuzzers' seed corpus made from real runs: traces that the bench wrote of
// plugins it ran (committed beside this file), cut into inputs of each fuzzer's own form.
//
//   fuzz_seeds OUT_DIR TRACE[:gui]...
//
// For conformance_fuzz, each trace gives inputs that begin with a whole block (the state of the
// run at that moment, the host's pattern in the gaps) and go on with the run's changes look by
// look, as the trace has them: a field written, the host clearing a flag, time passing, the stop.
// They begin at the first look, a moment before the first error and a moment before the stop,
// one of them as a watch. For copy_block_text_fuzz, every text that the run wrote over another
// gives an input of the field's width, its old bytes and the new text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "rules/block_fields.h"
#include "rules/poison.h"
#include "seed_file.h"

namespace {

// The conformance fuzzer's records (tests/fuzz/conformance_fuzz.cpp).
constexpr std::uint8_t WHOLE_BLOCK = 0;
constexpr std::uint8_t FIELD_WRITTEN = 1;
constexpr std::uint8_t FLAG_CLEARED = 2;
constexpr std::uint8_t TIME_PASSES = 3;
constexpr std::uint8_t STOP = 4;
// After every record, one byte: odd for the bytes past the record unchanged.
constexpr std::uint8_t TAIL_KEPT = 1;
constexpr std::uint8_t SET_UP_WATCH = 1;
constexpr std::uint8_t SET_UP_GUI = 2;

// The flags in the fuzzer's order.
const char* const FLAGS[] = {"labelsChanged", "errorPending", "stateChanged", "user1ValueChanged",
                             "user2ValueChanged"};

// Inputs stay within the length limit the fuzzer runs with (-max_len), with room to grow.
constexpr std::size_t SEED_BYTES = 3072;
// How long before a moment of the run an input that is about it begins.
constexpr std::uint64_t LEAD_MS = 100;
// A few of each field's rewrites: the values that change every step would take them all.
constexpr int TEXT_SEEDS_PER_FIELD = 3;

struct Line {
    std::uint64_t ms;
    std::string field; // "host" for one of the host's own events
    std::string value; // as the trace has it: a number, the pattern, or a quoted text
};

bool ReadTrace(const std::string& path, std::vector<Line>* lines) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    char buffer[1024];
    bool header = true;
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        std::string text = buffer;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        const std::size_t first = text.find(',');
        const std::size_t second = first == std::string::npos ? first : text.find(',', first + 1);
        if (header || second == std::string::npos) {
            header = false;
            continue;
        }
        lines->push_back({std::strtoull(text.c_str(), nullptr, 10),
                          text.substr(first + 1, second - first - 1), text.substr(second + 1)});
    }
    std::fclose(file);
    return true;
}

int FieldIndex(const std::string& name) {
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        if (name == BLOCK_FIELDS[i].name) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int FlagIndex(const std::string& name) {
    for (int i = 0; i < 5; ++i) {
        if (name == FLAGS[i]) {
            return i;
        }
    }
    return -1;
}

// The value's bytes as the field holds them: a text undone from its quotes and \xNN escapes and
// padded with zero bytes, a number in its width, the pattern as the host left it.
void SetField(PluginInterfaceBlock* block, const BlockField& field, const std::string& value) {
    unsigned char* bytes = reinterpret_cast<unsigned char*>(block) + field.offset;
    const std::size_t width = static_cast<std::size_t>(field.width);
    if (field.kind == FieldKind::Text) {
        std::memset(bytes, 0, width);
        std::size_t at = 0;
        for (std::size_t i = 1; i + 1 < value.size() && at + 1 < width; ++i) {
            if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x') {
                bytes[at++] = static_cast<unsigned char>(
                    std::strtoul(value.substr(i + 2, 2).c_str(), nullptr, 16));
                i += 3;
            } else {
                bytes[at++] = static_cast<unsigned char>(value[i]);
            }
        }
        return;
    }
    if (value.rfind("0xA5", 0) == 0) {
        std::memset(bytes, POISON_BYTE, width);
        return;
    }
    const std::int64_t number = std::strtoll(value.c_str(), nullptr, 10);
    std::memcpy(bytes, &number, width); // little-endian: the low bytes first
}

void Put(std::string* input, std::uint8_t byte) {
    input->push_back(static_cast<char>(byte));
}

void PutRecord(std::string* input, std::uint8_t kind, const void* data, std::size_t size) {
    Put(input, kind);
    input->append(static_cast<const char*>(data), size);
    Put(input, TAIL_KEPT);
}

// The block the trace describes up to (not including) line `end`: the host's pattern in the gaps
// and past the fields, every field as the trace last gave it (a field it never gave holds 0).
PluginInterfaceBlock StateBefore(const std::vector<Line>& lines, std::size_t end) {
    PluginInterfaceBlock block;
    std::memset(&block, POISON_BYTE, sizeof block);
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        SetField(&block, BLOCK_FIELDS[i], "0");
    }
    for (std::size_t i = 0; i < end; ++i) {
        const int field = FieldIndex(lines[i].field);
        if (field >= 0) {
            SetField(&block, BLOCK_FIELDS[field], lines[i].value);
        }
    }
    return block;
}

// The record for a field as `block` holds it.
void PutField(std::string* input, const PluginInterfaceBlock& block, int field) {
    std::string record;
    Put(&record, static_cast<std::uint8_t>(field));
    record.append(reinterpret_cast<const char*>(&block) + BLOCK_FIELDS[field].offset,
                  static_cast<std::size_t>(BLOCK_FIELDS[field].width));
    PutRecord(input, FIELD_WRITTEN, record.data(), record.size());
}

bool IsClear(const Line& line) {
    return FlagIndex(line.field) >= 0 && line.value == "0";
}

// An input from line `from` on: the whole block as the host first sees it, then each change as
// the trace has it, until the plugin's end or the length the seeds keep to. At the run's start
// that block is the trace's first look (the initial state, its flags up); later on it is the
// run's state at that moment published afresh, every flag but errorPending up and then taken, so
// that the rules see a plugin that began there.
std::string InputFrom(const std::vector<Line>& lines, std::size_t from, std::uint8_t setUp) {
    std::string input;
    Put(&input, setUp);
    PluginInterfaceBlock block = StateBefore(lines, from);
    std::size_t next = from;
    std::vector<std::uint8_t> taken;
    if (from == 0) {
        while (next < lines.size() && lines[next].ms == lines[0].ms && !IsClear(lines[next])) {
            const int field = FieldIndex(lines[next].field);
            if (field >= 0) {
                SetField(&block, BLOCK_FIELDS[field], lines[next].value);
            }
            ++next;
        }
    } else {
        for (const char* flag :
             {"labelsChanged", "stateChanged", "user1ValueChanged", "user2ValueChanged"}) {
            SetField(&block, FieldNamed(flag), "1");
            taken.push_back(static_cast<std::uint8_t>(FlagIndex(flag)));
        }
    }
    PutRecord(&input, WHOLE_BLOCK, &block, sizeof block);
    for (const std::uint8_t flag : taken) {
        PutRecord(&input, FLAG_CLEARED, &flag, 1);
    }
    std::uint64_t ms = next < lines.size() ? lines[next].ms : 0;
    for (std::size_t i = next; i < lines.size() && input.size() < SEED_BYTES; ++i) {
        const Line& line = lines[i];
        for (std::uint64_t gap = line.ms - ms; gap > 0;) {
            const std::uint8_t step = static_cast<std::uint8_t>(gap < 255 ? gap : 255);
            PutRecord(&input, TIME_PASSES, &step, 1);
            gap -= step;
        }
        ms = line.ms;
        if (line.field == "host") {
            if (line.value == "\"stop requested\"") {
                PutRecord(&input, STOP, nullptr, 0);
            } else if (line.value == "\"plugin ended\"" || line.value == "\"plugin killed\"") {
                break;
            }
            continue;
        }
        const int field = FieldIndex(line.field);
        if (field < 0) {
            continue;
        }
        if (IsClear(line)) {
            // A flag that falls is the host's clear.
            const std::uint8_t which = static_cast<std::uint8_t>(FlagIndex(line.field));
            PutRecord(&input, FLAG_CLEARED, &which, 1);
            SetField(&block, BLOCK_FIELDS[field], "0");
            continue;
        }
        SetField(&block, BLOCK_FIELDS[field], line.value);
        PutField(&input, block, field);
    }
    return input;
}

// The first line of the moment LEAD_MS before the first line that gives `field` as `value`; past
// the end when no line does.
std::size_t LeadInto(const std::vector<Line>& lines, const std::string& field,
                     const std::string& value) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].field == field && lines[i].value == value) {
            const std::uint64_t from = lines[i].ms > LEAD_MS ? lines[i].ms - LEAD_MS : 0;
            std::size_t start = i;
            while (start > 0 && lines[start - 1].ms >= from) {
                --start;
            }
            return start;
        }
    }
    return lines.size();
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: fuzz_seeds OUT_DIR TRACE[:gui]...\n");
        return 2;
    }
    const std::string out = argv[1];
    int written = 0;
    for (int a = 2; a < argc; ++a) {
        std::string path = argv[a];
        std::uint8_t setUp = 0;
        if (path.size() > 4 && path.compare(path.size() - 4, 4, ":gui") == 0) {
            path.resize(path.size() - 4);
            setUp = SET_UP_GUI;
        }
        std::vector<Line> lines;
        if (!ReadTrace(path, &lines) || lines.empty()) {
            std::fprintf(stderr, "fuzz_seeds: cannot read the trace %s\n", path.c_str());
            return 1;
        }
        const std::string name = std::to_string(a - 1);
        struct Cut {
            const char* what;
            std::size_t from;
            std::uint8_t setUp;
        };
        const Cut cuts[] = {
            {"start", 0, setUp},
            {"error", LeadInto(lines, "errorPending", "1"), setUp},
            {"stop", LeadInto(lines, "host", "\"stop requested\""), setUp},
            {"watched", LeadInto(lines, "errorPending", "1"),
             static_cast<std::uint8_t>(setUp | SET_UP_WATCH)},
        };
        for (const Cut& cut : cuts) {
            if (cut.from >= lines.size()) {
                continue;
            }
            const std::string seed = out + "/conformance_fuzz/trace" + name + "-" + cut.what;
            if (!WriteSeed(seed, InputFrom(lines, cut.from, cut.setUp))) {
                std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", seed.c_str());
                return 1;
            }
            ++written;
        }
        // The texts the run wrote over others: width, the old bytes, the new text.
        PluginInterfaceBlock block = StateBefore(lines, 0);
        std::set<std::string> texts;
        std::vector<int> perField(BLOCK_FIELD_COUNT, 0);
        for (const Line& line : lines) {
            const int field = FieldIndex(line.field);
            if (field < 0 || BLOCK_FIELDS[field].kind != FieldKind::Text ||
                perField[field]++ >= TEXT_SEEDS_PER_FIELD) {
                continue;
            }
            const BlockField& text = BLOCK_FIELDS[field];
            std::string seed;
            Put(&seed, static_cast<std::uint8_t>(text.width - 1));
            seed.append(reinterpret_cast<const char*>(&block) + text.offset,
                        static_cast<std::size_t>(text.width));
            SetField(&block, text, line.value);
            seed += FieldText(block, text);
            texts.insert(seed);
        }
        int n = 0;
        for (const std::string& seed : texts) {
            const std::string file =
                out + "/copy_block_text_fuzz/trace" + name + "-text" + std::to_string(++n);
            if (!WriteSeed(file, seed)) {
                std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", file.c_str());
                return 1;
            }
            ++written;
        }
    }
    std::printf("fuzz_seeds: %d inputs from %d traces in %s\n", written, argc - 2, out.c_str());
    return 0;
}
