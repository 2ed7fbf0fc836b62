// block_fields.cpp: the block's fields by name, and their values as text.
#include "rules/block_fields.h"

#include <cstdio>
#include <cstring>

#include "rules/poison.h"

// Describes the block's named members in one table of name, offset, kind and width, so that other
// code can read, compare and print any of them without naming it. The functions find a field's
// bytes from its offset and take its kind to choose how to read them; FieldValue builds on
// FieldNumber and FieldText. The width has to equal the member's size, because comparing and
// copying trust it. The gap bytes have no entry here.
#define FIELD(member, kind, width)                                                                 \
    BlockField {                                                                                   \
#member, offsetof(PluginInterfaceBlock, member), FieldKind::kind, width                    \
    }

// The entries are built from constants, so the table is ready before any code runs at program
// start, which the span table in conformance.cpp needs.
const BlockField BLOCK_FIELDS[] = {
    FIELD(running, Int32, 4),
    FIELD(loadLevel, Int32, 4),
    FIELD(interfaceVersion, Int32, 4),
    FIELD(testName, Text, TEXT_WIDTH),
    FIELD(cycleCount, Int32, 4),
    FIELD(state, Int32, 4),
    FIELD(stateText, Text, TEXT_WIDTH),
    FIELD(errorCount, Int32, 4),
    FIELD(errorText, Text, ERROR_TEXT_WIDTH),
    FIELD(errorRaised, Int32, 4),
    FIELD(writeLabel, Text, TEXT_WIDTH),
    FIELD(writeCount, Int64, 8),
    FIELD(readLabel, Text, TEXT_WIDTH),
    FIELD(readCount, Int64, 8),
    FIELD(verifyLabel, Text, TEXT_WIDTH),
    FIELD(verifyCount, Int64, 8),
    FIELD(user1Active, Byte, 1),
    FIELD(user1Label, Text, TEXT_WIDTH),
    FIELD(user1Value, Text, TEXT_WIDTH),
    FIELD(user2Active, Byte, 1),
    FIELD(user2Label, Text, TEXT_WIDTH),
    FIELD(user2Value, Text, TEXT_WIDTH),
    FIELD(labelsChanged, Byte, 1),
    FIELD(errorPending, Byte, 1),
    FIELD(stateChanged, Byte, 1),
    FIELD(user1ValueChanged, Byte, 1),
    FIELD(user2ValueChanged, Byte, 1),
    FIELD(reserved, Byte, 1),
};
#undef FIELD

// The header declares the array without its length, so other files cannot work this out for
// themselves.
const std::size_t BLOCK_FIELD_COUNT = sizeof BLOCK_FIELDS / sizeof BLOCK_FIELDS[0];

namespace {
const unsigned char* Bytes(const PluginInterfaceBlock& block, const BlockField& field) {
    return reinterpret_cast<const unsigned char*>(&block) + field.offset;
}
} // namespace

std::int64_t FieldNumber(const PluginInterfaceBlock& block, const BlockField& field) {
    const unsigned char* bytes = Bytes(block, field);
    switch (field.kind) {
    case FieldKind::Int32: {
        std::int32_t value;
        // Copying the bytes out avoids reading them through a pointer of another type, which the
        // language does not allow in general.
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    case FieldKind::Int64: {
        std::int64_t value;
        std::memcpy(&value, bytes, sizeof value);
        return value;
    }
    case FieldKind::Byte:
        // The byte is unsigned, so the result lies in 0..255 and 0xA5 comes out as 165, not as a
        // negative number.
        return bytes[0];
    case FieldKind::Text:
        break;
    }
    return 0;
}

std::string FieldText(const PluginInterfaceBlock& block, const BlockField& field) {
    const char* text = reinterpret_cast<const char*>(Bytes(block, field));
    // The search stops at the field's width, so a text without a zero byte gives exactly that many
    // bytes and nothing of the next field.
    return std::string(text, strnlen(text, static_cast<std::size_t>(field.width)));
}

std::string Int32Shown(std::int32_t value) {
    return static_cast<std::uint32_t>(value) == POISON_INT32 ? "0xA5A5A5A5" : std::to_string(value);
}

std::string FieldValue(const PluginInterfaceBlock& block, const BlockField& field) {
    const std::int64_t number = FieldNumber(block, field);
    switch (field.kind) {
    case FieldKind::Int32:
        return Int32Shown(static_cast<std::int32_t>(number));
    case FieldKind::Int64:
        return static_cast<std::uint64_t>(number) == POISON_INT64 ? "0xA5A5A5A5A5A5A5A5"
                                                                  : std::to_string(number);
    case FieldKind::Byte:
        return number == POISON_BYTE ? "0xA5" : std::to_string(number);
    case FieldKind::Text:
        break;
    }
    std::string shown = "\"";
    for (unsigned char byte : FieldText(block, field)) {
        // Escaping the quote and the backslash as well keeps the output unambiguous: a backslash
        // in it always starts an escape. A tab shows as \x09, a quote as \x22.
        if (byte < 32 || byte > 126 || byte == '"' || byte == '\\') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        } else {
            shown += static_cast<char>(byte);
        }
    }
    return shown + "\"";
}

bool FieldChanged(const PluginInterfaceBlock& a, const PluginInterfaceBlock& b,
                  const BlockField& field) {
    // The whole width is compared, so for a text a change behind its zero byte counts too.
    return std::memcmp(Bytes(a, field), Bytes(b, field), static_cast<std::size_t>(field.width)) !=
           0;
}

const BlockField& FieldNamed(const char* name) {
    for (std::size_t i = 0; i < BLOCK_FIELD_COUNT; ++i) {
        if (std::strcmp(BLOCK_FIELDS[i].name, name) == 0) {
            return BLOCK_FIELDS[i];
        }
    }
    // An unknown name gives the first entry, running, and no error, so a caller's spelling must
    // match the member exactly.
    return BLOCK_FIELDS[0];
}

const char* StateName(std::int32_t state) {
    switch (state) {
    case STATE_STARTING:
        return "starting";
    case STATE_WRITING:
        return "writing";
    case STATE_READING:
        return "reading";
    case STATE_VERIFYING:
        return "verifying";
    case STATE_SLEEPING:
        return "sleeping";
    case STATE_STOPPED:
        return "stopped";
    case STATE_CLOSED:
        return "closed";
    default:
        return "unknown";
    }
}
