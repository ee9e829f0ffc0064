// smfdump FILE.mid: lists every event of a MIDI file on standard output.
// Exit 0 when the whole file was read, 1 for a broken or unreadable file,
// 2 for a usage error.
#include <cstdio>
#include <string>

#include "platform/files.h"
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
    if (argc != 2) {
        std::fprintf(stderr, "usage: smfdump FILE.mid\n");
        return EXIT_BAD_USAGE;
    }
    std::string bytes;
    if (!readWholeFile(argv[1], bytes)) {
        std::fprintf(stderr, "smfdump: cannot read %s\n", argv[1]);
        return EXIT_BROKEN_FILE;
    }
    tarvo::SmfDump dump = tarvo::dumpSmf(bytes);
    std::fwrite(dump.listing.data(), 1, dump.listing.size(), stdout);
    if (!dump.ok()) {
        std::fprintf(stderr, "smfdump: %s: %s\n", argv[1], dump.error.c_str());
        return EXIT_BROKEN_FILE;
    }
    return EXIT_DUMPED;
}
