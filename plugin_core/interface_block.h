// interface_block.h: the block shared with the host, its text rule, and opening and closing it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform.h"

constexpr std::int32_t PLUGIN_INTERFACE_VERSION = 4;
constexpr char BLOCK_NAME_PREFIX[] = "CDX_PLUGIN_INT";

constexpr std::int32_t STATE_STARTING = 0;
constexpr std::int32_t STATE_WRITING = 3;
constexpr std::int32_t STATE_READING = 4;
constexpr std::int32_t STATE_VERIFYING = 5;
constexpr std::int32_t STATE_SLEEPING = 6;
constexpr std::int32_t STATE_STOPPED = 7;
constexpr std::int32_t STATE_CLOSED = 9;

constexpr int TEXT_WIDTH = 20;
constexpr int ERROR_TEXT_WIDTH = 100;

// The wire record, little-endian, 352 bytes. The three gaps before the 64-bit counters are
// spelled out and the counters pinned to 8 bytes, so that compilers that align 64-bit integers
// to 4 bytes inside records lay it out the same way. The plugin never writes the gaps.
struct alignas(8) PluginInterfaceBlock {
    std::int32_t running;
    std::int32_t loadLevel;
    std::int32_t interfaceVersion;
    char testName[TEXT_WIDTH];
    std::int32_t cycleCount;
    std::int32_t state;
    char stateText[TEXT_WIDTH];
    std::int32_t errorCount;
    char errorText[ERROR_TEXT_WIDTH];
    std::int32_t errorRaised;
    char writeLabel[TEXT_WIDTH];
    std::uint8_t gapBeforeWriteCount[4];
    alignas(8) std::int64_t writeCount;
    char readLabel[TEXT_WIDTH];
    std::uint8_t gapBeforeReadCount[4];
    alignas(8) std::int64_t readCount;
    char verifyLabel[TEXT_WIDTH];
    std::uint8_t gapBeforeVerifyCount[4];
    alignas(8) std::int64_t verifyCount;
    std::uint8_t user1Active;
    char user1Label[TEXT_WIDTH];
    char user1Value[TEXT_WIDTH];
    std::uint8_t user2Active;
    char user2Label[TEXT_WIDTH];
    char user2Value[TEXT_WIDTH];
    std::uint8_t labelsChanged;
    std::uint8_t errorPending;
    std::uint8_t stateChanged;
    std::uint8_t user1ValueChanged;
    std::uint8_t user2ValueChanged;
    std::uint8_t reserved;
};

static_assert(offsetof(PluginInterfaceBlock, running) == 0);
static_assert(offsetof(PluginInterfaceBlock, loadLevel) == 4);
static_assert(offsetof(PluginInterfaceBlock, interfaceVersion) == 8);
static_assert(offsetof(PluginInterfaceBlock, testName) == 12);
static_assert(offsetof(PluginInterfaceBlock, cycleCount) == 32);
static_assert(offsetof(PluginInterfaceBlock, state) == 36);
static_assert(offsetof(PluginInterfaceBlock, stateText) == 40);
static_assert(offsetof(PluginInterfaceBlock, errorCount) == 60);
static_assert(offsetof(PluginInterfaceBlock, errorText) == 64);
static_assert(offsetof(PluginInterfaceBlock, errorRaised) == 164);
static_assert(offsetof(PluginInterfaceBlock, writeLabel) == 168);
static_assert(offsetof(PluginInterfaceBlock, gapBeforeWriteCount) == 188);
static_assert(offsetof(PluginInterfaceBlock, writeCount) == 192);
static_assert(offsetof(PluginInterfaceBlock, readLabel) == 200);
static_assert(offsetof(PluginInterfaceBlock, gapBeforeReadCount) == 220);
static_assert(offsetof(PluginInterfaceBlock, readCount) == 224);
static_assert(offsetof(PluginInterfaceBlock, verifyLabel) == 232);
static_assert(offsetof(PluginInterfaceBlock, gapBeforeVerifyCount) == 252);
static_assert(offsetof(PluginInterfaceBlock, verifyCount) == 256);
static_assert(offsetof(PluginInterfaceBlock, user1Active) == 264);
static_assert(offsetof(PluginInterfaceBlock, user1Label) == 265);
static_assert(offsetof(PluginInterfaceBlock, user1Value) == 285);
static_assert(offsetof(PluginInterfaceBlock, user2Active) == 305);
static_assert(offsetof(PluginInterfaceBlock, user2Label) == 306);
static_assert(offsetof(PluginInterfaceBlock, user2Value) == 326);
static_assert(offsetof(PluginInterfaceBlock, labelsChanged) == 346);
static_assert(offsetof(PluginInterfaceBlock, errorPending) == 347);
static_assert(offsetof(PluginInterfaceBlock, stateChanged) == 348);
static_assert(offsetof(PluginInterfaceBlock, user1ValueChanged) == 349);
static_assert(offsetof(PluginInterfaceBlock, user2ValueChanged) == 350);
static_assert(offsetof(PluginInterfaceBlock, reserved) == 351);
static_assert(sizeof(PluginInterfaceBlock) == 352);

// One attached block: the platform's mapping and the view seen as the record.
struct InterfaceBlockHandle {
    PlatformMapping mapping;
    PluginInterfaceBlock* block;
};

// The name test: a name passes when its first character matches the prefix's first or its second
// matches the prefix's second. An empty name is refused.
bool IsAcceptedBlockName(const char* name);

// Opens the host's existing region by name and maps it whole. Leaves nothing open on failure.
bool OpenInterfaceBlock(const char* name, InterfaceBlockHandle* handle);

// Unmaps the view, then closes the mapping.
void CloseInterfaceBlock(InterfaceBlockHandle* handle);

// Rewrites a whole text field: the text is cut to width - 1 characters, '%', backslash and bytes
// below 32 taken as signed (control bytes and every byte from 0x80) become spaces, and zero bytes
// fill the field behind the text. Callers pass the field's full width, 20 or 100.
void CopyBlockText(char* field, const char* text, int width);
