// announced.h: the five flags by name, and the fields each of them announces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "interface_block.h"
#include "rules/block_fields.h"

using FlagMember = std::uint8_t PluginInterfaceBlock::*;

struct BlockFlag {
    FlagMember member;
    const char* name;
};
// In the record's order of the flags: labelsChanged, errorPending, stateChanged,
// user1ValueChanged, user2ValueChanged; a flag's bit below is 1 << its place here.
constexpr int BLOCK_FLAG_COUNT = 5;
extern const BlockFlag BLOCK_FLAGS[BLOCK_FLAG_COUNT];
constexpr unsigned BY_LABELS = 1, BY_ERROR = 2, BY_STATE = 4, BY_USER1 = 8, BY_USER2 = 16;

// Each field that a flag announces, with the flags that may announce it. The start writes the
// error fields without a rise of errorPending, so their first write needs none.
struct AnnouncedField {
    const char* field;
    unsigned flags;
    bool firstWriteFree;
    bool caption;
};
constexpr std::size_t ANNOUNCED_COUNT = 14;
extern const AnnouncedField ANNOUNCED[ANNOUNCED_COUNT];

// The block's field of the i-th announced field.
const BlockField& Announced(std::size_t i);

// The flag's place among BLOCK_FLAGS.
int FlagIndex(FlagMember flag);
// "stateChanged or labelsChanged" for the flags of a bit set.
std::string FlagNames(unsigned flags);
