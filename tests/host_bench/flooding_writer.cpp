// flooding_writer.cpp: an external program that writes its sub-script as it should, says so, and
// then floods its standard output with 200 MiB of lines before it exits with 0.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr unsigned long FLOOD_BYTES = 200ul * 1024 * 1024;

} // namespace

int main() {
    char path[400];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    char* slash = std::strrchr(path, '\\');
    if (length == 0 || length >= sizeof path || slash == nullptr ||
        slash + 1 + sizeof "cdx-script-input.txt" > path + sizeof path) {
        return -1;
    }
    std::strcpy(slash + 1, "cdx-script-input.txt");
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::puts("ERROR: TEST SUB-SCRIPT FILE NOT WRITTEN");
        return -1;
    }
    std::fputs("SETSERIAL \"1\"\r\nSETMACHINETYPE \"Bench\"\r\nSETNOTES \"Floods\"\r\n"
               "SETLOG \"\\log\"\r\n",
               file);
    if (std::fclose(file) != 0) {
        std::puts("ERROR: TEST SUB-SCRIPT FILE NOT WRITTEN");
        return -1;
    }
    std::printf("TEST SUB-SCRIPT FILE WRITTEN: %s\n", path);
    std::fflush(stdout);
    // Lines of 64 bytes, 1024 to a write.
    static char chunk[64 * 1024];
    for (std::size_t at = 0; at < sizeof chunk; at += 64) {
        std::memcpy(chunk + at, "a line of the flood that follows the message, 64 bytes long....\n",
                    64);
    }
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    for (unsigned long written = 0; written < FLOOD_BYTES; written += sizeof chunk) {
        DWORD done = 0;
        if (!WriteFile(output, chunk, sizeof chunk, &done, nullptr) || done != sizeof chunk) {
            return -1;
        }
    }
    return 0;
}
