// text_overrun.h: a text written wider than its field. The bytes the host keeps its pattern in,
// the gaps and those past the record, show such a write where it reaches them: which field and
// width explain the ones written, and which other fields of the record the same write reached.
#pragma once

#include <cstddef>
#include <string>

#include "interface_block.h"
#include "rules/block_fields.h"

// The bytes past the record that lost the host's pattern: the first and the last, or -1 and -1.
struct TailWritten {
    long first = -1;
    long last = -1;
};

struct TextOverrun {
    const BlockField* field = nullptr; // the text field written past its end; null: none fits
    int width = 0;                     // the width it was written with
};

// The text field and the width (one of the block's text widths, wider than the field) that the
// written pattern bytes fit exactly: every pattern byte the write would reach written (a text
// never holds the pattern byte), none beyond it, and the written bytes past the record ending
// where it ends. `initial` holds the pattern as the host left it.
TextOverrun FitTextOverrun(const PluginInterfaceBlock& initial, const PluginInterfaceBlock& look,
                           const TailWritten& tail);

// Whether the write reaches past its field into [offset, offset + width).
bool OverrunReaches(const TextOverrun& overrun, std::size_t offset, std::size_t width);

// What the host's pattern shows written, in words: the gap bytes or the bytes past the record by
// range, and, when a write fits, its field and width. Empty when nothing was written.
std::string PatternWritten(const PluginInterfaceBlock& initial, const PluginInterfaceBlock& look,
                           const TailWritten& tail, const TextOverrun& overrun);
