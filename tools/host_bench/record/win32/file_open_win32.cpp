// file_open_win32.cpp: a file opened by its UTF-8 path through the wide calls.
#include "record/file_open.h"

#include "record/win32/wide_text.h"

// Not inheritable ('N'): no program the bench starts gets a file of the bench's, however it is
// started.
std::FILE* OpenFile(const std::string& path, const char* mode) {
    return _wfopen(WidePath(path).c_str(), (Wide(mode) + L"N").c_str());
}
