/*
 * Takes markers out of the expanded text while it is read, keeping line, column and lineOffset in
 * step with the main source. The inline getChar passes bytes below FIRST_TEXT_BYTE to a loop here,
 * which applies markers until text or the end of the data turns up. Before a line marker takes
 * effect the old place is saved, and skip(-1) returns to it.
 */
#include "streams/expansion_stream.h"

#include <algorithm>

#include "base/diagnostics.h"

namespace tarvo {

ExpansionStream::ExpansionStream(Diagnostics& diagnostics, const std::string& dir)
    : PagedStream(diagnostics, EXPANSION_FILE_PREFIX, dir) {}

const MacroSpan* ExpansionStream::macroSpanAt(int offset) const {
    // Relies on macroSpans_ being sorted by start: only the last span starting at or before offset
    // is tested, and its end is exclusive.
    auto after = std::upper_bound(macroSpans_.begin(), macroSpans_.end(), offset,
                                  [](int at, const MacroSpan& span) { return at < span.start; });
    if (after == macroSpans_.begin()) return nullptr;
    const MacroSpan& span = *(after - 1);
    return offset < span.end ? &span : nullptr;
}

// Markers may follow one another; a loop takes them all in, where calling
// getChar again would nest once per marker.
int ExpansionStream::afterMarkerByte(int b) {
    bool readLineMarker = false;
    for (;;) {
        // The end of the data also reads as 0, the value of COLUMN_MARKER, so without this test
        // the loop would not stop.
        if (atEnd) return 0;
        if (b == LINE_MARKER) {
            readLineMarker = true;
            lineMarkerStart_ = position - 1;
            columnBeforeMarker_ = column;
            afterLineFeedBeforeMarker_ = columnAfterLineFeed;
            lineBeforeMarker_ = line;
            lineOffsetBeforeMarker_ = lineOffset;
            lineNumberBeforeMarker_ = diagnostics_->lineNumber;
        }
        // Marker bytes read past the end of the data count as 0.
        int lo = PagedStream::getChar();
        int hi = PagedStream::getChar();
        if (b == COLUMN_MARKER) {
            column = lo + 256 * hi;
            columnAfterLineFeed = false;
        } else {
            columnAfterLineFeed = true;
            line = lo + 256 * hi;
            diagnostics_->lineNumber = line;
            int b0 = PagedStream::getChar();
            int b1 = PagedStream::getChar();
            int b2 = PagedStream::getChar();
            lineOffset = b0 + 256 * b1 + 65536 * b2;
            // The CR that follows brings this to 0.
            column = -1;
        }
        ++charsRead;
        b = PagedStream::getChar();
        if (b >= FIRST_TEXT_BYTE) {
            ++column;
            if (readLineMarker) afterLineMarker_ = position;
            return b;
        }
    }
}

int ExpansionStream::stepBackOverLineMarker() {
    // A line marker at 100 takes 6 bytes and its CR one more, so position is 107 and delta is -7.
    const int delta = lineMarkerStart_ - position;
    position = lineMarkerStart_;
    afterLineMarker_ = -1;
    column = columnBeforeMarker_;
    columnAfterLineFeed = afterLineFeedBeforeMarker_;
    line = lineBeforeMarker_;
    lineOffset = lineOffsetBeforeMarker_;
    diagnostics_->lineNumber = lineNumberBeforeMarker_;
    return delta;
}

}  // namespace tarvo
