// smfdump FILE.mid: lists every event of a MIDI file on standard output.
// smfdump --check FILE.mid: prints nothing for a file the strict reader
// accepts, else its first fault on standard error.
// smfdump --svg OUT.svg FILE.mid: draws the file as a piano roll; "-" as
// OUT.svg writes it to standard output.
// Exit 0 when the whole file was read (or passed the check), 1 for a broken
// or unreadable file or a picture that cannot be written, 2 for a usage
// error.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/whole_files.h"
#include "smf/piano_roll.h"
#include "smf/smf_check.h"
#include "smf/smf_dump.h"

namespace {

constexpr int EXIT_DUMPED = 0;
constexpr int EXIT_BROKEN_FILE = 1;
constexpr int EXIT_BAD_USAGE = 2;
constexpr const char* USAGE =
    "usage: smfdump [--check] FILE.mid\n"
    "       smfdump --svg OUT.svg FILE.mid   (OUT.svg \"-\": standard output)\n"
    "       (FILE.mid \"-\": standard input)\n";

enum class Mode { List, Check, Svg, Help };

struct Request {
    Mode mode = Mode::List;
    const char* input = nullptr;
    std::string svgPath;
};

// False for a command line that fits no form of the usage.
bool parse(int argc, char* argv[], Request& request) {
    constexpr std::string_view SVG_EQUALS = "--svg=";
    std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 2 && first == "--help") {
        request.mode = Mode::Help;
        return true;
    }
    if (argc == 2 && first != "--check" && first != "--svg" && first.rfind(SVG_EQUALS, 0) != 0) {
        request.input = argv[1];
        return true;
    }
    if (argc == 3 && first == "--check") {
        request.mode = Mode::Check;
    } else if (argc == 3 && first.rfind(SVG_EQUALS, 0) == 0 && first.size() > SVG_EQUALS.size()) {
        request.mode = Mode::Svg;
        request.svgPath = std::string(first.substr(SVG_EQUALS.size()));
    } else if (argc == 4 && first == "--svg" && argv[2][0] != '\0') {
        request.mode = Mode::Svg;
        request.svgPath = argv[2];
    } else {
        return false;
    }
    request.input = argv[argc - 1];
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    tarvo::initConsole();
    Request request;
    if (!parse(argc, argv, request)) {
        std::fputs(USAGE, stderr);
        return EXIT_BAD_USAGE;
    }
    if (request.mode == Mode::Help) {
        std::fputs(USAGE, stdout);
        return EXIT_DUMPED;
    }
    const char* path = request.input;
    std::string bytes;
    if (!tarvo::readWholeInput(path, bytes)) {
        std::fprintf(stderr, "smfdump: cannot read %s\n", path);
        return EXIT_BROKEN_FILE;
    }
    std::string error;
    if (request.mode == Mode::Check) {
        const tarvo::SmfFault fault = tarvo::checkSmf(bytes);
        if (!fault.ok()) error = fault.text();
    } else if (request.mode == Mode::Svg) {
        const tarvo::PianoRoll roll = tarvo::drawPianoRoll(bytes);
        error = roll.error;
        if (roll.ok() && !tarvo::writeWholeOutput(request.svgPath, roll.svg)) {
            std::fprintf(stderr, "smfdump: cannot write %s\n", request.svgPath.c_str());
            return EXIT_BROKEN_FILE;
        }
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
