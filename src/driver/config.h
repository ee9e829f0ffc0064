// The configuration file, the search rule for files, and name resolution.
#pragma once

#include <optional>
#include <string>

namespace tarvo {

struct GlobalState;

constexpr const char* CONFIG_FILE_NAME = "Tarvo.cfg";
constexpr int CONFIG_MAX_BYTES = 4048;
constexpr int CONFIG_MAX_WORDS = 63;

constexpr int FIND_NOT_OPENABLE = -1;
constexpr int FIND_NOT_FOUND = -2;

// Looks for name as given (relative to the current directory), then for its
// base name and extension in the program's directory, and opens it
// read-only. Returns the handle, FIND_NOT_OPENABLE (foundPath holds the
// path tried) or FIND_NOT_FOUND. With fromSong, the name is a song's
// (backslashes taken as '/', letter case ignored when not found as written).
int findAndOpen(const std::string& name, std::string& foundPath, bool fromSong = false);

// Copies programWord into programPath, then reads and applies Tarvo.cfg.
void readConfiguration(GlobalState& state, const char* programWord);

// The program's directory is that of the running executable; tests put
// their own in its place (std::nullopt goes back to the real one).
void setProgramDirectoryForTesting(std::optional<std::string> dir);

// Full paths and default extensions for the source and output names.
// 0 on success, -1 after reporting error 3 or 4.
int resolveNames(GlobalState& state);

}  // namespace tarvo
