// copy_block_text_fuzz.cpp: the text rule's promises on any text, any width and any old field.
//
// Input: one byte for the width (1..255), then as many bytes of old field content as the field
// is wide, then the text (ended where the input ends, or at a zero byte of its own).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "interface_block.h"

namespace {

constexpr int FIELD_LIMIT = 100;
constexpr unsigned char GUARD = 0xA5;

void Require(bool promise) {
    if (!promise) {
        std::abort();
    }
}

char Expected(unsigned char byte) {
    return (static_cast<signed char>(byte) < 32 || byte == '%' || byte == '\\')
               ? ' '
               : static_cast<char>(byte);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const int width = 1 + data[0] % 255;
    const int n = width < FIELD_LIMIT ? width : FIELD_LIMIT;
    ++data;
    --size;

    // The field, with guard bytes behind everything the rule may touch.
    unsigned char field[256 + 16];
    std::memset(field, GUARD, sizeof field);
    const std::size_t old = size < static_cast<std::size_t>(n) ? size : static_cast<std::size_t>(n);
    std::memcpy(field, data, old);
    data += old;
    size -= old;

    char text[1024];
    const std::size_t length = size < sizeof text - 1 ? size : sizeof text - 1;
    std::memcpy(text, data, length);
    text[length] = '\0';

    CopyBlockText(reinterpret_cast<char*>(field), text, width);

    // The field ends with a zero byte; the text stands before the first zero, cut to n - 1.
    Require(field[n - 1] == 0);
    const std::size_t kept = std::min(std::strlen(text), static_cast<std::size_t>(n - 1));
    for (std::size_t i = 0; i < kept; ++i) {
        const unsigned char byte = field[i];
        Require(byte != 0 && byte != '%' && byte != '\\' && byte >= 32 && byte <= 127);
        Require(static_cast<char>(byte) == Expected(static_cast<unsigned char>(text[i])));
    }
    // Only zero bytes follow the text, to the field's end.
    for (int i = static_cast<int>(kept); i < n; ++i) {
        Require(field[i] == 0);
    }
    // Nothing past the field is touched.
    for (std::size_t i = static_cast<std::size_t>(n); i < sizeof field; ++i) {
        Require(field[i] == GUARD);
    }
    return 0;
}
