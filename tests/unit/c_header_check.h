/* c_header_check.h: what the C translation unit tells of the public header. */
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CHeaderOffsets {
    size_t size, writeCount, readCount, verifyCount, user1Value, labelsChanged, reserved;
    int textWidth, errorTextWidth, stateClosed, version;
} CHeaderOffsets;

void CHeaderLayout(CHeaderOffsets* offsets);
void CHeaderCopyText(char* field, const char* text);
int CHeaderAcceptsName(const char* name);

#ifdef __cplusplus
}
#endif
