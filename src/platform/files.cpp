#include "platform/files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/paths.h"

namespace tarvo {

namespace {

// Names are taken at random; a clash with a file that exists only costs
// another try, this many at most.
constexpr int MAX_ATTEMPTS = 100;
constexpr std::size_t TEMP_RANDOM_LENGTH = 8;
constexpr std::size_t PARTIAL_RANDOM_LENGTH = 6;  // as mkstemp's XXXXXX
constexpr std::size_t MAX_RANDOM_LENGTH = 8;
constexpr char PARTIAL_MARK[] = ".tarvo-partial-";

std::uint64_t mix(std::uint64_t x) {  // splitmix64's finaliser
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// WebAssembly has no getrandom; its runtime offers getentropy, which the
// host's random source fills (at most 256 bytes, plenty here).
bool systemRandom(unsigned char* bytes, std::size_t length) {
#ifdef __EMSCRIPTEN__
    return getentropy(bytes, length) == 0;
#else
    return getrandom(bytes, length, GRND_NONBLOCK) == static_cast<ssize_t>(length);
#endif
}

// length characters of [A-Za-z0-9], at most MAX_RANDOM_LENGTH. Not from
// rand(): the song interpreter's random values must stay reproducible when
// it is seeded, so this takes the kernel's random bytes, or the clock and
// the process id without them.
std::string randomPart(std::size_t length, int attempt) {
    static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[MAX_RANDOM_LENGTH];
    if (length > sizeof bytes) length = sizeof bytes;
    if (!systemRandom(bytes, length)) {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::uint64_t x = mix(static_cast<std::uint64_t>(now.tv_sec) * 1000000000ULL +
                              static_cast<std::uint64_t>(now.tv_nsec));
        x = mix(x ^ (static_cast<std::uint64_t>(getpid()) << 32) ^ static_cast<std::uint64_t>(attempt));
        for (unsigned char& b : bytes) b = static_cast<unsigned char>(x = mix(x + 0x9E3779B97F4A7C15ULL));
    }
    std::string part;
    for (std::size_t i = 0; i < length; ++i) part += ALPHABET[bytes[i] % (sizeof ALPHABET - 1)];
    return part;
}

// A named temporary file exists from its creation (for an anonymous output
// file, from the link that names it) until it is renamed or removed. A run
// stopped from outside in between must not leave it behind, so while an
// output is pending the stopping signals go through a handler that removes
// the name and then lets the signal do what it would have done. The handler
// may only use async-signal-safe calls: the name waits for it in a fixed
// buffer, and the stopping signals are held while a name and its record
// come or go together. Compilations in several threads may each have an
// output pending: each name has a slot of its own, and the handlers stay
// while any slot is in use.
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
constexpr int STOP_SIGNAL_COUNT = sizeof STOP_SIGNALS / sizeof STOP_SIGNALS[0];

constexpr int PENDING_SLOTS = 16;
char pendingNames[PENDING_SLOTS][PATH_MAX];  // a longer path cannot have been created
std::atomic<bool> pendingUsed[PENDING_SLOTS] = {};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler reads the slots");
// Guards claiming and releasing the slots and the handlers' installation;
// the handler itself never takes it.
std::mutex pendingMutex;
int pendingCount = 0;  // slots in use
struct sigaction savedActions[STOP_SIGNAL_COUNT];
bool installed[STOP_SIGNAL_COUNT] = {};  // savedActions[i] is the program's own

void removePendingAndStop(int sig) {
    const int savedErrno = errno;
    for (int i = 0; i < PENDING_SLOTS; ++i) {
        if (pendingUsed[i].exchange(false)) unlink(pendingNames[i]);
    }
    // The signal is held while this runs; once it returns, the disposition
    // the program had before (normally the default: the process ends)
    // takes it.
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i) {
        if (STOP_SIGNALS[i] == sig && installed[i]) {
            sigaction(sig, &savedActions[i], nullptr);
            installed[i] = false;
        }
    }
    raise(sig);
    errno = savedErrno;
}

sigset_t stopSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : STOP_SIGNALS) sigaddset(&set, sig);
    return set;
}

class StopSignalsHeld {
  public:
    StopSignalsHeld() {
        const sigset_t set = stopSignalSet();
        sigprocmask(SIG_BLOCK, &set, &old_);
    }
    ~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

  private:
    sigset_t old_;
};

// A signal the program ignores stays ignored.
void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = removePendingAndStop;
    action.sa_mask = stopSignalSet();
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i) {
        if (installed[i] || sigaction(STOP_SIGNALS[i], nullptr, &savedActions[i]) != 0) continue;
        if (savedActions[i].sa_handler == SIG_IGN) continue;
        installed[i] = sigaction(STOP_SIGNALS[i], &action, nullptr) == 0;
    }
}

void restoreStopHandlers() {
    for (int i = 0; i < STOP_SIGNAL_COUNT; ++i) {
        if (installed[i]) sigaction(STOP_SIGNALS[i], &savedActions[i], nullptr);
        installed[i] = false;
    }
}

// Call with the stopping signals held and pendingMutex taken. The slot, or
// -1 when the name cannot be kept (the file then goes unremoved by a signal).
int rememberPending(const std::string& path) {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < PENDING_SLOTS; ++i) {
        if (pendingUsed[i].load()) continue;
        std::memcpy(pendingNames[i], path.c_str(), path.size() + 1);
        pendingUsed[i].store(true);
        ++pendingCount;
        return i;
    }
    return -1;
}

// Creates "<stem><random><suffix>" with mode 0600 that did not exist
// before; -1 on failure.
int openUnique(const std::string& stem, std::size_t randomLength, const char* suffix, std::string& path) {
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        path = stem + randomPart(randomLength, attempt) + suffix;
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

std::string directoryOf(const std::string& target) {
    std::string dir = splitPath(target).dir;
    return dir.empty() ? "." : dir;
}

// The file of the handle takes the name. AT_EMPTY_PATH names the handle
// itself; a kernel that does not allow that to this process refuses it as
// if there were no file, and then the handle's entry in /proc does.
bool linkAnonymous(int fd, const std::string& name) {
    if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Whether publishing will be able to name the anonymous file of the handle.
// Linking it as "<dir>." asks whether AT_EMPTY_PATH is allowed without
// making anything: the handle is checked first, and then the new name,
// which always exists. Without that, /proc has to be there.
bool canNameAnonymous(int fd, const std::string& target) {
    const std::string existing = splitPath(target).dir + ".";
    if (linkat(fd, "", AT_FDCWD, existing.c_str(), AT_EMPTY_PATH) != 0 && errno == EEXIST) return true;
    return access("/proc/self/fd", X_OK) == 0;
}

// Gives the anonymous file of out a unique hidden name beside the target.
bool nameAnonymousFile(PendingOutput& out) {
    const std::string stem = partialOutputStem(out.target);
    for (int attempt = 0; attempt < MAX_ATTEMPTS; ++attempt) {
        std::string name = stem + randomPart(PARTIAL_RANDOM_LENGTH, attempt);
        if (linkAnonymous(out.fd, name)) {
            out.tempPath = std::move(name);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Puts the complete anonymous file of out in place. Where the target does
// not exist yet a link is all it takes, and the file never has another
// name. A link cannot replace a file, so otherwise the file gets its hidden
// name and the rename follows at once: a kill between the two system calls
// is all that can leave it.
bool placeAnonymousFile(PendingOutput& out) {
    if (linkAnonymous(out.fd, out.target)) return true;
    if (errno != EEXIST || !nameAnonymousFile(out)) return false;
    return rename(out.tempPath.c_str(), out.target.c_str()) == 0;
}

// The mode open(..., 0666) would give a new file. umask cannot be read
// without being set; the program has one thread, so nothing sees the 0.
mode_t newFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// The bytes of a temporary file while memory holds them. A handle is
// held from its creation until it spills or is closed; the slot of its
// number says which, and since handles are unique while open, compilations
// in several threads each touch only their own slots.
struct HeldFile {
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;      // the file's length
    std::size_t capacity = 0;  // allocated
};
constexpr int HELD_HANDLE_LIMIT = 1024;  // handles from here on are never held
constexpr std::size_t HELD_FIRST_CAPACITY = 256 * 1024;
std::atomic<HeldFile*> heldFiles[HELD_HANDLE_LIMIT] = {};
std::atomic<std::size_t> heldTotal{0};  // capacity of all held files

// Buffers of closed files, for the next: a process that compiles again
// and again takes them without touching fresh memory. Only first-size
// buffers are kept, so this holds at most SPARE_LIMIT of them.
constexpr int SPARE_LIMIT = 4;
std::mutex spareMutex;
std::uint8_t* spares[SPARE_LIMIT] = {};
int spareCount = 0;

std::uint8_t* takeSpare() {
    std::lock_guard<std::mutex> lock(spareMutex);
    return spareCount > 0 ? spares[--spareCount] : nullptr;
}

void giveBack(std::uint8_t* bytes, std::size_t capacity) {
    if (bytes == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(spareMutex);
        if (capacity == HELD_FIRST_CAPACITY && spareCount < SPARE_LIMIT) {
            spares[spareCount++] = bytes;
            return;
        }
    }
    std::free(bytes);
}

HeldFile* heldFile(int fd) {
    return fd >= 0 && fd < HELD_HANDLE_LIMIT ? heldFiles[fd].load(std::memory_order_acquire) : nullptr;
}

// Room for end bytes in memory; false when they are not to be held.
bool growHeld(HeldFile& held, std::size_t end) {
    if (end <= held.capacity) return true;
    if (end > TEMP_HELD_LIMIT) return false;
    std::size_t capacity = std::max(held.capacity * 2, HELD_FIRST_CAPACITY);
    while (capacity < end) capacity *= 2;
    capacity = std::min(capacity, TEMP_HELD_LIMIT);
    const std::size_t more = capacity - held.capacity;
    if (heldTotal.fetch_add(more) + more > TEMP_HELD_BUDGET) {
        heldTotal.fetch_sub(more);
        return false;
    }
    std::uint8_t* spare = held.bytes == nullptr && capacity == HELD_FIRST_CAPACITY ? takeSpare() : nullptr;
    auto* bytes = spare != nullptr ? spare : static_cast<std::uint8_t*>(std::realloc(held.bytes, capacity));
    if (bytes == nullptr) {
        heldTotal.fetch_sub(more);
        return false;
    }
    held.bytes = bytes;
    held.capacity = capacity;
    return true;
}

void releaseHeld(int fd) {
    HeldFile* held = heldFile(fd);
    if (held == nullptr) return;
    heldFiles[fd].store(nullptr, std::memory_order_release);
    heldTotal.fetch_sub(held->capacity);
    giveBack(held->bytes, held->capacity);
    delete held;
}

long readFromFile(int fd, long offset, void* buffer, std::size_t size) {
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

bool writeToFile(int fd, long offset, const void* buffer, std::size_t size) {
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

bool cutFile(int fd, std::size_t length) {
    int r;
    while ((r = ftruncate(fd, static_cast<off_t>(length))) != 0 && errno == EINTR) {
    }
    return r == 0;
}

// The held bytes go to the file, which serves every access from now on.
// The file holds the probe's byte until then.
bool spill(int fd) {
    HeldFile* held = heldFile(fd);
    const bool written = (held->size == 0 || writeToFile(fd, 0, held->bytes, held->size)) && cutFile(fd, held->size);
    releaseHeld(fd);
    return written;
}

// A file system without room for a byte keeps the file out of memory, so
// that its writes fail where they always did. One byte tells a full one,
// and costs no block until it would be written out.
void holdInMemory(int fd) {
    if (fd < 0 || fd >= HELD_HANDLE_LIMIT) return;
    static constexpr char PROBE = 0;
    if (!writeToFile(fd, 0, &PROBE, 1)) return;
    if (auto* held = new (std::nothrow) HeldFile) {
        heldFiles[fd].store(held, std::memory_order_release);
    } else {
        cutFile(fd, 0);
    }
}

#ifdef __EMSCRIPTEN__
// The WebAssembly runtime's file systems find an open file's size and
// resize it by its name, so a temporary file keeps its name while it is
// open and loses it when closed (or when the run ends without closing it).
struct NamedTemp {
    int fd;
    std::string path;
};
std::vector<NamedTemp> namedTemps;

void removeNamedTemps() {
    for (const NamedTemp& temp : namedTemps) unlink(temp.path.c_str());
    namedTemps.clear();
}

void keepNamedUntilClosed(int fd, const std::string& path) {
    static const bool removedAtExit = std::atexit(removeNamedTemps) == 0;
    (void)removedAtExit;
    std::lock_guard<std::mutex> lock(pendingMutex);
    namedTemps.push_back({fd, path});
}

void removeNamedTemp(int fd) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    for (auto it = namedTemps.begin(); it != namedTemps.end(); ++it) {
        if (it->fd != fd) continue;
        unlink(it->path.c_str());
        namedTemps.erase(it);
        return;
    }
}
#endif

}  // namespace

int openReadOnly(const std::string& path) {
    // Only regular files are read: opening a FIFO would wait for a writer
    // for ever (O_NONBLOCK returns at once instead), and a directory or a
    // device is no song.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

void closeFile(int fd) {
    // The held bytes go first: once closed, the number may be another file's.
    releaseHeld(fd);
    // Linux releases the handle even when close fails; retrying could close
    // a handle opened meanwhile.
    if (fd >= 0) close(fd);
#ifdef __EMSCRIPTEN__
    if (fd >= 0) removeNamedTemp(fd);
#endif
}

long readAtOffset(int fd, long offset, void* buffer, std::size_t size) {
    const HeldFile* held = heldFile(fd);
    if (held == nullptr) return readFromFile(fd, offset, buffer, size);
    if (offset < 0) return -1;
    const auto at = static_cast<std::size_t>(offset);
    if (at >= held->size) return 0;
    const std::size_t count = std::min(size, held->size - at);
    std::memcpy(buffer, held->bytes + at, count);
    return static_cast<long>(count);
}

bool writeAtOffset(int fd, long offset, const void* buffer, std::size_t size) {
    if (offset < 0) return false;
    if (HeldFile* held = heldFile(fd)) {
        const auto at = static_cast<std::size_t>(offset);
        if (at <= TEMP_HELD_LIMIT && size <= TEMP_HELD_LIMIT && growHeld(*held, at + size)) {
            // A write past the end leaves a hole that reads as zero.
            if (at > held->size) std::memset(held->bytes + held->size, 0, at - held->size);
            if (size > 0) std::memcpy(held->bytes + at, buffer, size);
            held->size = std::max(held->size, at + size);
            return true;
        }
        if (!spill(fd)) return false;
    }
    return writeToFile(fd, offset, buffer, size);
}

std::int64_t fileLength(int fd) {
    if (const HeldFile* held = heldFile(fd)) return static_cast<std::int64_t>(held->size);
    struct stat info;
    if (fstat(fd, &info) != 0) return -1;
    return static_cast<std::int64_t>(info.st_size);
}

bool truncateFile(int fd, long length) {
    if (length < 0) return false;
    if (HeldFile* held = heldFile(fd)) {
        const auto size = static_cast<std::size_t>(length);
        if (size <= held->size || (size <= TEMP_HELD_LIMIT && growHeld(*held, size))) {
            if (size > held->size) std::memset(held->bytes + held->size, 0, size - held->size);
            held->size = size;
            return true;
        }
        if (!spill(fd)) return false;
    }
    return cutFile(fd, static_cast<std::size_t>(length));
}

bool syncFile(int fd) { return fsync(fd) == 0; }

void startWriteBack(int fd, long offset, long length) {
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
    if (fd >= 0 && offset >= 0 && length > 0) sync_file_range(fd, offset, length, SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)length;
#endif
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat first, second;
    if (stat(a.c_str(), &first) != 0 || stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

int createTempFile(const std::string& dir, const char* prefix, std::string& path) {
    // A signal between the two steps would leave the name behind.
    StopSignalsHeld held;
    int fd = openUnique(dir + prefix, TEMP_RANDOM_LENGTH, ".tmp", path);
#ifdef __EMSCRIPTEN__
    if (fd >= 0) keepNamedUntilClosed(fd, path);
#else
    // Without a name the file goes when the handle is closed, however the
    // process ends.
    if (fd >= 0) unlink(path.c_str());
#endif
    holdInMemory(fd);
    return fd;
}

bool heldInMemory(int fd) { return heldFile(fd) != nullptr; }

const std::uint8_t* heldBytes(int fd, std::size_t& size) {
    const HeldFile* held = heldFile(fd);
    if (held == nullptr) return nullptr;
    size = held->size;
    // A held file that was never written has no buffer yet.
    static constexpr std::uint8_t NOTHING = 0;
    return held->bytes != nullptr ? held->bytes : &NOTHING;
}

std::string partialOutputStem(const std::string& target) {
    constexpr std::size_t ADDED = 1 + (sizeof PARTIAL_MARK - 1) + PARTIAL_RANDOM_LENGTH;
    PathParts parts = splitPath(target);
    std::string name = parts.base + parts.ext;
    if (name.size() > NAME_MAX - ADDED) name.resize(NAME_MAX - ADDED);
    return parts.dir + "." + name + PARTIAL_MARK;
}

bool beginOutput(const std::string& target, PendingOutput& out, PendingKind kind) {
    out = PendingOutput{};
    out.target = target;
#ifdef O_TMPFILE
    // An anonymous file leaves nothing behind even if the process is killed.
    if (kind == PendingKind::ANONYMOUS_IF_POSSIBLE) {
        out.fd = open(directoryOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (out.fd >= 0 && canNameAnonymous(out.fd, target)) return true;
        closeFile(out.fd);
        out.fd = -1;
    }
#else
    (void)kind;
#endif
    // This file system (or system) has no anonymous files: use a hidden name.
    StopSignalsHeld held;
    std::lock_guard<std::mutex> lock(pendingMutex);
    installStopHandlers();
    out.fd = openUnique(partialOutputStem(target), PARTIAL_RANDOM_LENGTH, "", out.tempPath);
    if (out.fd >= 0)
        out.pendingSlot = rememberPending(out.tempPath);
    else
        out.tempPath.clear();
    if (pendingCount == 0) restoreStopHandlers();
    return out.fd >= 0;
}

bool publishOutput(PendingOutput& out) {
    bool named = !out.tempPath.empty();
    bool ok = out.fd >= 0;
    // The mode changes only now that the file is complete, and before the
    // sync, so that the sync makes it last with the data.
    if (ok) ok = fchmod(out.fd, newFileMode()) == 0;
    if (ok) ok = fsync(out.fd) == 0;
    // The handler knows nothing of the name the link below gives an
    // anonymous file: from the link to the rename, or to the removal after
    // a failure, a signal waits.
    StopSignalsHeld held;
    // rename replaces the target in one step: readers see the old or the new file.
    if (ok) ok = named ? rename(out.tempPath.c_str(), out.target.c_str()) == 0 : placeAnonymousFile(out);
    // The directory is not synced: its sync would only make the rename
    // itself last through a crash, not decide between the old and the new
    // file. The file's sync above has made the new one complete before any
    // name leads to it, and a journalling file system replays a rename
    // whole or not at all, so a crash shows the old file or the new one.
    if (ok) out.tempPath.clear();
    abandonOutput(out);  // closes, and removes the temporary name left by a failure
    return ok;
}

void abandonOutput(PendingOutput& out) {
    closeFile(out.fd);
    out.fd = -1;
    StopSignalsHeld held;
    std::lock_guard<std::mutex> lock(pendingMutex);
    if (!out.tempPath.empty()) unlink(out.tempPath.c_str());
    out.tempPath.clear();
    if (out.pendingSlot >= 0) {
        pendingUsed[out.pendingSlot].store(false);
        --pendingCount;
        out.pendingSlot = -1;
    }
    if (pendingCount == 0) restoreStopHandlers();
}

}  // namespace tarvo
