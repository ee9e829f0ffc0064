// smfdump FILE.mid: lists every event of a MIDI file on standard output.
// smfdump --check FILE.mid: prints nothing for a file the strict reader
// accepts, else its first fault on standard error.
// Exit 0 when the whole file was read (or passed the check), 1 for a broken
// or unreadable file, 2 for a usage error.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "smf/smf_check.h"
#include "smf/smf_dump.h"

namespace {

constexpr int EXIT_DUMPED = 0;
constexpr int EXIT_BROKEN_FILE = 1;
constexpr int EXIT_BAD_USAGE = 2;
constexpr std::size_t READ_SIZE = 65536;

// The whole file, or false when it cannot be opened or read (a directory).
bool readWholeFile(const char* path, std::string& bytes) {
    int fd = tarvo::openReadOnly(path);
    if (fd < 0) return false;
    char buffer[READ_SIZE];
    long got = 0;
    while ((got = tarvo::readAtOffset(fd, static_cast<long>(bytes.size()), buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(got));
    tarvo::closeFile(fd);
    return got == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    tarvo::initConsole();
    const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
    const bool dump = argc == 2 && std::strcmp(argv[1], "--check") != 0;
    if (!check && !dump) {
        std::fprintf(stderr, "usage: smfdump [--check] FILE.mid\n");
        return EXIT_BAD_USAGE;
    }
    const char* path = argv[argc - 1];
    std::string bytes;
    if (!readWholeFile(path, bytes)) {
        std::fprintf(stderr, "smfdump: cannot read %s\n", path);
        return EXIT_BROKEN_FILE;
    }
    std::string error;
    if (check) {
        const tarvo::SmfFault fault = tarvo::checkSmf(bytes);
        if (!fault.ok()) error = fault.text();
    } else {
        tarvo::SmfDump dump = tarvo::dumpSmf(bytes);
        tarvo::writeOut(tarvo::toConsole(dump.listing));
        error = dump.error;
    }
    if (!error.empty()) {
        std::fprintf(stderr, "smfdump: %s: %s\n", path, error.c_str());
        return EXIT_BROKEN_FILE;
    }
    return EXIT_DUMPED;
}
