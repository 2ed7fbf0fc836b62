// output_files.cpp: the files a run is to write, checked before the run starts.
#include "host/output_files.h"

#include <windows.h>

#include <cstdio>

#include "host/system_message.h"
#include "record/win32/wide_text.h"
#include "rules/verdict.h"

bool CanWrite(const std::string& path, std::string* why) {
    const DWORD attributes = GetFileAttributesW(WidePath(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        *why = path + " is a directory";
        return false;
    }
    // Opened as the run will open it, and left as it was: a file made only for the check goes.
    const HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *why = "cannot write " + path + ": " + SystemMessage(GetLastError());
        return false;
    }
    // OPEN_ALWAYS succeeds either way and reports through the last error whether the file was
    // there before, so this is read ahead of CloseHandle. It does not truncate, so an existing
    // file keeps its contents.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    CloseHandle(file);
    if (!existed) {
        DeleteFileW(WidePath(path).c_str());
    }
    return true;
}

bool MakeRoomFor(const std::string& path, std::string* why) {
    if (!CanWrite(path, why)) {
        return false;
    }
    // When CanWrite has just made and removed the file, or none existed, the deletion fails with
    // ERROR_FILE_NOT_FOUND, which counts as success here.
    if (!DeleteFileW(WidePath(path).c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        *why = "cannot replace " + path + ": " + SystemMessage(GetLastError());
        return false;
    }
    return true;
}

void RemoveFile(const std::string& path) {
    // The result is ignored, as a missing file is no failure. Windows refuses to delete a file
    // held open without delete sharing, so the writer should have closed it first.
    DeleteFileW(WidePath(path).c_str());
}

bool Written(bool written, const std::string& path) {
    if (!written) {
        std::fprintf(stderr, "host_bench: the bench failed: cannot write %s\n", path.c_str());
        RemoveFile(path);
    }
    return written;
}

bool Written(bool written, const std::string& path, std::string* errors) {
    // The other overload prints the message and removes the file; this one only adds the text for
    // the verdict, and leaves errors untouched on success.
    if (!Written(written, path)) {
        *errors = JoinErrors(*errors, "cannot write " + path);
    }
    return written;
}
