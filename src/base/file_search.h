// Finding a file the way the configuration file and a song's includes are
// found: beside the current directory first, then in the program's own.
#pragma once

#include <optional>
#include <string>

namespace tarvo {

constexpr int FIND_NOT_OPENABLE = -1;
constexpr int FIND_NOT_FOUND = -2;

// Looks for name as given (relative to the current directory), then for its
// base name and extension in the program's directory, and opens it
// read-only. Returns the handle, FIND_NOT_OPENABLE (foundPath holds the
// path tried) or FIND_NOT_FOUND. With fromSong, the name is a song's
// (backslashes taken as '/', letter case ignored when not found as written).
int findAndOpen(const std::string& name, std::string& foundPath, bool fromSong = false);

// The program's directory is that of the running executable; tests put
// their own in its place (std::nullopt goes back to the real one).
void setProgramDirectoryForTesting(std::optional<std::string> dir);

}  // namespace tarvo
