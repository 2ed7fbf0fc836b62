// file_open_posix.cpp: a file opened by its UTF-8 path, which the system takes as it is.
#include "record/file_open.h"

std::FILE* OpenFile(const std::string& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}
