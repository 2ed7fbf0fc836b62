// xml_text.cpp: text made safe for XML, SVG and HTML.
#include "record/xml_text.h"

std::string XmlText(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            // XML 1.0 has no place for the other control characters.
            out += static_cast<unsigned char>(c) < 32 && c != '\t' && c != '\n' ? '?' : c;
        }
    }
    return out;
}
