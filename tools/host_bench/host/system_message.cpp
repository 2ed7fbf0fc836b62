// system_message.cpp: a Windows error as the system words it.
#include "host/system_message.h"

#include <windows.h>

#include "record/win32/wide_text.h"

std::string SystemMessage(unsigned long error, const std::string& subject) {
    wchar_t wide[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, error, 0, wide, sizeof wide / sizeof wide[0], nullptr);
    // In the system's language, whatever its characters: UTF-8 like the rest of the bench's text.
    const std::string text = Utf8(std::wstring(wide, length));
    length = static_cast<DWORD>(text.size());
    // The system ends its message with a full stop and a line break.
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.')) {
        --length;
    }
    const std::string number = "error " + std::to_string(error);
    if (length == 0) {
        return number;
    }
    std::string words = text.substr(0, length);
    for (std::size_t at = words.find("%1"); at != std::string::npos; at = words.find("%1", at)) {
        words.replace(at, 2, subject);
        at += subject.size();
    }
    return words + " (" + number + ")";
}
