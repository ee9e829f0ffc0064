// The expanded text handed from pass 1 to pass 2, with small binary markers
// that tell which line and column of the main source a byte came from.
//
//   0x00 lo hi           column marker: the column continues at lo + 256*hi
//   0x01 lo hi b0 b1 b2  line marker: the next line is line lo + 256*hi and
//                        starts at source offset b0 + 256*b1 + 65536*b2;
//                        always followed by a CR, delivered as text
//
// Every other byte (2 to 255) is text. getChar consumes the markers.
#pragma once

#include <cstdint>

#include "streams/paged_stream.h"

namespace tarvo {

constexpr int COLUMN_MARKER = 0x00;
constexpr int LINE_MARKER = 0x01;
constexpr int FIRST_TEXT_BYTE = 0x02;

class ExpansionStream : public PagedStream {
  public:
    explicit ExpansionStream(const std::string& dir);

    int getChar() override;
    int skip(int delta) override;
    // Error 14 and the end of the run when the text would outgrow
    // MAX_EXPANSION_BYTES.
    void putChar(int byte) override;

    // Bytes getChar has gone through, markers included: what the reader
    // of the text has done, for the work limit of pass 2.
    std::int64_t charsRead = 0;
    int column = 0;      // column of the byte last returned
    int line = 1;        // source line from the last line marker
    int lineOffset = 0;  // offset in the main source where that line begins
};

}  // namespace tarvo
