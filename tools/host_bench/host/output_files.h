// output_files.h: the files a run is to write, checked before the run starts, so that a name that
// cannot be written ends the bench at once rather than after a long run.
#pragma once

#include <string>

// True when `path` can be created or replaced; else false, with the reason in words.
bool CanWrite(const std::string& path, std::string* why);

// The same, and an earlier file of that name is removed: a run that never comes to its end (its
// process ended by the plugin, say) then leaves no file behind to be taken for its results.
bool MakeRoomFor(const std::string& path, std::string* why);

// Removes the file, if there is one: what was written of a file that could not be written whole.
void RemoveFile(const std::string& path);

// `written` as it is; when false, the bench says which file it could not write, and removes
// what it wrote of it, so that no part of a file stands for results.
bool Written(bool written, const std::string& path);
// The same, and a failure added to `errors` (JoinErrors, rules/verdict.h) for the verdict.
bool Written(bool written, const std::string& path, std::string* errors);
