// A message of a compilation as data: what the console prints of it, and
// where it stands in the song, for a program that shows it its own way.
#pragma once

#include <string>

namespace tarvo {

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
    std::string englishShown;  // the English text as the console prints it, like `text`
    bool hasPosition = false;  // false in preparation and for progress
    std::string fileName;
    long line = 0;
    Excerpt excerpt;
};

}  // namespace tarvo
