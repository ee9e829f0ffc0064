// Path services: '/' paths, full paths resolved by text, splitting, the
// program's directory, the work directory and names written in songs.
#pragma once

#include <string>

namespace tarvo {

// The absolute path of a name, relative names taken from the current
// directory, with "." and ".." resolved by text; the file need not exist.
// False when there is no usable result (empty name, no current directory,
// or a result longer than the system's path limit).
bool fullPath(const std::string& name, std::string& result);

struct PathParts {
    std::string dir;   // up to and including the last '/', or empty
    std::string base;  // the last component without its extension
    std::string ext;   // from the last '.' of the last component, or empty
};
// The extension starts at the last '.' of the last component; a leading '.'
// alone (".profile") does not make one.
PathParts splitPath(const std::string& path);

bool isDirectory(const std::string& path);
bool fileExists(const std::string& path);

// A command-line or configuration word that starts with '/' is a file name
// rather than an option when it holds a second '/' and the text before its
// last '/' names an existing directory: /home/me/song.mml is a file, /D96
// and /W/tmp/work/ are options.
bool isAbsolutePathWord(const char* word);

// Directory of the running executable, ending in '/'. Falls back to the
// directory of argv0, then to "" (no directory).
std::string programDirectory(const char* argv0);

// TMP, else TEMP, else TMPDIR, else /tmp; always ends in '/'.
std::string workDirFromEnvironment();
// Appends '/' unless the text is empty or already ends in one.
std::string withTrailingSlash(std::string dir);

// A name read from a song: it may have been written on Windows, so each
// backslash is taken as '/'.
std::string songNameToPath(const std::string& name);
// When path does not exist as written, each component is matched without
// regard to letter case in its directory (first match wins). True and the
// matching path in found when such a file exists.
bool findIgnoringCase(const std::string& path, std::string& found);

}  // namespace tarvo
