#include "streams/expansion_stream.h"

#include "driver/global_state.h"

namespace tarvo {

ExpansionStream::ExpansionStream(const std::string& dir) : PagedStream(EXPANSION_FILE_PREFIX, dir) {}

// Markers may follow one another; a loop takes them all in, where calling
// getChar again would nest once per marker.
int ExpansionStream::afterMarkerByte(int b) {
    for (;;) {
        if (atEnd) return 0;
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
            return b;
        }
    }
}

}  // namespace tarvo
