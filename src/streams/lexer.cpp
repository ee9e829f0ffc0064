/*
 * Scans numbers, words and statement ends on any PagedStream through its virtual operations. The
 * shared readers forward to the lexing templates, while hexadecimal numbers, words and the
 * statement end test are worked out here. Readers that must see one byte too many put it back with
 * skip(-1), so the next reader starts on it.
 */
#include "streams/lexer.h"

#include <cstring>

#include "streams/paged_stream.h"

namespace tarvo {

std::int32_t readNumber(PagedStream& in) { return lexing::readNumber(in); }

// hexNumber ::= blanks ('X' | 'x') hexDigit {hexDigit} | number
std::int32_t readHexNumber(PagedStream& in) {
    skipBlanks(in);
    int first = in.peekChar();
    if (first != 'X' && first != 'x') return readNumber(in);
    in.skip(1);
    std::uint32_t value = 0;
    bool anyDigit = false;
    int digit;
    while ((digit = hexDigitValue(in.getChar())) >= 0) {
        value = value * 16u + static_cast<std::uint32_t>(digit);
        anyDigit = true;
    }
    in.skip(-1);
    // Wraps in 32 bits like decimal numbers: x1F gives 1 * 16 + 15 = 31, and XFFFFFFFF gives -1.
    return anyDigit ? lexing::toInt32(value) : NO_NUMBER;
}

int hexDigitValue(int c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void skipBlanks(PagedStream& in) { lexing::skipBlanks(in); }

int nextNonBlank(PagedStream& in) { return lexing::nextNonBlank(in); }

int skipTo(PagedStream& in, int ch) { return lexing::skipTo(in, ch); }

bool expectChar(PagedStream& in, int ch) { return lexing::expectChar(in, ch); }

bool isWordChar(int c) {
    // strchr also finds the set's own terminator, so 0 is ruled out first; otherwise readWord
    // would take the end of the data for a word character.
    return isAlpha(c) || isDigit(c) || (c != 0 && std::strchr("!#$%&-./_", c) != nullptr);
}

// word ::= blanks wordChar {wordChar}
void readWord(PagedStream& in, char* buffer, int size) {
    int kept = 0;
    bool tooLong = size < 1;  // no room even for the terminator
    int c = nextNonBlank(in);
    while (isWordChar(c)) {
        // With size 8, seven characters fit; an eighth empties the result, but reading goes on to
        // the word's end.
        if (kept == size - 1) tooLong = true;
        if (!tooLong) buffer[kept++] = static_cast<char>(c);
        c = in.getChar();
    }
    in.skip(-1);
    if (size >= 1) buffer[tooLong ? 0 : kept] = '\0';
}

// Needs each byte once and in order, since a quote flips the state. A ';' between quotes does not
// end the statement, but END_OF_TEXT_BYTE does even there.
bool isStatementEnd(PagedStream& in, int byte) {
    switch (byte) {
        case SEMICOLON: return in.quoteState == SEMICOLON;
        case DOUBLE_QUOTE: in.quoteState = in.quoteState == SEMICOLON ? DOUBLE_QUOTE : SEMICOLON; return false;
        case END_OF_TEXT_BYTE: return true;
        default: return false;
    }
}

// Quotes are not tracked, so a ';' inside a string stops the scan too.
void skipToClose(ExpansionStream& in) {
    for (;;) {
        const int c = in.getChar();
        if (in.atEnd || c == ')') return;
        if (c == SEMICOLON) {
            in.skip(-1);
            return;
        }
    }
}

}  // namespace tarvo
