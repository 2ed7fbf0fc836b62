// wide_text.h: the bench's text, UTF-8 throughout, as the system's wide calls take it and give it
// back; and a path as they open it whatever its length.
#pragma once

#include <string>

std::wstring Wide(const std::string& text);
std::string Utf8(const std::wstring& text);

// `path` for a wide file call: as it is when it is short; made absolute and given the prefix
// that lifts the system's limit of MAX_PATH characters (\\?\, or \\?\UNC\ for a share) when it is
// long enough to meet that limit.
std::wstring WidePath(const std::string& path);
