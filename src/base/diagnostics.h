// Numbered errors and warnings with the position they refer to, and the
// progress lines of a run. Every one of them becomes a Diagnostic record
// handed to the installed sink: the console sink prints it, a collecting
// sink keeps it as data.
#pragma once

#include <cstdarg>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/settings.h"
#include <tarvo/diagnostic.h>

namespace tarvo {

struct MessageText;

// Receives every record of a run.
class DiagnosticSink {
  public:
    virtual ~DiagnosticSink() = default;
    virtual void write(const Diagnostic& diagnostic) = 0;
    // The record is the sink's to keep: one that stores records moves it
    // in rather than copying it.
    virtual void take(Diagnostic&& diagnostic) { write(diagnostic); }
    // A progress text that reads the same in both languages and encodings
    // (song bytes, a colour): the record of it, which a sink that only
    // prints may skip and print the bytes as they are.
    virtual void writeProgressBytes(std::string_view bytes);
};

// Makes the record a progress text of bytes alone: the same in both
// languages and encodings.
void fillProgressBytes(Diagnostic& record, std::string_view bytes);

// Prints the records as the program always has: position line, excerpt
// with the highlight in colour (unless colours are off), message line in
// the console's encoding, and with /EP (read from the settings at each
// message, as an O statement may set it) the pause after a message.
// English prints the English texts in place of the Japanese ones.
class ConsoleSink final : public DiagnosticSink {
  public:
    explicit ConsoleSink(const Settings* settings = nullptr, bool english = false)
        : settings_(settings), english_(english) {}
    void write(const Diagnostic& diagnostic) override;
    void writeProgressBytes(std::string_view bytes) override;

  private:
    const std::string& shownText(const Diagnostic& diagnostic) const;

    const Settings* settings_;
    bool english_;
};

// The line that marks an excerpt's highlighted span where no colour shows
// it: blanks (the excerpt's own tabs kept) up to the span, then "^~~~" over
// it, in the console's display columns; without a line feed. "" when
// nothing is highlighted. The console sink prints it with colours off.
std::string caretLine(const Excerpt& excerpt);

// Keeps the records; nothing is printed.
class CollectingSink final : public DiagnosticSink {
  public:
    void write(const Diagnostic& diagnostic) override { records.push_back(diagnostic); }
    void take(Diagnostic&& diagnostic) override { records.push_back(std::move(diagnostic)); }
    std::vector<Diagnostic> records;
};

// The streams above this layer know where a message stands and how the
// song's bytes read; the compilation installs them once it has made them.
// Without them a message has its position line alone, and a song byte in
// "%c" is shown by its notation.
class ExcerptReader {
  public:
    virtual ~ExcerptReader() = default;
    virtual Excerpt excerpt() = 0;  // the excerpt under the position line
};
class CharacterReader {
  public:
    virtual ~CharacterReader() = default;
    virtual std::string characterAt(int byte) = 0;  // the character it starts, or ""
};

// What a fatal error throws once the compilation has asked for unwinding;
// only the compilation catches it. Not a std::exception, so no other
// handler mistakes it for an error.
struct RunTerminated {
    int exitCode;
};

// Where one compilation stands (pass and line) and what it has reported.
// Every message goes from here as a record to the sink.
class Diagnostics {
  public:
    // settings gives the file name of the position line and /EP.
    explicit Diagnostics(const Settings& settings);
    Diagnostics(const Diagnostics&) = delete;
    Diagnostics& operator=(const Diagnostics&) = delete;

    // Report an error or a warning: the text's "%s" or "%c" is filled from
    // the extra argument; an error is recorded in errorNumber. Past 65536
    // diagnostics in one run, error 14 takes the place of the next one and
    // ends the run, whatever the sink.
    void error(int number, ...);
    void warning(int number, ...);
    // A lint warning (base/lint.h), only when the settings ask for them.
    void lint(int number, ...);
    bool lintsOn() const { return settings_.lint; }
    // Progress text: our own (UTF-8) text, converted to the console's
    // encoding, as a printf format with the given arguments. progressLine
    // takes an entry of progressTexts, progressText a text without
    // arguments (a usage line), progress a format without words (numbers
    // and separators), the same in both languages.
    void progressLine(int line, ...);
    void progressText(const MessageText& text);
    void progress(const char* format, ...);
    // Progress text of song bytes (names, part letters) unchanged.
    void progressRaw(std::string_view bytes);
    // The position line and the source excerpt, as a message would show them.
    void printPosition();

    // Records go to sink from now on; nullptr puts the console sink back.
    void setSink(DiagnosticSink* sink);
    void setExcerptReader(ExcerptReader* reader) { excerptReader_ = reader; }
    void setCharacterReader(CharacterReader* reader) { characterReader_ = reader; }

    // Ends the run at once with the given exit code (errors 14 and 16, a
    // failed output file). With unwinding on it throws RunTerminated to the
    // compilation, which releases everything and returns the code; without
    // (a test driving one stage by itself) it ends the process.
    [[noreturn]] void terminate(int exitCode);
    // Error 14, then the end of the run.
    [[noreturn]] void stopTooMuchData();
    // True once terminate was called. Code that would write on the way out
    // (the song context's end markers) must then write nothing: the store is
    // full or its file refused data, and writing again would fail again
    // inside a destructor.
    bool terminated() const { return terminated_; }
    void setUnwinding(bool on) { unwinds_ = on; }

    // The number of the last error reported; 0 when none since it was cleared.
    int errorNumber = 0;
    // 0 while the run is prepared (messages then have no position), then
    // the pass that runs; lineNumber is the line it reads.
    int passNumber = 0;
    long lineNumber = 0;

  private:
    void countDiagnostic();
    void report(DiagnosticKind kind, const MessageText* texts, int count, int number, va_list args);
    void reportEntry(DiagnosticKind kind, int number, const MessageText& entry, va_list args);
    void fillPosition(Diagnostic& d);
    std::string characterText(int value);
    void emitProgress(const char* format, const char* english, va_list args);
    void emitFormats(const char* format, const char* english, ...);
    void emitText(std::string text, std::string english, std::string englishShown);

    const Settings& settings_;
    ConsoleSink consoleSink_;
    DiagnosticSink* sink_;
    ExcerptReader* excerptReader_ = nullptr;
    CharacterReader* characterReader_ = nullptr;
    long diagnosticCount_ = 0;
    bool terminated_ = false;
    bool unwinds_ = false;
};

}  // namespace tarvo
