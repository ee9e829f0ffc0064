// Numbered errors and warnings with the position they refer to, and the
// progress lines of a run. Every one of them becomes a Diagnostic record
// handed to the installed sink: the console sink prints it, a collecting
// sink keeps it as data.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// The number of the last error reported; 0 when none since it was cleared.
extern int errorNumber;

enum class DiagnosticKind { Error, Warning, Progress };

// Whether the reported spot lies in macro text. Pass 2 reads the expanded
// text, where nothing tells which bytes a macro brought in.
enum class MacroOrigin { No, Yes, Unknown };

// The line of the main source file under a message, as the excerpt
// producer reads it, and the highlighted span in it.
struct Excerpt {
    bool present = false;  // false: a position line alone
    // The line's bytes as they stand in the file, cut to the excerpt's
    // width, carriage returns and escapes left out, without its line feed.
    std::string line;
    int lineOffset = 0;  // offset in the file of the first byte of `line`
    // The span in `line`: 1-based columns, the end one past the last
    // highlighted byte (or character). A double-byte character counts as
    // one character. Start equals end when nothing is highlighted.
    int startByte = 1;
    int endByte = 1;
    int startCharacter = 1;
    int endCharacter = 1;
    // The excerpt as the console shows it, in the console's encoding:
    // the bytes before the span, the span, the rest up to and with the
    // line feed. `open` when the line ended inside the span, so that the
    // colour is reset after the line feed.
    std::string shownBefore;
    std::string shownSpan;
    std::string shownAfter;
    bool open = false;
    // Where the spot was read from, when the stream knows it.
    MacroOrigin macro = MacroOrigin::No;
    int macroNumber = -1;      // a numbered macro's number; -1 when not known or named
    std::string macroName;     // a named macro's name
    std::string includedFile;  // the nested MML file pass 1 was reading, if any
};

struct Diagnostic {
    DiagnosticKind kind = DiagnosticKind::Progress;
    int number = 0;           // 0 for progress
    std::string text;         // filled, in the console's encoding (progress: as printed)
    std::string rawText;      // filled with the arguments' own bytes, the rest UTF-8
    std::string englishText;  // the table's English text, filled alike; may be empty
    bool hasPosition = false;  // false in preparation and for progress
    std::string fileName;
    long line = 0;
    Excerpt excerpt;
};

// Receives every record of a run.
class DiagnosticSink {
  public:
    virtual ~DiagnosticSink() = default;
    virtual void write(const Diagnostic& diagnostic) = 0;
};

// Prints the records as the program always has: position line, excerpt
// with the highlight in colour (unless colours are off), message line in
// the console's encoding, and with /EP the pause after a message.
class ConsoleSink final : public DiagnosticSink {
  public:
    void write(const Diagnostic& diagnostic) override;
};

// Keeps the records; nothing is printed.
class CollectingSink final : public DiagnosticSink {
  public:
    void write(const Diagnostic& diagnostic) override { records.push_back(diagnostic); }
    std::vector<Diagnostic> records;
};

// The sink records go to: the console sink unless a ScopedDiagnosticSink
// has put another in its place.
DiagnosticSink& diagnosticSink();

// Installs a sink for a scope, putting back the one before at its end.
class ScopedDiagnosticSink {
  public:
    explicit ScopedDiagnosticSink(DiagnosticSink& sink);
    ~ScopedDiagnosticSink();
    ScopedDiagnosticSink(const ScopedDiagnosticSink&) = delete;
    ScopedDiagnosticSink& operator=(const ScopedDiagnosticSink&) = delete;

  private:
    DiagnosticSink* previous_;
};

// Report an error or a warning: the text's "%s" or "%c" is filled from the
// extra argument; an error is recorded in errorNumber. Past 65536
// diagnostics in one run, error 14 takes the place of the next one and
// ends the run, whatever the sink.
void reportError(int number, ...);
void reportWarning(int number, ...);

// No error recorded and none reported yet: the start of a run.
void resetDiagnostics();

// The position line and the source excerpt, as a message would show them.
void printPosition();

// The streams above this layer know where a message stands and how the
// song's bytes read; each installs its part when it is made. Without them a
// message has its position line alone, and a song byte in "%c" is shown by
// its notation.
using ExcerptReader = Excerpt (*)();                // the excerpt under the position line
using CharacterReader = std::string (*)(int byte);  // the character it starts, or ""
void setExcerptReader(ExcerptReader reader);
void setCharacterReader(CharacterReader reader);

// Progress text: our own (UTF-8) text, converted to the console's
// encoding, as a printf format with the given arguments.
void printMessage(const char* format, ...);
// Progress text of song bytes (names, part letters) unchanged.
void printRaw(std::string_view bytes);

}  // namespace tarvo
