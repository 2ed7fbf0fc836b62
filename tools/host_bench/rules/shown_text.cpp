// shown_text.cpp: text of a program's made safe to show.
#include "rules/shown_text.h"

#include <cstdio>

namespace {

// Characters that are well formed and still no plain text to show: a reader splits lines at the
// line and paragraph separators, and the direction controls make what follows them read another
// way than its bytes go.
bool Deceiving(unsigned long code) {
    return code == 0x2028 || code == 0x2029 || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// The length of the well-formed UTF-8 character at `at` that a reader shows as text, or 0: not
// well formed (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF), a C1
// control, or a character that deceives.
std::size_t TextCharacter(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    unsigned long code;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(i) & 0x3F);
    }
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool wellFormed = code >= least[length] && code <= 0x10FFFF &&
                            !(code >= 0xD800 && code <= 0xDFFF) && code != 0xFFFE && code != 0xFFFF;
    const bool control = code >= 0x80 && code <= 0x9F;
    return wellFormed && !control && !Deceiving(code) ? length : 0;
}

} // namespace

std::string EscapedLine(std::string_view line, std::size_t width) {
    std::string out;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto byte = static_cast<unsigned char>(line[at]);
        std::size_t length = 1;
        char escaped[8] = "";
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
        } else if (byte >= 0x80) {
            length = TextCharacter(line, at);
            if (length == 0) {
                length = 1;
                std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            }
        }
        const std::size_t shown = escaped[0] != '\0' ? 4 : length;
        if (out.size() + shown > width) {
            break;
        }
        if (escaped[0] != '\0') {
            out += escaped;
        } else {
            out.append(line, at, length);
        }
        at += length;
    }
    if (at < line.size()) {
        out += " [" + std::to_string(line.size() - at) + " more bytes of this line left out]";
    }
    return out;
}

std::string EscapedLine(std::string_view line) {
    return EscapedLine(line, std::string_view::npos);
}
