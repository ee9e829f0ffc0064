#include "streams/expansion_stream.h"

#include "base/diagnostics.h"
#include "streams/song_characters.h"

#include "base/global_state.h"

namespace tarvo {

ExpansionStream::ExpansionStream(const std::string& dir) : PagedStream(EXPANSION_FILE_PREFIX, dir) {
    setCharacterReader(&songCharacterAt);
}

// Markers may follow one another; a loop takes them all in, where calling
// getChar again would nest once per marker.
int ExpansionStream::afterMarkerByte(int b) {
    bool readLineMarker = false;
    for (;;) {
        if (atEnd) return 0;
        if (b == LINE_MARKER) {
            readLineMarker = true;
            lineMarkerStart_ = position - 1;
            columnBeforeMarker_ = column;
            lineBeforeMarker_ = line;
            lineOffsetBeforeMarker_ = lineOffset;
            lineNumberBeforeMarker_ = globalState.lineNumber;
        }
        // Marker bytes read past the end of the data count as 0.
        int lo = PagedStream::getChar();
        int hi = PagedStream::getChar();
        if (b == COLUMN_MARKER) {
            column = lo + 256 * hi;
        } else {
            line = lo + 256 * hi;
            globalState.lineNumber = line;
            int b0 = PagedStream::getChar();
            int b1 = PagedStream::getChar();
            int b2 = PagedStream::getChar();
            lineOffset = b0 + 256 * b1 + 65536 * b2;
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
    const int delta = lineMarkerStart_ - position;
    position = lineMarkerStart_;
    afterLineMarker_ = -1;
    column = columnBeforeMarker_;
    line = lineBeforeMarker_;
    lineOffset = lineOffsetBeforeMarker_;
    globalState.lineNumber = lineNumberBeforeMarker_;
    return delta;
}

}  // namespace tarvo
