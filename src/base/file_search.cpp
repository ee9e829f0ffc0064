#include "base/file_search.h"

#include <utility>

#include "base/global_state.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tarvo {

namespace {

std::optional<std::string> programDirectoryOverride;

std::string programDir() {
    if (programDirectoryOverride) return *programDirectoryOverride;
    return programDirectory(programPath.c_str());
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

void setProgramDirectoryForTesting(std::optional<std::string> dir) {
    if (dir) dir = withTrailingSlash(*dir);
    programDirectoryOverride = std::move(dir);
}

int findAndOpen(const std::string& name, std::string& foundPath, bool fromSong) {
    const std::string path = fromSong ? songNameToPath(name) : name;
    std::string nearby;
    if (!fullPath(path, nearby)) return FIND_NOT_FOUND;
    // Only the file part travels to the program's directory.
    const PathParts parts = splitPath(nearby);
    const std::string besideProgram = programDir() + parts.base + parts.ext;

    std::string found;
    if (!locate(nearby, fromSong, found) && !locate(besideProgram, fromSong, found)) {
        return FIND_NOT_FOUND;
    }
    foundPath = found;
    const int fd = openReadOnly(found);
    return fd < 0 ? FIND_NOT_OPENABLE : fd;
}

}  // namespace tarvo
