// conformance_fuzz.cpp: the bench's rules against a hostile plugin: any sequence of blocks, as a
// plugin could leave them between two looks, through the conformance check, the pace, the trace's
// field values and the timeline. None of it may crash, read outside a field or hang.
//
// Input: one byte of set-up (bit 0: a watch rather than a run, bit 1: a GUI plugin), then
// records: one byte of what happens, then what it needs:
//   0  a whole new block: 352 bytes           1  one field takes the bytes that follow
//   2  the host clears flag N                  3  time passes: one byte of milliseconds
//   4  the host stops the plugin (running 0)   5  a counter jumps: field, then 8 bytes
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "record/recording.h"
#include "rules/block_fields.h"
#include "rules/conformance.h"
#include "rules/pace.h"
#include "rules/poison.h"
#include "rules/rule_book.h"

namespace {

using FlagMember = std::uint8_t PluginInterfaceBlock::*;

const FlagMember FLAGS[] = {
    &PluginInterfaceBlock::labelsChanged, &PluginInterfaceBlock::errorPending,
    &PluginInterfaceBlock::stateChanged, &PluginInterfaceBlock::user1ValueChanged,
    &PluginInterfaceBlock::user2ValueChanged};

// Input bytes taken one by one; past the end, zeros.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    void Bytes(void* to, std::size_t count) {
        auto* bytes = static_cast<std::uint8_t*>(to);
        for (std::size_t i = 0; i < count; ++i) {
            bytes[i] = Byte();
        }
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// At most this many looks, so that one input cannot run for long.
constexpr int LOOKS = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input input(data, size);
    const std::uint8_t setUp = input.Byte();
    const CheckMode mode = setUp & 1 ? CheckMode::Watch : CheckMode::Run;
    PluginInterfaceBlock block;
    std::memset(&block, POISON_BYTE, sizeof block);
    block.running = 1;
    block.labelsChanged = block.errorPending = 0;

    RuleBook rules;
    ConformanceCheck check(rules, (setUp & 2) != 0, mode, block);
    check.KeepErrorRises();
    Pace pace;
    PlotRecorder plot(64);
    TraceWriter trace;
    HostView host;
    PluginInterfaceBlock last = block;
    std::uint64_t ms = 0;
    for (int look = 0; look < LOOKS && input.more(); ++look) {
        switch (input.Byte() % 6) {
        case 0:
            input.Bytes(&block, sizeof block);
            break;
        case 1: {
            const BlockField& field = BLOCK_FIELDS[input.Byte() % BLOCK_FIELD_COUNT];
            input.Bytes(reinterpret_cast<char*>(&block) + field.offset,
                        static_cast<std::size_t>(field.width));
            break;
        }
        case 2: {
            const FlagMember flag = FLAGS[input.Byte() % 5];
            block.*flag = 0;
            if (mode == CheckMode::Watch) {
                check.ClearedSince(flag, block);
            } else {
                check.Cleared(flag);
            }
            break;
        }
        case 3:
            ms += input.Byte();
            break;
        case 4:
            // As the host stops a plugin: running 0 in its view and in the block.
            host.running = 0;
            host.stopRequested = true;
            block.running = 0;
            break;
        case 5: {
            std::int64_t value;
            input.Bytes(&value, sizeof value);
            std::int64_t PluginInterfaceBlock::*counters[] = {&PluginInterfaceBlock::writeCount,
                                                              &PluginInterfaceBlock::readCount,
                                                              &PluginInterfaceBlock::verifyCount};
            block.*counters[input.Byte() % 3] = value;
            break;
        }
        }
        const bool changed = std::memcmp(&block, &last, sizeof block) != 0;
        check.Observe(ms, block, host, (input.Byte() & 1) ? -1 : 400);
        if (!pace.published() && check.published()) {
            pace.Published(ms, block);
        } else {
            pace.Observe(ms, block, changed, block.errorPending == 1);
        }
        plot.Add(ms, block);
        for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
            (void)FieldValue(block, BLOCK_FIELDS[i]);
        }
        last = block;
    }
    RunEnd end;
    end.ended = true;
    end.startedAs = "the command line \"fuzz\"";
    check.Finish(ms, block, host, -1, end);
    plot.Stop(ms / 2);
    plot.End(ms, true);
    const std::string svg = plot.Svg(block.loadLevel, rules.firstFaultMs());
    if (svg.empty()) {
        __builtin_trap();
    }
    return 0;
}
