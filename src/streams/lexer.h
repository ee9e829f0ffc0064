// The scanning functions every parser uses. They read only through a
// stream's virtual getChar/peekChar/skip, so they work the same on the
// source stream (which plays macro text back) and on the expansion stream.
// Putting a character back is skip(-1).
#pragma once

#include <cstdint>

namespace tarvo {

class PagedStream;

// What the number readers return when no digit was present.
constexpr std::int32_t NO_NUMBER = INT32_MIN;

constexpr int SEMICOLON = ';';
constexpr int DOUBLE_QUOTE = '"';
constexpr int END_OF_TEXT_BYTE = 0x1A;  // ends a statement like ';'

// SEMICOLON outside a double-quoted string, DOUBLE_QUOTE inside one. The
// passes set it to SEMICOLON at the start of every statement.
extern int quoteState;

// Optional '-' then decimal digits, wrapping in 32 bits; NO_NUMBER when no
// digit follows (a '-' stays consumed).
std::int32_t readNumber(PagedStream& in);
// X or x then hex digits, else readNumber.
std::int32_t readHexNumber(PagedStream& in);
int hexDigitValue(int c);
void skipBlanks(PagedStream& in);
int nextNonBlank(PagedStream& in);
// Reads up to and including ch, or to the end of the data; the last value read.
int skipTo(PagedStream& in, int ch);
bool expectChar(PagedStream& in, int ch);
// A word of letters, digits and !#$%&-./_ after blanks. At most size-1
// characters are kept; a longer word is consumed whole and gives "".
void readWord(PagedStream& in, char* buffer, int size);
bool isWordChar(int c);
// The statement end test; a double quote toggles quoteState.
bool isStatementEnd(int byte);

}  // namespace tarvo
