// wide_text.cpp: UTF-8 and the system's wide text, and long paths.
#include "record/win32/wide_text.h"

#include <windows.h>

namespace {

// The longest directory name the plain calls take: MAX_PATH less room for an 8.3 file name.
constexpr std::size_t SHORT_PATH_LIMIT = MAX_PATH - 12;

} // namespace

// Converts in two calls, the first to measure and the second to fill a string of that size.
// Malformed UTF-8 does not fail, since the flags are 0.
std::wstring Wide(const std::string& text) {
    if (text.empty()) {
        // MultiByteToWideChar treats a source length of 0 as an error, so empty text never reaches
        // it.
        return L"";
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            length);
    }
    return wide;
}

std::string Utf8(const std::wstring& text) {
    if (text.empty()) {
        return "";
    }
    // The source size is passed explicitly, so the count has no terminator and is exactly the
    // string's size.
    const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length > 0 ? length : 0), '\0');
    if (length > 0) {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(),
                            length, nullptr, nullptr);
    }
    return utf8;
}

std::wstring WidePath(const std::string& path) {
    const std::wstring wide = Wide(path);
    // A path that already has the prefix must not get a second one.
    if (wide.size() < SHORT_PATH_LIMIT || wide.rfind(L"\\\\?\\", 0) == 0) {
        return wide;
    }
    // The prefix turns off the system's own handling of relative parts and forward slashes, so the
    // path is resolved first. This count includes the terminator.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) {
        return wide;
    }
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    // Success gives the length without the terminator, so a value of `needed` or more means the
    // path outgrew the buffer between the calls.
    if (length == 0 || length >= needed) {
        return wide;
    }
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0) {
        // \\server\share becomes \\?\UNC\server\share: the two leading backslashes are dropped.
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}
