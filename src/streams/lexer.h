// The scanning functions every parser uses. They read only through a
// stream's getChar/peekChar/skip, so they work the same on the source
// stream (which plays macro text back) and on the expansion stream.
// Putting a character back is skip(-1).
//
// Each comes for any stream, through its virtual operations, and inline
// for the two streams of the passes: those classes are final, so there a
// byte costs no call at all (the source stream's forms are with it, in
// macro/source_stream.h). All forms behave alike; on the expansion
// stream, which pass 2 reads command by command, a byte that the full way
// would read and put back again is only counted.
#pragma once

#include <cstdint>

#include "platform/bytes.h"
#include "streams/expansion_stream.h"

namespace tarvo {

class PagedStream;

// What the number readers return when no digit was present.
constexpr std::int32_t NO_NUMBER = INT32_MIN;

constexpr int SEMICOLON = ';';
constexpr int BACKSLASH = '\\';
constexpr int LINE_FEED = 10;
constexpr int CARRIAGE_RETURN = 13;
constexpr int DOUBLE_QUOTE = '"';
constexpr int END_OF_TEXT_BYTE = 0x1A;  // ends a statement like ';'

// Optional '-' then decimal digits, wrapping in 32 bits; NO_NUMBER when no
// digit follows (a '-' stays consumed).
std::int32_t readNumber(PagedStream& in);
inline std::int32_t readNumber(ExpansionStream& in);
// X or x then hex digits, else readNumber.
std::int32_t readHexNumber(PagedStream& in);
int hexDigitValue(int c);
void skipBlanks(PagedStream& in);
inline void skipBlanks(ExpansionStream& in);
int nextNonBlank(PagedStream& in);
inline int nextNonBlank(ExpansionStream& in);
// Reads up to and including ch, or to the end of the data; the last value read.
int skipTo(PagedStream& in, int ch);
inline int skipTo(ExpansionStream& in, int ch);
// Reads up to and including the next ')', but never past the statement's
// ';', which stays for the dispatcher: how a malformed "(...)" form ends.
void skipToClose(ExpansionStream& in);
bool expectChar(PagedStream& in, int ch);
inline bool expectChar(ExpansionStream& in, int ch);
// A word of letters, digits and !#$%&-./_ after blanks. At most size-1
// characters are kept; a longer word is consumed whole and gives "".
void readWord(PagedStream& in, char* buffer, int size);
bool isWordChar(int c);
// The statement end test for a byte read from in; a double quote toggles
// in's quoteState.
bool isStatementEnd(PagedStream& in, int byte);

namespace lexing {

// Unsigned arithmetic gives the 32-bit wrap that old songs rely on without
// signed overflow.
inline std::int32_t toInt32(std::uint32_t value) { return static_cast<std::int32_t>(value); }

template <class Stream>
void skipBlanks(Stream& in) {
    while (isBlank(in.getChar())) {
    }
    in.skip(-1);
}

template <class Stream>
int nextNonBlank(Stream& in) {
    int c;
    while (isBlank(c = in.getChar())) {
    }
    return c;
}

template <class Stream>
bool expectChar(Stream& in, int ch) {
    if (in.getChar() == ch) return true;
    in.skip(-1);
    return false;
}

// number ::= blanks ['-'] digit {digit}
template <class Stream>
std::int32_t readNumber(Stream& in) {
    lexing::skipBlanks(in);
    bool negative = lexing::expectChar(in, '-');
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

template <class Stream>
int skipTo(Stream& in, int ch) {
    int c;
    do {
        c = in.getChar();
    } while (c != ch && !in.atEnd);
    return c;
}

}  // namespace lexing


// peekText tells when a read and its putting back are all that the full
// way would do with a byte. Each form below stands in for the template of
// its name above, and the two must leave the stream and charsRead alike;
// the fast readers test reads songs with and without them and compares.

inline bool expectChar(ExpansionStream& in, int ch) {
    const int b = in.peekText();
    if (b < 0) return lexing::expectChar(in, ch);
    in.countRead();
    if (b != ch) return false;
    in.keepPeeked();
    return true;
}

inline void skipBlanks(ExpansionStream& in) {
    const int b = in.peekText();
    if (b < 0 || isBlank(b)) {
        lexing::skipBlanks(in);
        return;
    }
    in.countRead();
}

inline int nextNonBlank(ExpansionStream& in) { return lexing::nextNonBlank(in); }

inline std::int32_t readNumber(ExpansionStream& in) {
    const int first = in.peekText();
    if (first < 0 || isBlank(first) || first == '-') return lexing::readNumber(in);
    // No blank and no sign: skipBlanks and expectChar each read the first
    // byte and put it back.
    in.charsRead += 2;
    std::uint32_t value = 0;
    bool anyDigit = false;
    for (;;) {
        // What peekText gives: the loop below only counts and keeps bytes,
        // which leaves atEnd and readsInPlace as the first peekText saw them.
        const int c = in.textAt(in.position);
        if (c < 0) {
            // The rest the full way; the digits so far are in value.
            int d;
            while (isDigit(d = in.getChar())) {
                value = value * 10u + static_cast<std::uint32_t>(d - '0');
                anyDigit = true;
            }
            in.skip(-1);
            break;
        }
        in.countRead();
        if (!isDigit(c)) break;  // read and put back
        in.keepPeeked();
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
        anyDigit = true;
    }
    if (!anyDigit) return NO_NUMBER;
    return lexing::toInt32(value);
}

inline int skipTo(ExpansionStream& in, int ch) { return lexing::skipTo(in, ch); }

}  // namespace tarvo
