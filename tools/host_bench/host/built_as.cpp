// built_as.cpp: the subsystem and machine fields of a Windows program's header.
#include "host/built_as.h"

#include <cstdint>
#include <cstdio>

#include "record/file_open.h"

namespace {

// Where the header's fields are: the offset of the PE header at 0x3C of the DOS header; the machine
// right after the 4-byte signature; and the subsystem 68 bytes into the optional header, which
// follows the signature and the 20-byte file header (the same in 32-bit and 64-bit programs).
constexpr long PE_OFFSET_AT = 0x3C;
constexpr long MACHINE_AT = 4;
constexpr long SUBSYSTEM_AT = 4 + 20 + 68;
constexpr std::uint16_t SUBSYSTEM_WINDOWS_GUI = 2;
constexpr std::uint16_t SUBSYSTEM_WINDOWS_CUI = 3;
constexpr std::uint16_t MACHINE_I386 = 0x014C;
constexpr std::uint16_t MACHINE_AMD64 = 0x8664;

bool ReadAt(std::FILE* file, long offset, unsigned char* bytes, std::size_t count) {
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fread(bytes, 1, count, file) == count;
}

// The 16-bit field at `at` in the PE header of the program at `utf8Path`; false when the file is
// no Windows program or cannot be read.
bool HeaderField(const std::string& utf8Path, long at, std::uint16_t* field) {
    std::FILE* file = OpenFile(utf8Path, "rb");
    if (file == nullptr) {
        return false;
    }
    bool read = false;
    unsigned char bytes[4];
    if (ReadAt(file, 0, bytes, 2) && bytes[0] == 'M' && bytes[1] == 'Z' &&
        ReadAt(file, PE_OFFSET_AT, bytes, 4)) {
        const long pe = static_cast<long>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 |
                                          static_cast<std::uint32_t>(bytes[3]) << 24);
        if (pe > 0 && ReadAt(file, pe, bytes, 4) && bytes[0] == 'P' && bytes[1] == 'E' &&
            bytes[2] == 0 && bytes[3] == 0 && ReadAt(file, pe + at, bytes, 2)) {
            *field = static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
            read = true;
        }
    }
    std::fclose(file);
    return read;
}

} // namespace

BuiltAs ProgramBuiltAs(const std::string& utf8Path) {
    std::uint16_t subsystem = 0;
    if (!HeaderField(utf8Path, SUBSYSTEM_AT, &subsystem)) {
        return BuiltAs::Unknown;
    }
    return subsystem == SUBSYSTEM_WINDOWS_GUI   ? BuiltAs::Window
           : subsystem == SUBSYSTEM_WINDOWS_CUI ? BuiltAs::Console
                                                : BuiltAs::Unknown;
}

BuiltFor ProgramBuiltFor(const std::string& utf8Path) {
    std::uint16_t machine = 0;
    if (!HeaderField(utf8Path, MACHINE_AT, &machine)) {
        return BuiltFor::Unknown;
    }
    return machine == MACHINE_I386    ? BuiltFor::X86
           : machine == MACHINE_AMD64 ? BuiltFor::X64
                                      : BuiltFor::Other;
}

const char* BuiltForName(BuiltFor kind) {
    switch (kind) {
    case BuiltFor::X86:
        return "a 32-bit program (x86)";
    case BuiltFor::X64:
        return "a 64-bit program (x86-64)";
    case BuiltFor::Other:
        return "a program for another processor";
    default:
        return "a program of an unknown kind";
    }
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
