// external_folders.cpp: a deep folder and a folder with spaces for an external program's run.
#include "runs/external_folders.h"

#include <windows.h>

#include <vector>

#include "host/system_message.h"
#include "record/win32/wide_text.h"

namespace {

// The folder of each run: under the temporary folder, a name of the bench's process and a number.
constexpr char ROOT_PREFIX[] = "host_bench_folder_";
// What the deep folder holds: one long name, then names of eight characters or fewer, which are
// their own short form, until the short form is as long as it is to be.
constexpr char LONG_NAME[] = "a folder deeper than the old limit of 260";
constexpr char SPACED_NAMES[] = "a folder with spaces\\and another one";
// The sub-script's file name with its separator, and the writer's buffer.
constexpr std::size_t SCRIPT_NAME_LENGTH = 21;
constexpr std::size_t WRITER_BUFFER = 400;
constexpr std::size_t OLD_LIMIT = 260;
// The short form of the deep folder: the sub-script's path in it one past the old limit, and the
// program's (of a short name of at most 8.3 characters) within it.
constexpr std::size_t DEEP_SHORT_LENGTH = OLD_LIMIT + 1 - SCRIPT_NAME_LENGTH;

bool MakeFolder(const std::string& path) {
    return CreateDirectoryW(WidePath(path).c_str(), nullptr) != 0;
}

std::string TempRoot() {
    wchar_t wide[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, wide);
    if (length == 0 || length > MAX_PATH) {
        return "";
    }
    std::string temp = Utf8(std::wstring(wide, length));
    if (!temp.empty() && temp.back() == '\\') {
        temp.pop_back();
    }
    return temp;
}

} // namespace

std::string ShortPathOf(const std::string& path) {
    const std::wstring wide = WidePath(path);
    const DWORD needed = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (needed == 0) {
        return path;
    }
    std::wstring shortened(needed, L'\0');
    const DWORD length = GetShortPathNameW(wide.c_str(), shortened.data(), needed);
    if (length == 0 || length >= needed) {
        return path;
    }
    shortened.resize(length);
    if (shortened.rfind(L"\\\\?\\", 0) == 0) {
        shortened.erase(0, 4);
    }
    return Utf8(shortened);
}

bool MakeExternalFolder(ExternalFolder kind, const std::string& program, std::string* folder,
                        std::string* copy, std::string* why) {
    const std::string temp = TempRoot();
    if (temp.empty()) {
        *why = "no folder for temporary files";
        return false;
    }
    std::string root;
    for (int attempt = 0; attempt < 100 && root.empty(); ++attempt) {
        const std::string path = temp + "\\" + ROOT_PREFIX + std::to_string(GetCurrentProcessId()) +
                                 "_" + std::to_string(attempt);
        if (MakeFolder(path)) {
            root = path;
        }
    }
    if (root.empty()) {
        *why = "cannot make a folder in " + temp + ": " + SystemMessage(GetLastError());
        return false;
    }
    std::string path = root;
    const auto deeper = [&path, why](const std::string& name) {
        path += "\\" + name;
        if (!MakeFolder(path)) {
            *why = "cannot make the folder " + path + ": " + SystemMessage(GetLastError());
            return false;
        }
        return true;
    };
    *folder = root;
    if (kind == ExternalFolder::Spaced) {
        std::string names = SPACED_NAMES;
        for (std::size_t from = 0; from <= names.size();) {
            const std::size_t to = std::min(names.find('\\', from), names.size());
            if (!deeper(names.substr(from, to - from))) {
                return false;
            }
            from = to + 1;
        }
    } else if (kind == ExternalFolder::Deep) {
        if (!deeper(LONG_NAME)) {
            return false;
        }
        for (int level = 1; ShortPathOf(path).size() < DEEP_SHORT_LENGTH; ++level) {
            const std::size_t left = DEEP_SHORT_LENGTH - ShortPathOf(path).size();
            // A name of up to eight characters, the last one as long as what is left.
            std::string name = "level" + std::to_string(level % 100);
            if (left <= name.size() + 1) {
                name = std::string(left > 1 ? left - 1 : 1, 'd');
            }
            if (!deeper(name)) {
                return false;
            }
        }
        // On a volume without short names the path itself is what the program sees.
        for (int level = 1; path.size() <= OLD_LIMIT; ++level) {
            if (!deeper("more" + std::to_string(level))) {
                return false;
            }
        }
        if (path.size() + SCRIPT_NAME_LENGTH >= WRITER_BUFFER) {
            *why = "the deep folder " + path + " leaves no room for the sub-script within " +
                   std::to_string(WRITER_BUFFER) + " bytes: its base " + temp + " is too long";
            return false;
        }
    }
    const std::size_t slash = program.find_last_of("\\/");
    *copy = path + "\\" + (slash == std::string::npos ? program : program.substr(slash + 1));
    *folder = path;
    if (!CopyFileW(WidePath(program).c_str(), WidePath(*copy).c_str(), TRUE)) {
        *why = "cannot copy " + program + " to " + *copy + ": " + SystemMessage(GetLastError());
        return false;
    }
    return true;
}

void RemoveExternalFolder(const std::string& folder) {
    // Up from the deepest folder to the one the bench made, each emptied first.
    std::string path = folder;
    for (;;) {
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW(WidePath(path + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    DeleteFileW(WidePath(path + "\\" + Utf8(found.cFileName)).c_str());
                }
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        RemoveDirectoryW(WidePath(path).c_str());
        const std::size_t slash = path.find_last_of('\\');
        if (slash == std::string::npos || path.substr(slash + 1).rfind(ROOT_PREFIX, 0) == 0) {
            return;
        }
        path.erase(slash);
    }
}
