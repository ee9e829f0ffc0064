/*
 * Reads a whole input into a string and writes a whole output from one, with "-" switching to the
 * standard streams and a named output going through the begin, write and publish steps of a
 * PendingOutput.
 */
#include "platform/whole_files.h"

#include <cstdio>

#include "platform/console.h"
#include "platform/files.h"

namespace tarvo {

namespace {

constexpr std::size_t READ_SIZE = 65536;

bool readStandardInput(std::string& bytes, std::size_t maxBytes) {
    char buffer[READ_SIZE];
    std::size_t got = 0;
    while (bytes.size() <= maxBytes && (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0)
        bytes.append(buffer, got);
    // fread returns 0 both at the end of input and on an error; only ferror tells them apart.
    return std::ferror(stdin) == 0;
}

}  // namespace

// For a file, bytes must come in empty: its size doubles as the offset of the next read.
bool readWholeInput(const std::string& path, std::string& bytes, std::size_t maxBytes) {
    if (path == "-") return readStandardInput(bytes, maxBytes);
    const int fd = openReadOnly(path);
    if (fd < 0) return false;
    char buffer[READ_SIZE];
    long got = 0;
    while (bytes.size() <= maxBytes &&
           (got = readAtOffset(fd, static_cast<long>(bytes.size()), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    closeFile(fd);
    return got >= 0;
}

bool writeWholeOutput(const std::string& path, std::string_view bytes) {
    if (path.empty() || path == "-") {
        writeOut(bytes);
        return std::fflush(stdout) == 0;
    }
    PendingOutput out;
    if (!beginOutput(path, out)) return false;
    if (!writeAtOffset(out.fd, 0, bytes.data(), bytes.size())) {
        abandonOutput(out);
        return false;
    }
    return publishOutput(out);
}

}  // namespace tarvo
