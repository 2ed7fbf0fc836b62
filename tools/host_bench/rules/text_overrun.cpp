// text_overrun.cpp: a text written past its field's end, told by the host's pattern it reached.
#include "rules/text_overrun.h"

#include <cstdio>

namespace {

// Also the offset of the first byte past the record, as tail offsets count from the block's start.
constexpr std::size_t RECORD = sizeof(PluginInterfaceBlock);
const std::size_t GAPS[] = {offsetof(PluginInterfaceBlock, gapBeforeWriteCount),
                            offsetof(PluginInterfaceBlock, gapBeforeReadCount),
                            offsetof(PluginInterfaceBlock, gapBeforeVerifyCount)};
constexpr std::size_t GAP_WIDTH = 4;
// The widths a text is written with.
const int TEXT_WIDTHS[] = {TEXT_WIDTH, ERROR_TEXT_WIDTH};

// Compares with the block as the host left it, so a write that stores the value already there does
// not show.
bool GapByteWritten(const PluginInterfaceBlock& initial, const PluginInterfaceBlock& look,
                    std::size_t offset) {
    return reinterpret_cast<const unsigned char*>(&initial)[offset] !=
           reinterpret_cast<const unsigned char*>(&look)[offset];
}

std::string Range(std::size_t first, std::size_t last) {
    return first == last ? std::to_string(first)
                         : std::to_string(first) + " to " + std::to_string(last);
}

} // namespace

TextOverrun FitTextOverrun(const PluginInterfaceBlock& initial, const PluginInterfaceBlock& look,
                           const TailWritten& tail) {
    bool anyGap = false;
    for (std::size_t gap : GAPS) {
        for (std::size_t i = gap; i < gap + GAP_WIDTH; ++i) {
            anyGap = anyGap || GapByteWritten(initial, look, i);
        }
    }
    // Needed before the search: with no pattern byte written, a write that ends short of every gap
    // and of the record's end would fit, and an overrun would be reported without evidence.
    if (!anyGap && tail.first < 0) {
        return {};
    }
    for (std::size_t f = 0; f < BLOCK_FIELD_COUNT; ++f) {
        const BlockField& field = BLOCK_FIELDS[f];
        if (field.kind != FieldKind::Text) {
            continue;
        }
        for (int width : TEXT_WIDTHS) {
            if (width <= field.width) {
                continue;
            }
            // One past the last byte the write would touch.
            const std::size_t end = field.offset + static_cast<std::size_t>(width);
            bool fits = true;
            for (std::size_t gap : GAPS) {
                for (std::size_t i = gap; i < gap + GAP_WIDTH; ++i) {
                    // An equality, so it fails both for a byte that should have been written and
                    // was not, and for one written outside the reach. For a gap at 100 to 103 and
                    // a write from 40 up to 102, bytes 100 and 101 must differ and 102 and 103
                    // must not.
                    fits =
                        fits && GapByteWritten(initial, look, i) == (i >= field.offset && i < end);
                }
            }
            // A write ending at 360 on a record of 352 bytes needs a tail of exactly 352 to 359;
            // one ending at 352 or before needs an untouched tail.
            fits = fits && (end > RECORD ? tail.first == static_cast<long>(RECORD) &&
                                               tail.last == static_cast<long>(end) - 1
                                         : tail.first < 0);
            if (fits) {
                // The first fit wins, in the order of BLOCK_FIELDS and then of TEXT_WIDTHS. The
                // result points at the table's entry, not at a copy.
                return {&field, width};
            }
        }
    }
    return {};
}

bool OverrunReaches(const TextOverrun& overrun, std::size_t offset, std::size_t width) {
    if (overrun.field == nullptr) {
        return false;
    }
    // The span starts at the field's end, so the field's own bytes never count as reached. A field
    // of 32 bytes at 40, written 64 wide, gives 72 up to but not including 104: four bytes at 100
    // are reached, four at 68 or at 104 are not.
    const std::size_t from = overrun.field->offset + static_cast<std::size_t>(overrun.field->width);
    const std::size_t to = overrun.field->offset + static_cast<std::size_t>(overrun.width);
    return offset < to && offset + width > from;
}

std::string PatternWritten(const PluginInterfaceBlock& initial, const PluginInterfaceBlock& look,
                           const TailWritten& tail, const TextOverrun& overrun) {
    // The gap bytes written, gap by gap, each as a range.
    std::string gaps;
    std::size_t gapBytes = 0;
    // Holds the last written gap byte found, and is used only when that is the only one.
    std::size_t oneByte = 0;
    int ranges = 0;
    for (std::size_t gap : GAPS) {
        long first = -1, last = -1;
        for (std::size_t i = gap; i < gap + GAP_WIDTH; ++i) {
            if (GapByteWritten(initial, look, i)) {
                first = first < 0 ? static_cast<long>(i) : first;
                last = static_cast<long>(i);
                ++gapBytes;
                oneByte = i;
            }
        }
        if (first >= 0) {
            // The range runs from the first to the last written byte of the gap, whatever lies
            // between: with only 100 and 103 written it reads "100 to 103", though gapBytes grows
            // by 2.
            gaps += (ranges++ == 0 ? "" : ", ") +
                    Range(static_cast<std::size_t>(first), static_cast<std::size_t>(last));
        }
    }
    std::string what;
    if (gapBytes == 1) {
        char text[64];
        std::snprintf(text, sizeof text, "the gap byte at offset %zu was written: 0x%02X", oneByte,
                      reinterpret_cast<const unsigned char*>(&look)[oneByte]);
        what = text;
    } else if (gapBytes > 1) {
        what = "the gap bytes " + gaps + " were written";
    }
    if (tail.first >= 0) {
        const std::size_t first = static_cast<std::size_t>(tail.first);
        // A last offset below the first, such as one left at -1, is shown as the single byte at
        // first.
        const std::size_t last =
            static_cast<std::size_t>(tail.last < tail.first ? tail.first : tail.last);
        what += (what.empty() ? "" : "; ") +
                (first == last ? "the byte at offset " + std::to_string(first) +
                                     ", past the record's 352 bytes, was written"
                               : "bytes " + Range(first, last) +
                                     ", past the record's 352 bytes, were written");
    }
    // The fit only explains bytes already described, so it is never shown alone; without a fit the
    // description stands as it is.
    if (!what.empty() && overrun.field != nullptr) {
        what += ": the reach of a text written " + std::to_string(overrun.width) +
                " bytes wide at " + overrun.field->name + " (offset " +
                std::to_string(overrun.field->offset) + "), a field of " +
                std::to_string(overrun.field->width) + " bytes";
    }
    return what;
}
