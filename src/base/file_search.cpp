#include "base/file_search.h"


#include "base/settings.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tarvo {

namespace {

std::string programDir(const Settings& settings) {
    if (settings.programDirectory) return withTrailingSlash(*settings.programDirectory);
    return programDirectory(settings.programPath.c_str());
}

// A candidate that is not there as written may still be there under other
// letter case when the name comes from a song written on Windows.
bool locate(const std::string& candidate, bool fromSong, std::string& found) {
    if (fileExists(candidate)) {
        found = candidate;
        return true;
    }
    return fromSong && findIgnoringCase(candidate, found);
}

}  // namespace

std::string inBaseDirectory(const Settings& settings, const std::string& path) {
    const bool relative = !path.empty() && path[0] != '/';
    return relative && !settings.baseDirectory.empty() ? withTrailingSlash(settings.baseDirectory) + path : path;
}

bool resolvePath(const Settings& settings, const std::string& name, std::string& result) {
    return fullPath(inBaseDirectory(settings, name), result);
}

int findAndOpen(const Settings& settings, const std::string& name, std::string& foundPath, bool fromSong) {
    const std::string path = fromSong ? songNameToPath(name) : name;
    std::string nearby;
    if (!resolvePath(settings, path, nearby)) return FIND_NOT_FOUND;
    // Only the file part travels to the program's directory.
    const PathParts parts = splitPath(nearby);
    const std::string besideProgram = programDir(settings) + parts.base + parts.ext;

    std::string found;
    if (!locate(nearby, fromSong, found) && !locate(besideProgram, fromSong, found)) {
        return FIND_NOT_FOUND;
    }
    foundPath = found;
    const int fd = openReadOnly(found);
    return fd < 0 ? FIND_NOT_OPENABLE : fd;
}

}  // namespace tarvo
