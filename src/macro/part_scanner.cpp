#include "macro/part_scanner.h"

#include <algorithm>

#include "base/diagnostics.h"
#include "base/limits.h"
#include "base/messages.h"
#include "macro/macro_table.h"
#include "macro/source_stream.h"
#include "platform/bytes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

constexpr int FIRST_COPIED_BYTE = 26;  // smaller bytes are control bytes
constexpr int APOSTROPHE = '\'';

// The bytes that scanPart copies and looks at no further: no control byte
// (a line feed gets its marker, the others are dropped) and none that its
// switch acts on.
constexpr const char PART_SPECIAL_BYTES[] = ";|Mm'*:";

struct PlainInPart {
    bool plain[256] = {};
    constexpr PlainInPart() {
        for (int b = FIRST_COPIED_BYTE; b < 256; ++b) plain[b] = true;
        for (const char* c = PART_SPECIAL_BYTES; *c != '\0'; ++c) plain[static_cast<unsigned char>(*c)] = false;
    }
};
constexpr PlainInPart PLAIN_IN_PART;

void putLowBytes(ExpansionStream& out, std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i) out.putChar(static_cast<int>((value >> (8 * i)) & 0xFFu));
}

// The argument texts of one call, each ended by a NUL, filled left to right.
// The last byte of argText stays a NUL, so an argument cut off by the full
// buffer still ends, and every argStart points at a terminated text. What
// does not fit (text beyond the buffer, arguments beyond 32) is dropped
// while the list is still read to its ')'.
class ArgumentText {
  public:
    explicit ArgumentText(MacroFrame& frame) : frame_(frame) { frame_.argText[LAST] = '\0'; }

    void put(int b) {
        if (!full_ && used_ < LAST) frame_.argText[used_++] = static_cast<char>(b);
    }
    // ',' ends argument j; argument j+1 starts after its NUL.
    void nextArgument() {
        endArgument();
        if (full_) return;
        if (++argument_ == MACRO_ARG_COUNT) {
            full_ = true;
            return;
        }
        frame_.argStart[argument_] = static_cast<std::int16_t>(used_);
    }
    // ')': the arguments the call did not give are empty texts.
    void finish() {
        endArgument();
        frame_.argText[used_] = '\0';
        for (int k = argument_ + 1; k < MACRO_ARG_COUNT; ++k) frame_.argStart[k] = static_cast<std::int16_t>(used_);
    }

  private:
    static constexpr int LAST = MACRO_ARG_TEXT_SIZE - 1;

    void endArgument() {
        if (!full_ && used_ < LAST) frame_.argText[used_++] = '\0';
    }

    MacroFrame& frame_;
    int used_ = 0;
    int argument_ = 0;
    bool full_ = false;
};

}  // namespace

bool SourceEcho::atFileEnd() const { return source.atEnd && source.macroDepth == FILE_MODE; }

void SourceEcho::reportCutOff() { diagnostics.error(ERR_UNEXPECTED_END); }

int SourceEcho::echoChar() {
    int c = source.getChar();
    // An argument reference out of range comes back as its number, which
    // may exceed a byte; only its low byte can be written, and never as a
    // control byte that would pass for a marker.
    int low = c & 0xFF;
    if (c == LINE_FEED)
        writeNewline();
    else if (low >= FIRST_COPIED_BYTE)
        out.putChar(low);
    return c;
}

int SourceEcho::echoNextNonBlank() {
    int c;
    while (isBlank(c = echoChar())) {
    }
    return c;
}

int SourceEcho::echoTo(int b) {
    int c;
    do {
        c = echoChar();
    } while (c != b && !atFileEnd());
    return c;
}

// lineMarker ::= 0x01 line:2 offset:3 CR   (then LF)
void SourceEcho::writeNewline() {
    if (source.markersOn) {
        out.putChar(LINE_MARKER);
        putLowBytes(out, static_cast<std::uint32_t>(source.line), 2);
        putLowBytes(out, static_cast<std::uint32_t>(source.tell()), 3);
        out.putChar(CARRIAGE_RETURN);
    }
    out.putChar(LINE_FEED);
}

// columnMarker ::= 0x00 column:2
void SourceEcho::writeColumnMarker() {
    if (!source.markersOn) return;
    out.putChar(COLUMN_MARKER);
    putLowBytes(out, static_cast<std::uint32_t>(source.column), 2);
}

void SourceEcho::closeStatement() {
    if (source.quoteState == DOUBLE_QUOTE) out.putChar(DOUBLE_QUOTE);
    out.putChar(SEMICOLON);
}

// body ::= {byte} (';' outside quotes | 0x1A)
void SourceEcho::copyStatement() {
    while (!atFileEnd()) {
        int c = echoChar();
        if (atFileEnd()) break;
        if (isStatementEnd(source, c)) return;
    }
    reportCutOff();
    closeStatement();
}

// body ::= {byte} (';' outside quotes | 0x1A)
void SourceEcho::skipStatement() {
    bool ended = false;
    while (!ended && !atFileEnd()) {
        int c = source.getChar();
        if (atFileEnd()) break;
        ended = isStatementEnd(source, c);
    }
    if (!ended) reportCutOff();
    closeStatement();
}

PartScanner::PartScanner(Diagnostics& diagnostics, SourceStream& source, ExpansionStream& out, MacroTable& macros)
    : diagnostics_(diagnostics), echo_(diagnostics, source, out), source_(source), macros_(macros) {}

void PartScanner::takeBackCopiedByte() { echo_.out.skip(-1); }

// partBody ::= {command | 'M' number | "'" name '(' arguments ')'
//              | '*' ... ')' | ':' | '::' comment ('::' | LF) | '|'} ';'
int PartScanner::scanPart() {
    echo_.writeColumnMarker();
    for (;;) {
        if (echo_.atFileEnd()) break;
        copyPlainBytes();
        int c = toUpper(echo_.echoNextNonBlank());
        if (echo_.atFileEnd()) break;
        switch (c) {
            case SEMICOLON: return 0;
            case '|': echo_.writeColumnMarker(); break;
            case 'M': {
                takeBackCopiedByte();
                std::int32_t n = readNumber(source_);
                if (n == NO_NUMBER)
                    diagnostics_.error(ERR_MACRO_NUMBER_MISSING);
                else
                    callNumbered(n);
                break;
            }
            case APOSTROPHE: {
                takeBackCopiedByte();
                char name[MACRO_NAME_SIZE];
                readWord(source_, name, MACRO_NAME_SIZE);
                callNamed(name);
                break;
            }
            case '*': echo_.echoTo(')'); break;
            case ':': dropColonOrComment(); break;
            default: break;
        }
    }
    // The file ended before the ';': close the statement for pass 2.
    echo_.reportCutOff();
    echo_.out.putChar(SEMICOLON);
    return 0;
}

// What the loop of scanPart would only copy, a byte at a time, is copied a
// piece at a time, each piece within one block of STREAM_PAGE_SIZE bytes of the
// text: its first byte goes alone and may bring a new page in (and fail to
// write the old one back), the rest of it lies in that page. So the source
// stands where it would at every write that can fail, and at the limit.
void PartScanner::copyPlainBytes() {
    ExpansionStream& out = echo_.out;
    for (;;) {
        const int inBlock = STREAM_PAGE_SIZE - (out.position & (STREAM_PAGE_SIZE - 1));
        int n = 0;
        const std::uint8_t* piece =
            source_.peekPlainBytes(std::min(inBlock, MAX_EXPANSION_BYTES - out.position), PLAIN_IN_PART.plain, n);
        if (n == 0) return;
        source_.takePlainBytes(piece, 1);
        out.putChar(piece[0]);
        if (n == 1) continue;
        source_.takePlainBytes(piece + 1, n - 1);
        out.write(piece + 1, n - 1);
    }
}

// colon ::= ':' | '::' {byte} ('::' | LF | end of file)
void PartScanner::dropColonOrComment() {
    takeBackCopiedByte();
    long line = diagnostics_.lineNumber;
    int b = source_.getChar();
    if (b != ':') {
        if (!echo_.atFileEnd()) source_.skip(-1);
    } else {
        bool colon = false;
        for (;;) {
            int d = source_.getChar();
            if (diagnostics_.lineNumber != line || echo_.atFileEnd()) break;
            if (d == ':' && colon) break;
            colon = d == ':';
        }
    }
    echo_.writeColumnMarker();
}

bool PartScanner::mayStartMacro() {
    int position = source_.tell();  // the file's; macro text does not move it
    if (position != callPosition_) {
        callPosition_ = position;
        callsHere_ = 0;
    }
    if (callsHere_ == MAX_CALLS_AT_ONE_POSITION) diagnostics_.error(ERR_TOO_MANY);
    if (callsHere_ >= MAX_CALLS_AT_ONE_POSITION) {
        callsHere_ = MAX_CALLS_AT_ONE_POSITION + 1;  // reported once
        return false;
    }
    ++callsHere_;
    return true;
}

void PartScanner::callNumbered(std::int32_t n) {
    if (n < 0 || n >= NUMBERED_MACRO_COUNT) {
        diagnostics_.error(ERR_MACRO_NUMBER_RANGE);
        return;
    }
    if (mayStartMacro()) source_.pushMacro(n);
}

// namedCall ::= "'" name blanks '(' arguments ')'   (name already read)
void PartScanner::callNamed(const char* name) {
    int n = macros_.findNamed(name);
    if (n < 0) {
        diagnostics_.error(ERR_MACRO_UNDEFINED);
        return;
    }
    if (nextNonBlank(source_) != '(') {
        diagnostics_.error(ERR_SYNTAX);
        return;
    }
    if (!mayStartMacro()) return;
    int callerDepth = source_.macroDepth;
    int callerMarkers = source_.markersOn;
    source_.pushMacro(n);
    int depth = source_.macroDepth;
    if (depth == callerDepth) return;  // nothing started
    // The arguments are read where the call stands, so that references to
    // an enclosing macro's arguments are substituted in them and the lines
    // and columns of the main file go on being counted.
    source_.macroDepth = callerDepth;
    source_.markersOn = callerMarkers;
    if (!readArguments(source_.frames[depth])) return;  // stays where it read
    source_.macroDepth = depth;
    source_.markersOn = 0;
}

// arguments ::= {argByte | '"' {byte} '"' | '(' {byte} ')' | '\' byte}
//               {',' ...} ')'
bool PartScanner::readArguments(MacroFrame& frame) {
    ArgumentText text(frame);
    for (;;) {
        int b = source_.getChar();
        if (echo_.atFileEnd()) return false;
        switch (b) {
            case ',': text.nextArgument(); break;
            case ')': text.finish(); return true;
            case END_OF_TEXT_BYTE: diagnostics_.error(ERR_UNEXPECTED_END); return false;
            case BACKSLASH:
                b = source_.getChar();
                if (echo_.atFileEnd()) return false;
                text.put(b);
                break;
            case DOUBLE_QUOTE:
            case '(': {
                // A group is kept whole; only a quoted one knows escapes.
                bool quoted = b == DOUBLE_QUOTE;
                int close = quoted ? DOUBLE_QUOTE : ')';
                text.put(b);
                bool groupEnds = false;
                while (!groupEnds) {
                    b = source_.getChar();
                    if (quoted && b == BACKSLASH)
                        b = source_.getChar();  // stored unexamined
                    else
                        groupEnds = b == close || b == END_OF_TEXT_BYTE;
                    if (echo_.atFileEnd()) return false;
                    text.put(b);
                }
                break;
            }
            default: text.put(b); break;
        }
    }
}

}  // namespace tarvo
