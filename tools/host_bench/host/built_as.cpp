// built_as.cpp: the subsystem field of a Windows program's header.
#include "host/built_as.h"

#include <cstdint>
#include <cstdio>

#include "record/file_open.h"

namespace {

// Where the header's fields are: the offset of the PE header at 0x3C of the DOS header, and the
// subsystem 68 bytes into the optional header, which follows the 4-byte signature and the 20-byte
// file header (the same in 32-bit and 64-bit programs).
constexpr long PE_OFFSET_AT = 0x3C;
constexpr long SUBSYSTEM_AT = 4 + 20 + 68;
constexpr std::uint16_t SUBSYSTEM_WINDOWS_GUI = 2;
constexpr std::uint16_t SUBSYSTEM_WINDOWS_CUI = 3;

bool ReadAt(std::FILE* file, long offset, unsigned char* bytes, std::size_t count) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(bytes, 1, count, file) == count;
}

} // namespace

BuiltAs ProgramBuiltAs(const std::string& utf8Path) {
    std::FILE* file = OpenFile(utf8Path, "rb");
    if (file == nullptr) {
        return BuiltAs::Unknown;
    }
    BuiltAs kind = BuiltAs::Unknown;
    unsigned char bytes[4];
    if (ReadAt(file, 0, bytes, 2) && bytes[0] == 'M' && bytes[1] == 'Z' &&
        ReadAt(file, PE_OFFSET_AT, bytes, 4)) {
        const long pe = static_cast<long>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                          static_cast<std::uint32_t>(bytes[3]) << 24);
        unsigned char sub[2];
        if (pe > 0 && ReadAt(file, pe, bytes, 4) && bytes[0] == 'P' && bytes[1] == 'E' &&
            bytes[2] == 0 && bytes[3] == 0 && ReadAt(file, pe + SUBSYSTEM_AT, sub, 2)) {
            const std::uint16_t subsystem = static_cast<std::uint16_t>(sub[0] | sub[1] << 8);
            kind = subsystem == SUBSYSTEM_WINDOWS_GUI   ? BuiltAs::Window
                   : subsystem == SUBSYSTEM_WINDOWS_CUI ? BuiltAs::Console
                                                        : BuiltAs::Unknown;
        }
    }
    std::fclose(file);
    return kind;
}

std::string KindHint(const std::string& utf8Path, bool gui) {
    const BuiltAs kind = ProgramBuiltAs(utf8Path);
    if (gui && kind == BuiltAs::Console) {
        return "the program is built as a console program (its PE header says so), and it was run "
               "with --gui: a console plugin is run without --gui";
    }
    if (!gui && kind == BuiltAs::Window) {
        return "the program is built as a window (GUI) program (its PE header says so), and it was "
               "run without --gui: a GUI plugin is run with --gui";
    }
    return "";
}
