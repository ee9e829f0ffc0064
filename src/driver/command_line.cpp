// The program's command line. The words of the system's own command line
// (its / options and the file names) go to the compiler as they are; the
// long options beside them ("--" and a name, and -o) only choose how the
// program meets its caller: help, names, pipes, colours, message formats.
#include <tarvo/compiler.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.h"
#include "base/messages.h"
#include "driver/listing.h"
#include "platform/console.h"
#include "platform/whole_files.h"

namespace tarvo {

namespace {

constexpr std::string_view STANDARD_STREAM = "-";
// The name a song read from standard input has in its messages; its
// includes, imports and default output are found in the current directory.
constexpr const char* STANDARD_INPUT_NAME = "stdin.mml";

// The long options, as --help lists them after the usage.
constexpr const char* LONG_OPTIONS_JA[] = {
    "\n",
    "long options:\n",
    "\t--help             : この説明を表示する\n",
    "\t--version          : バージョンを表示する\n",
    "\t-o FILE, --output=FILE : MIDIファイル名（- で標準出力）\n",
    "\t-                  : MMLを標準入力から読む\n",
    "\t--quiet            : バナーと進行状況を表示しない\n",
    "\t--max-errors=N     : エラーと警告を N 件まで表示する\n",
    "\t--color=WHEN       : 色付け（auto, always, never）\n",
    "\t--diagnostics=FORMAT : メッセージの形式（console, gcc, json）\n",
    "\t--lang=LANG        : メッセージの言語（ja, en）\n",
    "\t--lint             : 書き間違いらしい箇所を警告する\n",
    "\t--listing=FILE     : イベントの一覧を音符の元の位置つきで FILE に書く\n",
};
constexpr const char* LONG_OPTIONS_EN[] = {
    "\n",
    "long options:\n",
    "\t--help             : show this help\n",
    "\t--version          : show the version\n",
    "\t-o FILE, --output=FILE : the MIDI file to write (- for standard output)\n",
    "\t-                  : read the song from standard input\n",
    "\t--quiet            : no banner and no progress lines\n",
    "\t--max-errors=N     : show at most N errors and warnings\n",
    "\t--color=WHEN       : colours: auto, always or never\n",
    "\t--diagnostics=FORMAT : message format: console, gcc or json\n",
    "\t--lang=LANG        : message language: ja or en\n",
    "\t--lint             : warn about likely slips in the song\n",
    "\t--listing=FILE     : list the file's events, with each note's place in the song, in FILE\n",
};

struct CommandLine {
    CompileRequest request;
    bool help = false;
    bool version = false;
    bool quiet = false;
    bool sourceFromInput = false;
    bool outputToStandardOutput = false;
    bool english = false;
    ColourChoice colours = ColourChoice::Auto;
    std::string listingFile;  // empty: no listing
    std::string fault;  // a long option the program cannot take
};

bool takeValue(std::string_view word, std::string_view name, std::string& value) {
    if (word.substr(0, name.size()) != name) return false;
    value = std::string(word.substr(name.size()));
    return true;
}

bool parseCount(const std::string& text, long& count) {
    if (text.empty() || text.size() > 9) return false;
    count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        count = count * 10 + (c - '0');
    }
    return true;
}

// One long option: false when word is none of ours (it then goes to the
// compiler, which warns about it as it always has).
bool takeLongOption(CommandLine& line, std::string_view word) {
    std::string value;
    if (word == "--help") {
        line.help = true;
    } else if (word == "--version") {
        line.version = true;
    } else if (word == "--quiet") {
        line.quiet = true;
    } else if (word == "--lint") {
        line.request.lint = true;
    } else if (takeValue(word, "--listing=", value)) {
        if (value.empty()) line.fault = std::string(word);
        line.listingFile = value;
        line.request.recordSourceMap = true;
    } else if (takeValue(word, "--output=", value)) {
        line.request.outputFile = value;
    } else if (takeValue(word, "--max-errors=", value)) {
        if (!parseCount(value, line.request.maxPrintedMessages)) line.fault = std::string(word);
    } else if (takeValue(word, "--color=", value)) {
        if (value == "auto") line.colours = ColourChoice::Auto;
        else if (value == "always") line.colours = ColourChoice::Always;
        else if (value == "never") line.colours = ColourChoice::Never;
        else line.fault = std::string(word);
    } else if (takeValue(word, "--diagnostics=", value)) {
        if (value == "console") line.request.messageFormat = MessageFormat::Console;
        else if (value == "gcc") line.request.messageFormat = MessageFormat::Gcc;
        else if (value == "json") line.request.messageFormat = MessageFormat::Json;
        else line.fault = std::string(word);
    } else if (takeValue(word, "--lang=", value)) {
        if (value == "en") line.english = true;
        else if (value == "ja") line.english = false;
        else line.fault = std::string(word);
    } else {
        return false;
    }
    return true;
}

CommandLine parseCommandLine(int argc, char* argv[]) {
    CommandLine line;
    line.english = englishFromEnvironment();
    line.request.programPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    bool optionsEnded = false;  // after "--" every word is the compiler's
    for (int i = 1; i < argc; ++i) {
        const std::string_view word(argv[i]);
        if (!optionsEnded && word == "--") optionsEnded = true;
        if (optionsEnded) {
            line.request.options.emplace_back(word);
        } else if (word == "-o") {
            if (i + 1 < argc) {
                line.request.outputFile = argv[++i];
            } else {
                line.fault = "-o";
            }
        } else if (word == STANDARD_STREAM && !line.sourceFromInput) {
            line.sourceFromInput = true;
        } else if (word.substr(0, 2) != "--" || !takeLongOption(line, word)) {
            line.request.options.emplace_back(word);
        }
    }
    line.outputToStandardOutput = line.request.outputFile == STANDARD_STREAM;
    return line;
}

// Standard input, up to one byte more than a song may have: the compiler
// then refuses it as it refuses a file too large, and memory stays bounded.
std::string readStandardInput() {
    std::string bytes;
    readWholeInput(std::string(STANDARD_STREAM), bytes, static_cast<std::size_t>(MAX_SOURCE_BYTES));
    return bytes;
}

void printBanner() {
    std::string banner = std::string(colour(COLOUR_RESET)) + "MML→SMF CONVERTER " + colour(BANNER_COLOUR) + "Tarvo32" +
                         colour(COLOUR_RESET) + " Version 1.00\n";
    writeErr(toConsole(banner));
}

int printHelp(const CommandLine& line) {
    CompileRequest usage;
    usage.programPath = line.request.programPath;
    usage.printMessages = true;
    usage.collectDiagnostics = false;
    usage.english = line.english;
    compile(usage);
    if (line.english) {
        for (const char* text : LONG_OPTIONS_EN) writeOut(toConsole(text));
    } else {
        for (const char* text : LONG_OPTIONS_JA) writeOut(toConsole(text));
    }
    return EXIT_OK;
}

bool writeStandardOutput(const std::string& bytes) {
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    return std::fflush(stdout) == 0 && written;
}

// The listing of the file just written, read back from where it went.
bool writeListing(const CommandLine& line, const CompileResult& result) {
    std::string midi = result.midi;
    if (!line.outputToStandardOutput) {
        std::ifstream in(result.outputFile, std::ios::binary);
        midi.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream out(line.listingFile, std::ios::binary | std::ios::trunc);
    writeEventListing(out, midi, result.sourceMap);
    out.close();
    if (out) return true;
    writeErr(toConsole("tarvo32: " + line.listingFile +
                       (line.english ? ": the listing cannot be written\n" : ": 一覧を書き込めません\n")));
    return false;
}

}  // namespace

int runCommandLine(int argc, char* argv[]) {
    CommandLine line = parseCommandLine(argc, argv);
    // With the MIDI file on standard output, everything else goes beside it.
    setMessagesToStandardError(line.outputToStandardOutput);
    initConsole(line.colours);
    if (!line.fault.empty()) {
        writeErr(toConsole("tarvo32: " + line.fault + (line.english ? ": not a valid option, see --help\n"
                                                                  : ": 正しくないオプションです（--help を参照）\n")));
        return EXIT_USAGE;
    }
    if (line.version) {
        writeOut("tarvo32 " TARVO_VERSION "\n");
        return EXIT_OK;
    }
    if (line.help) return printHelp(line);
    // The forms for tools keep standard error to their messages.
    if (!line.quiet && line.request.messageFormat == MessageFormat::Console) printBanner();
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    CompileRequest& request = line.request;
    if (line.sourceFromInput) request.sourceText = SourceText{readStandardInput(), STANDARD_INPUT_NAME};
    request.midiInMemory = line.outputToStandardOutput;
    request.printMessages = true;
    request.printProgress = !line.quiet;
    request.collectDiagnostics = false;
    request.english = line.english;
    const CompileResult result = compile(request);
    std::fflush(stdout);
    std::fflush(stderr);
    if (result.exitCode == EXIT_OK && line.outputToStandardOutput && !writeStandardOutput(result.midi))
        return EXIT_OUTPUT_FAILED;
    if (result.exitCode == EXIT_OK && !line.listingFile.empty() && !writeListing(line, result))
        return EXIT_OUTPUT_FAILED;
    return result.exitCode;
}

}  // namespace tarvo
