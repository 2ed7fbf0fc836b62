// block_fields.h: every field of the block by name, offset and kind, for views, traces and checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "interface_block.h"

enum class FieldKind { Int32, Int64, Byte, Text };

struct BlockField {
    const char* name;
    std::size_t offset;
    FieldKind kind;
    int width; // bytes of a text field
};

extern const BlockField BLOCK_FIELDS[];
extern const std::size_t BLOCK_FIELD_COUNT;

// The field's value as the trace and the live view print it: a number (or the host's pattern,
// 0xA5A5A5A5, for a number field the plugin never wrote), or the text in double quotes with every
// byte outside 32..126, and '"' and '\', escaped.
std::string FieldValue(const PluginInterfaceBlock& block, const BlockField& field);

// A 32-bit value as the bench shows it: the host's pattern as 0xA5A5A5A5, anything else as a
// number.
std::string Int32Shown(std::int32_t value);

bool FieldChanged(const PluginInterfaceBlock& a, const PluginInterfaceBlock& b,
                  const BlockField& field);

std::int64_t FieldNumber(const PluginInterfaceBlock& block, const BlockField& field);

// The text field's bytes up to its first zero byte.
std::string FieldText(const PluginInterfaceBlock& block, const BlockField& field);

// The field of that name; the names are those of the record's members.
const BlockField& FieldNamed(const char* name);

const char* StateName(std::int32_t state);
