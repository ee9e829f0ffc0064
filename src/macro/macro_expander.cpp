#include "macro/macro_expander.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/lint.h"
#include "base/messages.h"
#include "base/options.h"
#include "macro/label_table.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {


constexpr int INCLUDE_NAME_LIMIT = 260;  // bytes read for the name after "N:"
constexpr int OPTION_WORD_SIZE = 400;    // 399 characters and the terminator
constexpr int OPTION_TEXT_SIZE = 2000;   // all words of one O statement
constexpr int OPTION_WORD_LIMIT = 63;

// The main file's line and column counts, which reading a stretch of it
// twice must not advance twice.
struct SourceCounts {
    SourceCounts(const SourceStream& s, const Diagnostics& d) : column(s.column), line(s.line), lineNumber(d.lineNumber) {}
    void restore(SourceStream& s, Diagnostics& d) const {
        s.column = column;
        s.line = line;
        d.lineNumber = lineNumber;
    }
    int column;
    int line;
    long lineNumber;
};

}  // namespace

MacroExpander::MacroExpander(Diagnostics& diagnostics, Settings& settings, SourceStream& source,
                             ExpansionStream& out, LabelTable& labels)
    : macros(diagnostics),
      diagnostics_(diagnostics),
      settings_(settings),
      source_(source),
      out_(out),
      labels_(labels),
      echo_(diagnostics, source, out) {}

MacroExpander::~MacroExpander() {
    if (source_.macros == &macros) source_.macros = nullptr;
    if (source_.expansion == &out_) source_.expansion = nullptr;
}

int MacroExpander::run() {
    diagnostics_.progressLine(PROGRESS_EXPANDING);
    PartScanner scanner(diagnostics_, source_, out_, macros);
    if (diagnostics_.errorNumber != 0) return diagnostics_.errorNumber;
    diagnostics_.passNumber = 1;
    diagnostics_.lineNumber = 1;
    source_.macros = &macros;
    source_.expansion = &out_;
    for (;;) {
        int kindAt = out_.tell();
        // A file already used up must not be read again: a byte put back
        // at its end would come round once more.
        int kind = echo_.atFileEnd() ? END_OF_TEXT_BYTE : readKindAndHead(kindAt);
        if (kind != END_OF_TEXT_BYTE && !source_.atEnd) {
            source_.quoteState = SEMICOLON;
            handleStatement(kind, scanner);
            continue;
        }
        if (!leaveFile(kindAt)) break;
    }
    out_.commit();
    return 0;
}

// statement ::= blanks kind head ':' body
int MacroExpander::readKindAndHead(int& kindAt) {
    int c;
    do {
        kindAt = out_.tell();
        c = echo_.echoChar();
    } while (isBlank(c));
    c = toUpper(c);
    if (isAlpha(c)) {
        const char letter = static_cast<char>(c);
        diagnostics_.progressRaw(std::string_view(&letter, 1));
    }
    if (!diagnostics_.lintsOn()) {
        echo_.echoTo(':');
        return c;
    }
    // The head as echoTo reads it, watching for a statement end on the way.
    bool warned = false;
    int b;
    do {
        b = echo_.echoChar();
        if (b == SEMICOLON && !warned) {
            warned = true;
            diagnostics_.lint(LINT_HEAD_WITHOUT_COLON);
        }
    } while (b != ':' && !echo_.atFileEnd());
    return c;
}

void MacroExpander::handleStatement(int kind, PartScanner& scanner) {
    switch (kind) {
        case 'A': recordLabel(); break;
        case 'C': echo_.skipStatement(); break;
        case 'D': defineNamedMacro(); break;
        case 'M': defineNumberedMacro(); break;
        case 'N': includeOrImport(); break;
        case 'O': applyOptions(); break;
        case 'P': scanner.scanPart(); break;
        default: echo_.copyStatement(); break;
    }
}

bool MacroExpander::leaveFile(int kindAt) {
    if (nestLevel == 0) return false;
    // What a nested file leaves unfinished (a head without ':', or a 0x1A
    // statement and its head) is taken back: pass 2 would read it as the
    // start of a statement and swallow the outer file's next one.
    out_.seek(kindAt);
    --nestLevel;
    source_.closeNested(nestSaves[nestLevel]);
    if (nestLevel == 0) {
        diagnostics_.progressRaw(colour(COLOUR_RESET));
        source_.setMarkers(1);
    }
    return true;
}

bool MacroExpander::cutOffBeforeBody() {
    if (!echo_.atFileEnd()) return false;
    echo_.reportCutOff();
    echo_.closeStatement();
    return true;
}

// label ::= name {byte} ';'
void MacroExpander::recordLabel() {
    if (labels_.labelCount >= MAX_LABELS) {
        std::string what = toConsole("ラベル");
        diagnostics_.error(ERR_TOO_MANY_OF, what.c_str());
        echo_.skipStatement();
        return;
    }
    LabelEntry& entry = labels_.labels[labels_.labelCount];
    readWord(source_, entry.name, LABEL_NAME_SIZE);
    echo_.skipStatement();
    // Pass 2 resumes here, at markers that restore the label's position.
    entry.position = out_.tell();
    echo_.writeNewline();
    echo_.writeColumnMarker();
    ++labels_.labelCount;
}

// namedMacro ::= name [','] text (';' | 0x1A)
void MacroExpander::defineNamedMacro() {
    char name[MACRO_NAME_SIZE];
    readWord(source_, name, MACRO_NAME_SIZE);
    if (macros.nameCount >= NAMED_MACRO_COUNT) {
        diagnostics_.error(ERR_TOO_MANY_MACROS);
        echo_.skipStatement();
        return;
    }
    expectChar(source_, ',');
    if (cutOffBeforeBody()) return;
    macros.defineNamed(source_, name);  // error 23 there if the file ends first
    echo_.closeStatement();
}

// numberedMacro ::= number [','] text (';' | 0x1A)
void MacroExpander::defineNumberedMacro() {
    std::int32_t n = readNumber(source_);
    if (n == NO_NUMBER || n < 0 || n >= NUMBERED_MACRO_COUNT) {
        diagnostics_.error(n == NO_NUMBER ? ERR_MACRO_NUMBER_MISSING : ERR_MACRO_NUMBER_RANGE);
        echo_.skipStatement();
        return;
    }
    expectChar(source_, ',');
    if (cutOffBeforeBody()) return;
    macros.defineMacro(source_, n);  // error 23 there if the file ends first
    echo_.closeStatement();
}

// include ::= name ';'        import ::= name ',' {byte} ';'
void MacroExpander::includeOrImport() {
    int start = source_.tell();
    SourceCounts counts(source_, diagnostics_);
    char name[INCLUDE_NAME_LIMIT + 1];
    int length = 0;
    int ending = 0;
    while (length < INCLUDE_NAME_LIMIT && ending == 0) {
        int b = source_.getChar();
        if (echo_.atFileEnd()) break;
        if (b == SEMICOLON || b == ',')
            ending = b;
        else
            name[length++] = static_cast<char>(b);
    }
    name[length] = '\0';
    if (ending == ',') {
        // Pass 2 imports the MIDI file; it gets the statement as written.
        source_.seek(start);
        counts.restore(source_, diagnostics_);
        echo_.copyStatement();
        return;
    }
    out_.putChar(SEMICOLON);
    if (ending == 0) {
        if (echo_.atFileEnd()) {
            echo_.reportCutOff();
            return;
        }
        // No name fits here: an include of a cut name would leave the rest
        // to be read as statements, so the statement goes as a whole.
        diagnostics_.error(ERR_SYNTAX);
        int b;
        do {
            b = source_.getChar();
        } while (b != SEMICOLON && b != END_OF_TEXT_BYTE && !echo_.atFileEnd());
        return;
    }
    if (nestLevel >= MAX_NESTED_FILES) {
        diagnostics_.error(ERR_NESTING_TOO_DEEP);
        return;
    }
    if (source_.openNested(name, nestSaves[nestLevel]) != 0) return;
    diagnostics_.progressRaw(colour(NESTED_FILE_COLOUR));
    ++nestLevel;
    source_.setMarkers(0);
}

// options ::= {word} {byte} ';'
void MacroExpander::applyOptions() {
    char text[OPTION_TEXT_SIZE];
    char placeholder[] = "";  // where the program name stands on a command line
    char* words[OPTION_WORD_LIMIT + 1] = {placeholder};
    int count = 0;
    int used = 0;
    char word[OPTION_WORD_SIZE];
    while (count < OPTION_WORD_LIMIT) {
        readWord(source_, word, OPTION_WORD_SIZE);
        int size = static_cast<int>(std::strlen(word)) + 1;
        if (size == 1 || used + size > OPTION_TEXT_SIZE) break;
        std::memcpy(text + used, word, static_cast<size_t>(size));
        words[++count] = text + used;
        used += size;
    }
    parseOptions(settings_, diagnostics_, count + 1, words);
    echo_.skipStatement();
}

}  // namespace tarvo
