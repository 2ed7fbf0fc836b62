// file_open.h: a file opened by its UTF-8 path, for the parts of the bench that know no platform:
// on Windows through the wide calls, so that any name and a long path open (record/win32/), on
// other systems as it is (record/posix/).
#pragma once

#include <cstdio>
#include <string>

// As std::fopen, with `path` in UTF-8.
std::FILE* OpenFile(const std::string& path, const char* mode);
