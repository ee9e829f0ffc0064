#include "streams/lexer.h"

#include <cstring>

#include "platform/bytes.h"
#include "streams/paged_stream.h"

namespace tarvo {

int quoteState = SEMICOLON;

namespace {
// Unsigned arithmetic gives the 32-bit wrap that old songs rely on without
// signed overflow.
std::int32_t toInt32(std::uint32_t value) { return static_cast<std::int32_t>(value); }
}  // namespace

// number ::= blanks ['-'] digit {digit}
std::int32_t readNumber(PagedStream& in) {
    skipBlanks(in);
    bool negative = expectChar(in, '-');
    std::uint32_t value = 0;
    bool anyDigit = false;
    int c;
    while (isDigit(c = in.getChar())) {
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
        anyDigit = true;
    }
    in.skip(-1);
    if (!anyDigit) return NO_NUMBER;
    return toInt32(negative ? 0u - value : value);
}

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
    return anyDigit ? toInt32(value) : NO_NUMBER;
}

int hexDigitValue(int c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void skipBlanks(PagedStream& in) {
    while (isBlank(in.getChar())) {
    }
    in.skip(-1);
}

int nextNonBlank(PagedStream& in) {
    int c;
    while (isBlank(c = in.getChar())) {
    }
    return c;
}

int skipTo(PagedStream& in, int ch) {
    int c;
    do {
        c = in.getChar();
    } while (c != ch && !in.atEnd);
    return c;
}

bool expectChar(PagedStream& in, int ch) {
    if (in.getChar() == ch) return true;
    in.skip(-1);
    return false;
}

bool isWordChar(int c) {
    return isAlpha(c) || isDigit(c) || (c != 0 && std::strchr("!#$%&-./_", c) != nullptr);
}

// word ::= blanks wordChar {wordChar}
void readWord(PagedStream& in, char* buffer, int size) {
    int kept = 0;
    bool tooLong = size < 1;  // no room even for the terminator
    int c = nextNonBlank(in);
    while (isWordChar(c)) {
        if (kept == size - 1) tooLong = true;
        if (!tooLong) buffer[kept++] = static_cast<char>(c);
        c = in.getChar();
    }
    in.skip(-1);
    if (size >= 1) buffer[tooLong ? 0 : kept] = '\0';
}

bool isStatementEnd(int byte) {
    switch (byte) {
        case SEMICOLON: return quoteState == SEMICOLON;
        case DOUBLE_QUOTE: quoteState = quoteState == SEMICOLON ? DOUBLE_QUOTE : SEMICOLON; return false;
        case END_OF_TEXT_BYTE: return true;
        default: return false;
    }
}

}  // namespace tarvo
