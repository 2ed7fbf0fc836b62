// shown_text.h: text that came from a program under test (its output, a name it gave to a file,
// a process or a region) made safe to show: nothing in it can move a terminal's cursor, begin a
// line of its own for any reader, or break an XML file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text with every control character, DEL, C1 control (NEL among them) and byte that is not
// part of a well-formed UTF-8 character as \xNN (a tab stays); and so too the characters that a
// reader may take for a line's end (U+2028, U+2029) or that turn the text shown around (the
// direction embeddings, overrides and isolates), byte by byte.
std::string EscapedLine(std::string_view line);

// The same, showing at most `width` bytes; what is left out is counted at the end,
// " [4194000 more bytes of this line left out]".
std::string EscapedLine(std::string_view line, std::size_t width);
