// block_text.cpp: looks at the block's text fields and whole bytes.
#include "block_text.h"

#include <cstring>

std::string FieldText(const char* field, int width) {
    return std::string(field, strnlen(field, static_cast<std::size_t>(width)));
}

std::string BlockText(const char* field, int width) {
    // Byte by byte from memory, since the plugin may be writing the field meanwhile.
    char copy[128] = {};
    for (int i = 0; i < width; ++i) {
        copy[i] = *static_cast<const volatile char*>(&field[i]);
    }
    return FieldText(copy, width);
}

bool PaddedWithZeros(const char* field, int width) {
    int i = 0;
    while (i < width && field[i] != '\0') {
        ++i;
    }
    if (i == width) {
        return false;
    }
    for (; i < width; ++i) {
        if (field[i] != '\0') {
            return false;
        }
    }
    return true;
}

void FillBlock(PluginInterfaceBlock& block, unsigned char byte) {
    std::memset(&block, byte, sizeof block);
}

bool BlockHolds(const PluginInterfaceBlock& block, unsigned char byte) {
    const auto* bytes = reinterpret_cast<const volatile unsigned char*>(&block);
    for (std::size_t i = 0; i < sizeof block; ++i) {
        if (bytes[i] != byte) {
            return false;
        }
    }
    return true;
}
