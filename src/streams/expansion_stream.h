// The expanded text handed from pass 1 to pass 2, with small binary markers
// that tell which line and column of the main source a byte came from.
//
//   0x00 lo hi           column marker: the column continues at lo + 256*hi
//   0x01 lo hi b0 b1 b2  line marker: the next line is line lo + 256*hi and
//                        starts at source offset b0 + 256*b1 + 65536*b2;
//                        always followed by a CR, delivered as text
//
// Every other byte (2 to 255) is text. getChar consumes the markers.
//
// Both passes move through this stream a byte at a time, so the class is
// final and its byte operations are inline: called on an ExpansionStream
// they cost no virtual call, and a text byte costs a few instructions.
// Markers, the end of the data and the limit take the out-of-line way.
#pragma once

#include <cstdint>

#include "base/diagnostics.h"
#include "base/limits.h"
#include "streams/paged_stream.h"

namespace tarvo {

// The bytes of the stream's current page from offset to the page's end,
// when that page holds offset; null otherwise: a reader can go through a
// run of bytes where they lie.
inline const std::uint8_t* cachedRun(const PagedStream& stream, int offset, int& count) {
    const std::uint8_t* run = stream.currentPageAt(offset);
    if (run != nullptr) count = STREAM_PAGE_SIZE - (offset & (STREAM_PAGE_SIZE - 1));
    return run;
}

constexpr int COLUMN_MARKER = 0x00;
constexpr int LINE_MARKER = 0x01;
constexpr int FIRST_TEXT_BYTE = 0x02;

class ExpansionStream final : public PagedStream {
  public:
    ExpansionStream(Diagnostics& diagnostics, const std::string& dir);

    int getChar() override {
        ++charsRead;
        if (length <= position) {
            atEnd = 1;
            return 0;
        }
        // The stream has no readAt of its own: the base's is what a
        // virtual call would reach.
        const int b = PagedStream::readAt(position);
        ++position;
        if (b >= FIRST_TEXT_BYTE) {
            ++column;
            return b;
        }
        return afterMarkerByte(b);
    }
    int skip(int delta) override {
        // A number at the end of a line looks at the CR after the line
        // marker; put back, that CR must leave the position on the line the
        // number stands in, so the marker is read again with it.
        if (delta == -1 && position == afterLineMarker_) return stepBackOverLineMarker();
        position += delta;
        column += delta;
        return delta;
    }
    // The byte getChar would deliver next when it is plain text, with no
    // end met before: -1 for a marker, the end of the data, or a stream
    // that has seen its end. Nothing moves and nothing is counted: for a
    // plain byte, getChar and skip(-1) come to countRead, and getChar
    // alone to countRead and keepPeeked.
    int peekText() { return atEnd || !readsInPlace ? -1 : textAt(position); }
    // The byte at offset when it is plain text within the data, else -1,
    // for a reader that looks ahead before it reads. Only the cached pages
    // change: inside the data a page always delivers, so no end is met.
    int textAt(int offset) {
        if (offset < 0 || length <= offset) return -1;
        const int b = PagedStream::readAt(offset);
        return b >= FIRST_TEXT_BYTE ? b : -1;
    }
    // The read of the byte peekText gave, for a reader that puts it back.
    void countRead() { ++charsRead; }
    // After countRead: the byte is kept, as getChar would have left it.
    void keepPeeked() {
        ++position;
        ++column;
    }
    // Error 14 and the end of the run when the text would outgrow
    // MAX_EXPANSION_BYTES.
    void putChar(int byte) override {
        if (position >= MAX_EXPANSION_BYTES) diagnostics_->stopTooMuchData();
        PagedStream::putChar(byte);
    }

    // Bytes getChar has gone through, markers included: what the reader
    // of the text has done, for the work limit of pass 2.
    std::int64_t charsRead = 0;
    // Whether the readers that take plain text where it lies (peekText,
    // and the part readers that look at a page in place) may do so. Off,
    // every byte takes the full way: the tests turn it off to show that
    // both ways leave the same events, messages and charsRead.
    bool readsInPlace = true;
    int column = 0;      // column of the byte last returned
    int line = 1;        // source line from the last line marker
    int lineOffset = 0;  // offset in the main source where that line begins
    // Whether column was last set by a line marker, which counts the line
    // feed after it as column 1, rather than by a column marker.
    bool columnAfterLineFeed = false;

  private:
    // getChar once it has read a byte below FIRST_TEXT_BYTE: the end of
    // the data, or a marker, which it takes in before it reads on.
    int afterMarkerByte(int b);
    int stepBackOverLineMarker();

    // The last line marker read: where it starts, the position just after
    // the byte delivered with it (-1 for none), and the place it replaced.
    int lineMarkerStart_ = 0;
    int afterLineMarker_ = -1;
    int columnBeforeMarker_ = 0;
    bool afterLineFeedBeforeMarker_ = false;
    int lineBeforeMarker_ = 1;
    int lineOffsetBeforeMarker_ = 0;
    long lineNumberBeforeMarker_ = 0;
};

}  // namespace tarvo
