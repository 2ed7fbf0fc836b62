/* plugin_interface.h: the interface block that a Calderix plugin shares with the host, and the
 * functions a plugin needs to take part: open and close the block, write its texts, report errors
 * and publish captions, each with the wait for the host that the handshake asks for.
 *
 * For C (C99 or later) and C++. The block is a fixed record of 352 bytes in a named region that
 * the host creates; every offset and the size are checked when this header is compiled. The
 * plugin writes its fields, then raises the flag that announces them; the host clears
 * labelsChanged and errorPending when it has taken what they announce. */
#ifndef CDX_PLUGIN_INTERFACE_H
#define CDX_PLUGIN_INTERFACE_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

/* Typed constants in C++, enumerators (of type int) in C. */
#ifdef __cplusplus
#define CDX_CONSTANT(type, name, value) constexpr type name = value;
#else
#define CDX_CONSTANT(type, name, value) enum { name = value };
#endif

CDX_CONSTANT(int32_t, PLUGIN_INTERFACE_VERSION, 4)

CDX_CONSTANT(int32_t, STATE_STARTING, 0)
CDX_CONSTANT(int32_t, STATE_WRITING, 3)
CDX_CONSTANT(int32_t, STATE_READING, 4)
CDX_CONSTANT(int32_t, STATE_VERIFYING, 5)
CDX_CONSTANT(int32_t, STATE_SLEEPING, 6)
CDX_CONSTANT(int32_t, STATE_STOPPED, 7)
CDX_CONSTANT(int32_t, STATE_CLOSED, 9)

/* The width of every text field but errorText, and of errorText. */
CDX_CONSTANT(int, TEXT_WIDTH, 20)
CDX_CONSTANT(int, ERROR_TEXT_WIDTH, 100)

/* How often a plugin looks again at a flag that the host has not yet cleared. */
CDX_CONSTANT(uint32_t, ERROR_SLOT_POLL_MS, 500)
CDX_CONSTANT(uint32_t, CAPTION_SLOT_POLL_MS, 1000)

/* Every block name begins with these 14 characters. */
static const char BLOCK_NAME_PREFIX[] = "CDX_PLUGIN_INT";

/* The wire record, little-endian, 352 bytes. The three gaps before the 64-bit counters are spelled
 * out, so that every compiler lays the record out alike; a plugin never writes them. */
typedef struct PluginInterfaceBlock {
    int32_t running;          /* host: non-zero while the plugin is to go on */
    int32_t loadLevel;        /* host: 0..100 */
    int32_t interfaceVersion; /* PLUGIN_INTERFACE_VERSION */
    char testName[TEXT_WIDTH];
    int32_t cycleCount;
    int32_t state;
    char stateText[TEXT_WIDTH];
    int32_t errorCount;
    char errorText[ERROR_TEXT_WIDTH];
    int32_t errorRaised;
    char writeLabel[TEXT_WIDTH];
    uint8_t gapBeforeWriteCount[4];
    int64_t writeCount;
    char readLabel[TEXT_WIDTH];
    uint8_t gapBeforeReadCount[4];
    int64_t readCount;
    char verifyLabel[TEXT_WIDTH];
    uint8_t gapBeforeVerifyCount[4];
    int64_t verifyCount;
    uint8_t user1Active;
    char user1Label[TEXT_WIDTH];
    char user1Value[TEXT_WIDTH];
    uint8_t user2Active;
    char user2Label[TEXT_WIDTH];
    char user2Value[TEXT_WIDTH];
    uint8_t labelsChanged;     /* plugin sets, host clears: captions were written */
    uint8_t errorPending;      /* plugin sets, host clears: an error waits for the host */
    uint8_t stateChanged;      /* stateText was rewritten */
    uint8_t user1ValueChanged; /* user1Value was rewritten */
    uint8_t user2ValueChanged; /* user2Value was rewritten */
    uint8_t reserved;
} PluginInterfaceBlock;

#ifdef __cplusplus
#define CDX_OFFSET(member, value)                                                                  \
    static_assert(offsetof(PluginInterfaceBlock, member) == (value), #member " is at " #value);
#define CDX_SIZE(value) static_assert(sizeof(PluginInterfaceBlock) == (value), "the record's size");
#else
/* C99 has no static assertion: an array of negative size stops the compiler instead. */
#define CDX_OFFSET(member, value)                                                                  \
    typedef char cdx_offset_of_##member[offsetof(PluginInterfaceBlock, member) == (value) ? 1 : -1];
#define CDX_SIZE(value)                                                                            \
    typedef char cdx_size_of_block[sizeof(PluginInterfaceBlock) == (value) ? 1 : -1];
#endif

CDX_OFFSET(running, 0)
CDX_OFFSET(loadLevel, 4)
CDX_OFFSET(interfaceVersion, 8)
CDX_OFFSET(testName, 12)
CDX_OFFSET(cycleCount, 32)
CDX_OFFSET(state, 36)
CDX_OFFSET(stateText, 40)
CDX_OFFSET(errorCount, 60)
CDX_OFFSET(errorText, 64)
CDX_OFFSET(errorRaised, 164)
CDX_OFFSET(writeLabel, 168)
CDX_OFFSET(gapBeforeWriteCount, 188)
CDX_OFFSET(writeCount, 192)
CDX_OFFSET(readLabel, 200)
CDX_OFFSET(gapBeforeReadCount, 220)
CDX_OFFSET(readCount, 224)
CDX_OFFSET(verifyLabel, 232)
CDX_OFFSET(gapBeforeVerifyCount, 252)
CDX_OFFSET(verifyCount, 256)
CDX_OFFSET(user1Active, 264)
CDX_OFFSET(user1Label, 265)
CDX_OFFSET(user1Value, 285)
CDX_OFFSET(user2Active, 305)
CDX_OFFSET(user2Label, 306)
CDX_OFFSET(user2Value, 326)
CDX_OFFSET(labelsChanged, 346)
CDX_OFFSET(errorPending, 347)
CDX_OFFSET(stateChanged, 348)
CDX_OFFSET(user1ValueChanged, 349)
CDX_OFFSET(user2ValueChanged, 350)
CDX_OFFSET(reserved, 351)
CDX_SIZE(352)

#undef CDX_OFFSET
#undef CDX_SIZE
#undef CDX_CONSTANT

/* An opened region: the platform's own handle (a mapping handle or a descriptor) and what the
 * platform learnt of its size (0 where it does not tell). */
typedef struct PlatformMapping {
    uintptr_t handle;
    size_t size;
} PlatformMapping;

/* One attached block: the mapping and the view seen as the record. */
typedef struct InterfaceBlockHandle {
    PlatformMapping mapping;
    PluginInterfaceBlock* block;
} InterfaceBlockHandle;

/* A caption set: what labelsChanged announces. An active mark below 0 leaves that byte as it is. */
typedef struct CaptionSet {
    const char* testName;
    const char* stateText; /* null: stateText is left as it is */
    const char* writeLabel;
    const char* readLabel;
    const char* verifyLabel;
    const char* user1Label;
    const char* user2Label;
    int user1Active;
    int user2Active;
} CaptionSet;

#ifdef __cplusplus
extern "C" {
#endif

/* The name test: a name passes when its first character is the prefix's first, or its second the
 * prefix's second. An empty name is refused. */
bool IsAcceptedBlockName(const char* name);

/* Opens the host's existing region by name and maps it whole. False, with nothing left open,
 * when the name is refused or the region cannot be opened or mapped. */
bool OpenInterfaceBlock(const char* name, InterfaceBlockHandle* handle);

/* Unmaps the view, then closes the mapping. */
void CloseInterfaceBlock(InterfaceBlockHandle* handle);

/* Rewrites a whole text field: the text cut to width - 1 characters, each '%', backslash and
 * byte outside 32..127 (control bytes and every byte from 0x80) replaced by a space (0x7F stays),
 * zero bytes behind it to the field's end. Pass the field's full width: TEXT_WIDTH, or
 * ERROR_TEXT_WIDTH. */
void CopyBlockText(char* field, const char* text, int width);

/* Sets a change flag to 1, visible to the host no earlier than the data written before it. */
void RaiseBlockFlag(uint8_t* flag);

/* `running` as the host has it now: a fresh read each time. */
bool BlockRunning(const PluginInterfaceBlock* block);

/* `loadLevel` as the host has it now, a fresh read each time: read it as each pause begins. */
int32_t BlockLoadLevel(const PluginInterfaceBlock* block);

/* Pauses the calling thread for about that many milliseconds. */
void PluginPause(uint32_t milliseconds);

/* Waits, looking every ERROR_SLOT_POLL_MS, until the host has cleared errorPending, or until
 * running is 0; no wait at all when running is 0 already. */
void WaitErrorSlot(PluginInterfaceBlock* block);

/* Writes one error: errorCount one higher, errorRaised 1, the text. The caller raises
 * errorPending after it (RaiseBlockFlag). */
void WriteErrorReport(PluginInterfaceBlock* block, const char* text);

/* WaitErrorSlot, WriteErrorReport, then errorPending raised. The error is published even when the
 * wait ended because running went to 0. */
void ReportError(PluginInterfaceBlock* block, const char* text);

/* Waits, looking every CAPTION_SLOT_POLL_MS, until the host has cleared labelsChanged, then
 * writes the set and raises labelsChanged. False, with nothing written, when running goes to 0
 * while it waits. */
bool PublishCaptions(PluginInterfaceBlock* block, const CaptionSet* captions);

#ifdef __cplusplus
}
#endif

#endif
