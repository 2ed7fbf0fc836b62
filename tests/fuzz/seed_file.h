// seed_file.h: a fuzzer's seed written whole, for the tools that make the seed corpora.
#pragma once

#include <cstdio>
#include <string>

// Writes `bytes` to `path`; false when the file could not be written whole.
inline bool WriteSeed(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}
