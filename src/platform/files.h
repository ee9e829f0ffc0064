// Unbuffered file access and the two kinds of files the compiler makes:
// temporary files that vanish with the process, and the output file that
// only ever appears complete.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvo {

int openReadOnly(const std::string& path);   // handle of a regular file, or -1
void closeFile(int fd);
// Reads up to size bytes at offset; the count read, 0 at the end, -1 on error.
long readAtOffset(int fd, long offset, void* buffer, std::size_t size);
// Writes all size bytes at offset; false on any failure.
bool writeAtOffset(int fd, long offset, const void* buffer, std::size_t size);
std::int64_t fileLength(int fd);                    // -1 on error
bool truncateFile(int fd, long length);
bool syncFile(int fd);
// Has the system start writing those bytes to the disk without waiting for
// it, so that a later syncFile finds less to do. Only a hint.
void startWriteBack(int fd, long offset, long length);
// Whether both names lead to one existing file (links included).
bool sameFile(const std::string& a, const std::string& b);

// Creates a new file "<dir><prefix><random>.tmp" with O_EXCL and mode 0600
// and removes its name at once, so it can never outlive the process and two
// runs never share one. Returns the handle (-1 on failure) and the name.
//
// Its bytes stay in memory, read and written through the functions above,
// until it grows past TEMP_HELD_LIMIT (or all temporary files together past
// TEMP_HELD_BUDGET); then they go to the file and the file takes over. A
// small song thus costs no file traffic. A file system that has no room for
// a byte when the file is made gets every write, and refuses it as before.
int createTempFile(const std::string& dir, const char* prefix, std::string& path);
constexpr std::size_t TEMP_HELD_LIMIT = 1024 * 1024;
constexpr std::size_t TEMP_HELD_BUDGET = 3 * TEMP_HELD_LIMIT;
// Whether the temporary file's bytes are still held in memory.
bool heldInMemory(int fd);
// Those bytes and their count, or nullptr when the file is not held; valid
// until the file is next written, cut or closed.
const std::uint8_t* heldBytes(int fd, std::size_t& size);

// The output file is written into a file of its own in the target's
// directory and only takes the target's name, atomically, when complete.
// Where the system has anonymous files it has no name until then; elsewhere
// it is the hidden ".NAME.tarvo-partial-XXXXXX" beside the target, which a
// run killed outright (or a power loss) can leave behind.
struct PendingOutput {
    int fd = -1;
    std::string target;    // the name the file gets when published
    std::string tempPath;  // the hidden name, while the file has one
    int pendingSlot = -1;  // where the stopping signals find that name
};
enum class PendingKind {
    ANONYMOUS_IF_POSSIBLE,
    NAMED,  // the hidden name from the start, as where there are no anonymous files
};
// "<dir>.<name>.tarvo-partial-", to which a unique part of 6 letters and
// digits is added; a long name is cut so that the whole still fits in a
// directory entry.
std::string partialOutputStem(const std::string& target);
// The file is 0600 until it is published. While it has a hidden name,
// SIGINT, SIGTERM, SIGHUP and SIGPIPE remove it before they take their
// usual course.
bool beginOutput(const std::string& target, PendingOutput& out,
                 PendingKind kind = PendingKind::ANONYMOUS_IF_POSSIBLE);
// Gives the file the mode a new file would get, flushes it and puts it in
// place of the target. False (and the target untouched) on any failure.
bool publishOutput(PendingOutput& out);
// Throws the unfinished file away; the target is untouched.
void abandonOutput(PendingOutput& out);

}  // namespace tarvo
