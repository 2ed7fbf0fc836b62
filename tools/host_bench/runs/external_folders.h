// external_folders.h: folders of the bench's own that an external program is copied into and run
// from, for the scenarios about where it lies: a deep folder and one with spaces in its name.
#pragma once

#include <string>

enum class ExternalFolder {
    Own,    // where the program lies
    Deep,   // a folder whose path is longer than 260 characters (see MakeExternalFolder)
    Spaced, // a folder whose names hold spaces
};

// Makes a folder of that kind under the system's folder for temporary files and copies the program
// into it, under its own name; sets `folder` (the long form) and `copy`. The deep folder's path is
// longer than 260 characters, and short enough for the sub-script's path to fit the writer's 400
// bytes; its short (8.3) form, by which a system that starts no program from so long a path
// starts it (Wine does so always), is still long enough that the sub-script's path in that form
// is longer than 260 characters: a program that keeps its path in a buffer of 260 bytes cannot
// hold it in either form. False, with the reason, when the folder cannot be made so.
bool MakeExternalFolder(ExternalFolder kind, const std::string& program, std::string* folder,
                        std::string* copy, std::string* why);

// The short (8.3) form of a path, or the path itself where the system gives none.
std::string ShortPathOf(const std::string& path);

// Removes what MakeExternalFolder made: every file in the folders it made, and the folders.
void RemoveExternalFolder(const std::string& folder);
