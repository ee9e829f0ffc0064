#include "platform/paths.h"

#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/bytes.h"
#include "platform/console.h"

namespace tarvo {

namespace {

bool currentDirectory(std::string& dir) {
    // getcwd has no way to ask for the length; grow until it fits.
    std::vector<char> buffer(256);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
    dir = buffer.data();
    return true;
}

// The components of a path, without empty ones (so "a//b/" is a, b).
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string dirOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The entry of dir that equals name ignoring a-z case. readdir's order
// depends on the file system, so of several matches the smallest name (by
// bytes) is taken: the same tree always gives the same file.
bool matchInDirectory(const std::string& dir, const std::string& name, std::string& match) {
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
    if (d == nullptr) return false;
    bool found = false;
    while (const dirent* entry = readdir(d)) {
        const char* candidate = entry->d_name;
        if (std::strcmp(candidate, ".") == 0 || std::strcmp(candidate, "..") == 0) continue;
        if (!equalsIgnoreCase(candidate, name.c_str())) continue;
        if (!found || match > candidate) match = candidate;
        found = true;
    }
    closedir(d);
    return found;
}

}  // namespace

bool fullPath(const std::string& name, std::string& result) {
    if (name.empty()) return false;
    std::string absolute = name;
    if (name[0] != '/') {
        std::string cwd;
        if (!currentDirectory(cwd)) return false;
        absolute = cwd + "/" + name;
    }
    std::vector<std::string> kept;
    for (std::string& part : components(absolute)) {
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();  // ".." of the root is the root
            continue;
        }
        kept.push_back(std::move(part));
    }
    std::string joined;
    for (const std::string& part : kept) joined += "/" + part;
    // A name written as a directory ("out/") stays one; no components is the root.
    if (joined.empty() || name.back() == '/') joined += '/';
    // PATH_MAX counts the terminating NUL: longer names fail in every call.
    if (joined.size() >= PATH_MAX) return false;
    result = joined;
    return true;
}

PathParts splitPath(const std::string& path) {
    PathParts parts;
    parts.dir = dirOf(path);
    std::string last = path.substr(parts.dir.size());
    // Leading dots belong to the name (".profile", ".."), not to an extension.
    std::size_t firstNonDot = last.find_first_not_of('.');
    std::size_t dot = last.rfind('.');
    if (firstNonDot != std::string::npos && dot != std::string::npos && dot > firstNonDot) {
        parts.base = last.substr(0, dot);
        parts.ext = last.substr(dot);
    } else {
        parts.base = last;
    }
    return parts;
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A directory is not a file the compiler can read, so it does not count.
bool fileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool isAbsolutePathWord(const char* word) {
    if (word == nullptr || word[0] != '/') return false;
    const char* lastSlash = std::strrchr(word, '/');
    if (lastSlash == word) return false;  // "/D96": the only '/' is the option's
    return isDirectory(std::string(word, lastSlash));
}

std::string programDirectory(const char* argv0) {
    std::vector<char> buffer(256);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) break;
        // readlink truncates silently; a full buffer may hold a cut name.
        if (static_cast<std::size_t>(n) < buffer.size()) return dirOf(std::string(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
    // Without /proc, the command word tells where the program is when it
    // holds a '/'; a bare name came from PATH and tells nothing.
    return argv0 == nullptr ? std::string() : dirOf(argv0);
}

std::string workDirFromEnvironment() {
    for (const char* variable : {"TMP", "TEMP", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return withTrailingSlash(value);
    }
    return "/tmp/";
}

std::string withTrailingSlash(std::string dir) {
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

std::string songNameToPath(const std::string& name) {
    // In a Shift-JIS name the second byte of a character may be 0x5C (as in
    // "表" 95 5C); that byte is part of the character, not a backslash. A
    // name that is valid UTF-8 has no such pairs.
    bool shiftJis = !isValidUtf8(name);
    std::string path = name;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (shiftJis && isLeadByte(static_cast<unsigned char>(path[i]))) {
            ++i;
        } else if (path[i] == '\\') {
            path[i] = '/';
        }
    }
    return path;
}

bool findIgnoringCase(const std::string& path, std::string& found) {
    if (path.empty()) return false;
    if (fileExists(path)) {
        found = path;
        return true;
    }
    std::string sofar = path[0] == '/' ? "/" : "";
    std::vector<std::string> parts = components(path);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string next = sofar + parts[i];
        std::string match;
        if (access(next.c_str(), F_OK) != 0) {
            if (!matchInDirectory(sofar, parts[i], match)) return false;
            next = sofar + match;
        }
        sofar = i + 1 < parts.size() ? next + "/" : next;
    }
    if (!fileExists(sofar)) return false;
    found = sofar;
    return true;
}

}  // namespace tarvo
