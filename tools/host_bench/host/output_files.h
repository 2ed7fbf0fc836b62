// output_files.h: the files a run is to write, checked before the run starts, so that a name that
// cannot be written ends the bench at once rather than after a long run.
#pragma once

#include <string>

// True when `path` can be created or replaced; else false, with the reason in words.
bool CanWrite(const std::string& path, std::string* why);

// The same, and an earlier file of that name is removed: a run that never comes to its end (its
// process ended by the plugin, say) then leaves no file behind to be taken for its results.
bool MakeRoomFor(const std::string& path, std::string* why);

// `written` as it is; when false, the bench says which file it could not write.
bool Written(bool written, const std::string& path);
