// Finding a file the way the configuration file and a song's includes are
// found: beside the current directory first, then in the program's own.
#pragma once

#include <string>

namespace tarvo {

struct Settings;

constexpr int FIND_NOT_OPENABLE = -1;
constexpr int FIND_NOT_FOUND = -2;

// Looks for name as given (relative to the base directory), then for its
// base name and extension in the program's directory, and opens it
// read-only. Returns the handle, FIND_NOT_OPENABLE (foundPath holds the
// path tried) or FIND_NOT_FOUND. With fromSong, the name is a song's
// (backslashes taken as '/', letter case ignored when not found as written).
int findAndOpen(const Settings& settings, const std::string& name, std::string& foundPath, bool fromSong = false);

// path itself, or a relative path taken from the settings' base directory
// when one is set.
std::string inBaseDirectory(const Settings& settings, const std::string& path);

// The full path of name, a relative one taken from the settings' base
// directory (the current one when none is set). False when it has none.
bool resolvePath(const Settings& settings, const std::string& name, std::string& result);

}  // namespace tarvo
