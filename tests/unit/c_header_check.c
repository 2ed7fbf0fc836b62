/* c_header_check.c: the public header in a C99 translation unit: the layout as C sees it, and the
 * functions reached with C linkage. */
#include "c_header_check.h"

#include <cdx/plugin_interface.h>

void CHeaderLayout(CHeaderOffsets* offsets) {
    offsets->size = sizeof(PluginInterfaceBlock);
    offsets->writeCount = offsetof(PluginInterfaceBlock, writeCount);
    offsets->readCount = offsetof(PluginInterfaceBlock, readCount);
    offsets->verifyCount = offsetof(PluginInterfaceBlock, verifyCount);
    offsets->user1Value = offsetof(PluginInterfaceBlock, user1Value);
    offsets->labelsChanged = offsetof(PluginInterfaceBlock, labelsChanged);
    offsets->reserved = offsetof(PluginInterfaceBlock, reserved);
    offsets->textWidth = TEXT_WIDTH;
    offsets->errorTextWidth = ERROR_TEXT_WIDTH;
    offsets->stateClosed = STATE_CLOSED;
    offsets->version = PLUGIN_INTERFACE_VERSION;
}

void CHeaderCopyText(char* field, const char* text) {
    CopyBlockText(field, text, TEXT_WIDTH);
}

int CHeaderAcceptsName(const char* name) {
    return IsAcceptedBlockName(name) ? 1 : 0;
}
