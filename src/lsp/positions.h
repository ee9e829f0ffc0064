// Positions as the protocol counts them (lines from 0, columns in UTF-16
// code units) and as the compiler and the readers of the text count them
// (byte columns of the UTF-8 text the server holds). Every conversion
// between the two goes through here.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "lsp/features.h"

namespace tarvo::lsp {

struct Utf16Position {
    int line = 0;
    int character = 0;
};

struct Utf16Range {
    Utf16Position start;
    Utf16Position end;
};

// The UTF-16 column of a byte column of a UTF-8 line. A byte that starts
// no whole character counts as one unit, as the replacement character the
// client would show for it; a column past the end is the line's length.
int utf16Column(std::string_view line, int byteColumn);
// The byte column of a UTF-16 column; one inside a surrogate pair or past
// the end of the line moves to the end of that character or of the line.
int byteColumn(std::string_view line, int utf16Column);

// Line `number` (from 0) of text without its line feed and any carriage
// return before it; empty past the last line.
std::string_view lineAt(std::string_view text, int number);
// The byte offset where line `number` starts; -1 past the last line.
long lineStart(std::string_view text, int number);
// The line and byte column of a byte offset of text.
BytePosition positionOfOffset(std::string_view text, long offset);

// Byte offsets of the text against lines and byte columns.
class TextIndex {
  public:
    explicit TextIndex(std::string_view text);
    // Clamped into the text: a column past the line's end is its end.
    size_t offsetOf(BytePosition at) const;
    BytePosition positionOf(size_t offset) const;
    ByteRange rangeOf(size_t begin, size_t end) const { return {positionOf(begin), positionOf(end)}; }

  private:
    size_t size_;
    std::vector<size_t> lineStarts_;
};

Utf16Position toUtf16(std::string_view text, BytePosition at);
BytePosition toBytes(std::string_view text, Utf16Position at);
Utf16Range toUtf16(std::string_view text, const ByteRange& range);
ByteRange toBytes(std::string_view text, const Utf16Range& range);

}  // namespace tarvo::lsp
