#include "platform/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/paths.h"

namespace tarvo {

namespace {

// Names are taken at random; a clash with a file that exists only costs
// another try, this many at most.
constexpr int MAX_ATTEMPTS = 100;

std::uint64_t mix(std::uint64_t x) {  // splitmix64's finaliser
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Eight characters of [A-Za-z0-9]. Not from rand(): the song interpreter's
// random values must stay reproducible when it is seeded, so this takes
// the kernel's random bytes, or the clock and the process id without them.
std::string randomPart(int attempt) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[8];
    if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t x = mix(static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL +
                              static_cast<std::uint64_t>(now.tv_nsec));
        x = mix(x ^ (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(attempt));
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(x = mix(x + 0x9E3779B97F4A7C15ULL));
    }
    std::string part;
    for (unsigned char b : bytes) part += ALPHABET[b % (sizeof ALPHABET - 1)];
    return part;
}

// Creates "<stem><random>.tmp" that did not exist before; -1 on failure.
int openUnique(const std::string& stem, std::string& path) {
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        path = stem + randomPart(attempt) + ".tmp";
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// "<dir>.<name>.": the output's temporary names are hidden beside it.
std::string hiddenStem(const std::string& target) {
    PathParts parts = splitPath(target);
    return parts.dir + "." + parts.base + parts.ext + ".";
}

std::string directoryOf(const std::string& target) {
    std::string dir = splitPath(target).dir;
    return dir.empty() ? "." : dir;
}

// Gives the anonymous file of out a unique hidden name beside the target.
bool nameAnonymousFile(PendingOutput& out) {
    std::string self = "/proc/self/fd/" + std::to_string(out.fd);
    std::string stem = hiddenStem(out.target);
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        std::string name = stem + randomPart(attempt) + ".tmp";
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            out.tempPath = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// The mode open(..., 0666) would give a new file. umask cannot be read
// without being set; the program has one thread, so nothing sees the 0.
mode_t newFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Makes the rename itself survive a crash; the file is complete either way.
void syncDirectory(const std::string& dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

int openReadOnly(const std::string& path) { return open(path.c_str(), O_RDONLY | O_CLOEXEC); }

void closeFile(int fd) {
    // Linux releases the handle even when close fails; retrying could close
    // a handle opened meanwhile.
    if (fd >= 0) close(fd);
}

long readAtOffset(int fd, long offset, void* buffer, std::size_t size) {
    if (offset < 0) return -1;
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n == 0) break;
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (errno != EINTR) {
            return -1;
        }
    }
    return static_cast<long>(done);
}

bool writeAtOffset(int fd, long offset, const void* buffer, std::size_t size) {
    if (offset < 0) return false;
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return false;  // 0 would repeat for ever
        }
    }
    return true;
}

long fileLength(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return -1;
    return static_cast<long>(info.st_size);
}

bool truncateFile(int fd, long length) {
    if (length < 0) return false;
    int r;
    while ((r = ftruncate(fd, static_cast<off_t>(length))) != 0 && errno == EINTR) {
    }
    return r == 0;
}

bool syncFile(int fd) { return fsync(fd) == 0; }

int createTempFile(const std::string& dir, const char* prefix, std::string& path) {
    int fd = openUnique(dir + prefix, path);
    // Without a name the file goes when the handle is closed, however the
    // process ends.
    if (fd >= 0) unlink(path.c_str());
    return fd;
}

bool beginOutput(const std::string& target, PendingOutput& out) {
    out = PendingOutput{};
    out.target = target;
#ifdef O_TMPFILE
    // An anonymous file leaves nothing behind even if the process is killed.
    // It can only get a name through /proc (linkat with AT_EMPTY_PATH needs
    // privileges), so without /proc it is no use.
    if (access("/proc/self/fd", X_OK) == 0) {
        out.fd = open(directoryOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (out.fd >= 0) return true;
    }
#endif
    // This file system (or system) has no anonymous files: use a hidden name.
    out.fd = openUnique(hiddenStem(target), out.tempPath);
    if (out.fd < 0) out.tempPath.clear();
    return out.fd >= 0;
}

bool publishOutput(PendingOutput& out) {
    bool named = !out.tempPath.empty();
    bool ok = out.fd >= 0;
    // A named temporary was made 0600; give it the mode of a new file.
    if (ok && named) ok = fchmod(out.fd, newFileMode()) == 0;
    if (ok) ok = fsync(out.fd) == 0;
    if (ok && !named) ok = nameAnonymousFile(out);
    // rename replaces the target in one step: readers see the old or the new file.
    if (ok) ok = rename(out.tempPath.c_str(), out.target.c_str()) == 0;
    if (ok) {
        out.tempPath.clear();
        syncDirectory(directoryOf(out.target));
    }
    abandonOutput(out);  // closes, and removes the temporary name left by a failure
    return ok;
}

void abandonOutput(PendingOutput& out) {
    closeFile(out.fd);
    out.fd = -1;
    if (!out.tempPath.empty()) unlink(out.tempPath.c_str());
    out.tempPath.clear();
}

}  // namespace tarvo
