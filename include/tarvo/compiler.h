// The compiler as a library: one call compiles one song, from a file or
// from bytes in memory, with the options of the command line, and gives
// back the exit code, every message as data and the MIDI file.
//
// Every compilation owns all it uses, so calls may follow one another in
// one process, and may run at the same time in several threads. The
// temporary files of a run go to the directory that TMP, TEMP or TMPDIR
// names (or /WD), as for the command line.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <tarvo/diagnostic.h>

namespace tarvo {

// How printed messages look: as the program always printed them, as GCC
// and Clang print theirs ("FILE:LINE:COL: error: TEXT [E020]", on standard
// error), or one JSON object per line on standard error.
enum class MessageFormat { Console, Gcc, Json };

// A song held in memory, with the name it has for its messages.
struct SourceText {
    std::string bytes;
    std::string name = "song.mml";
};

struct CompileRequest {
    // Option words exactly as on the command line ("/D96", "/F0", ...).
    // Words that are not options name the source and then the output, as
    // they do there; source and output below take their place.
    std::vector<std::string> options;
    // The song: a file, or bytes in memory. With neither, the options must
    // name it.
    std::optional<std::string> sourceFile;
    std::optional<SourceText> sourceText;
    // The output file; by default the source's name with ".mid".
    std::optional<std::string> outputFile;
    // Where relative names resolve: the source and output files, the
    // song's includes and imports, and the configuration file. Empty: the
    // current directory.
    std::string baseDirectory;
    // The program's path, as the first command-line word: a configuration
    // file or an include not found nearby is looked for in its directory
    // (that of the running executable when it can be told).
    std::string programPath;
    // The MIDI file goes to CompileResult::midi and no file is written.
    bool midiInMemory = false;
    // Prints every message on the console as the command line does.
    bool printMessages = false;
    // What printMessages prints: the progress lines too; at most this many
    // errors and warnings (0: all), the rest counted in one closing line;
    // in this format; the English texts instead of the Japanese ones.
    bool printProgress = true;
    long maxPrintedMessages = 0;
    MessageFormat messageFormat = MessageFormat::Console;
    bool english = false;
    // The lint warnings, which point at likely slips the language accepts.
    bool lint = false;
    // Keeps every message in CompileResult::diagnostics.
    bool collectDiagnostics = true;
    // Called with every message as it comes, progress lines included.
    std::function<void(const Diagnostic&)> onDiagnostic;
    // Fills CompileResult::sourceMap. Off, nothing is recorded.
    bool recordSourceMap = false;
};

// A note-on of the MIDI file and the place in the song that made it. A
// note from a macro's text stands at the call from the main source (the
// text a user edits to move it), one from an imported file at the
// statement that imports it.
struct SourceMapEntry {
    int chunk = 0;           // the track chunk, counted from 1
    std::int64_t time = 0;   // absolute, in steps
    int channel = 0;         // 0-15
    int key = 0;
    int line = 0;            // 0 when no place is known
    int column = 0;          // counted from 1, in bytes
    std::string file;        // the main source's name, when line is known
};

struct CompileResult {
    // The command line's exit code: 0 when the MIDI file was made.
    int exitCode = 0;
    std::vector<Diagnostic> diagnostics;
    // The file written, with its full path; empty when none was.
    std::string outputFile;
    // The file's bytes when they were asked for in memory.
    std::string midi;
    // With recordSourceMap: every sounding note-on of the file, in the
    // order of the file, chunk by chunk.
    std::vector<SourceMapEntry> sourceMap;

    bool ok() const { return exitCode == 0; }
};

CompileResult compile(const CompileRequest& request);

// The command line: the banner on standard error, every message on
// standard output; the exit code.
int runCommandLine(int argc, char* argv[]);

}  // namespace tarvo
