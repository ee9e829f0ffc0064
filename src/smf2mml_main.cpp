// smf2mml [--utf8] IN.mid [OUT.mml]: writes a MIDI file as an MML song
// that compiles back to the same music. "-" as IN.mid reads standard
// input; without OUT.mml, or with "-", the song goes to standard output.
// Exit 0 when the song was written, 1 for a file that cannot be read or
// converted, 2 for a usage error, 3 when the song cannot be written.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "decompile/decompiler.h"
#include "platform/console.h"
#include "platform/whole_files.h"

namespace {

constexpr int EXIT_WRITTEN = 0;
constexpr int EXIT_BAD_INPUT = 1;
constexpr int EXIT_BAD_USAGE = 2;
constexpr int EXIT_CANNOT_WRITE = 3;
constexpr const char* VERSION_TEXT = "smf2mml " TARVO_VERSION "\n";
constexpr const char* USAGE =
    "usage: smf2mml [--utf8] [-o OUT.mml] IN.mid [OUT.mml]\n"
    "       (IN.mid \"-\": standard input; no OUT.mml or \"-\": standard output)\n"
    "       --utf8   texts in UTF-8 (default: Shift-JIS)\n"
    "       --help, --version\n";

struct Request {
    bool help = false;
    bool version = false;
    bool utf8 = false;
    std::string input;
    std::string output;  // "" or "-": standard output
};

// False for a command line that fits no form of the usage.
bool parse(int argc, char* argv[], Request& request) {
    std::vector<std::string> names;
    bool onlyNames = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (onlyNames || word == "-" || word.empty() || word[0] != '-') {
            names.emplace_back(word);
        } else if (word == "--") {
            onlyNames = true;
        } else if (word == "--help") {
            request.help = true;
        } else if (word == "--version") {
            request.version = true;
        } else if (word == "--utf8") {
            request.utf8 = true;
        } else if (word == "-o" && i + 1 < argc && !request.output.size()) {
            request.output = argv[++i];
            if (request.output.empty()) return false;
        } else if (word.rfind("--output=", 0) == 0 && word.size() > 9 && request.output.empty()) {
            request.output = std::string(word.substr(9));
        } else {
            return false;
        }
    }
    if (request.help || request.version) return names.empty();
    if (names.empty() || names.size() > 2 || (names.size() == 2 && !request.output.empty())) return false;
    request.input = names[0];
    if (names.size() == 2) request.output = names[1];
    return true;
}

// The input's name for the song's first comment: its last part, with the
// bytes a comment statement cannot hold replaced.
std::string commentName(const std::string& path) {
    std::string name = path == "-" ? "standard input" : path.substr(path.find_last_of('/') + 1);
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == ';') c = '_';
    return name;
}

}  // namespace

int main(int argc, char* argv[]) {
    tarvo::initConsole();
    Request request;
    if (!parse(argc, argv, request)) {
        std::fputs(USAGE, stderr);
        return EXIT_BAD_USAGE;
    }
    if (request.help) {
        std::fputs(USAGE, stdout);
        return EXIT_WRITTEN;
    }
    if (request.version) {
        std::fputs(VERSION_TEXT, stdout);
        return EXIT_WRITTEN;
    }
    std::string bytes;
    if (!tarvo::readWholeInput(request.input, bytes, tarvo::SMF_MODEL_MAX_BYTES)) {
        std::fprintf(stderr, "smf2mml: cannot read %s\n", request.input.c_str());
        return EXIT_BAD_INPUT;
    }
    tarvo::MmlOptions options;
    options.utf8 = request.utf8;
    options.sourceName = commentName(request.input);
    const tarvo::Decompiled song = tarvo::decompileSmf(bytes, options);
    if (!song.ok()) {
        std::fprintf(stderr, "smf2mml: %s: %s\n", request.input.c_str(), song.error.c_str());
        return EXIT_BAD_INPUT;
    }
    if (!tarvo::writeWholeOutput(request.output, song.mml)) {
        std::fprintf(stderr, "smf2mml: cannot write %s\n", request.output.c_str());
        return EXIT_CANNOT_WRITE;
    }
    if (song.unwritten > 0)
        std::fprintf(stderr, "smf2mml: %s: %d events have no MML form; they stand as comments in the song\n",
                     request.input.c_str(), song.unwritten);
    if (song.noteOffVelocities > 0)
        std::fprintf(stderr, "smf2mml: %s: %d note-offs lose their velocity (MML ends every note with 0)\n",
                     request.input.c_str(), song.noteOffVelocities);
    return EXIT_WRITTEN;
}
