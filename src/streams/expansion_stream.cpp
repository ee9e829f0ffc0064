#include "streams/expansion_stream.h"

#include "driver/global_state.h"
#include "driver/limits.h"

namespace tarvo {

ExpansionStream::ExpansionStream(const std::string& dir) : PagedStream(EXPANSION_FILE_PREFIX, dir) {}

int ExpansionStream::getChar() {
    for (;;) {
        ++charsRead;
        int b = PagedStream::getChar();
        if (b >= FIRST_TEXT_BYTE) {
            ++column;
            return b;
        }
        if (atEnd) return 0;
        // Marker bytes read past the end of the data count as 0.
        int lo = PagedStream::getChar();
        int hi = PagedStream::getChar();
        if (b == COLUMN_MARKER) {
            column = lo + 256 * hi;
            continue;
        }
        line = lo + 256 * hi;
        globalState.lineNumber = line;
        int b0 = PagedStream::getChar();
        int b1 = PagedStream::getChar();
        int b2 = PagedStream::getChar();
        lineOffset = b0 + 256 * b1 + 65536 * b2;
        column = -1;
    }
}

void ExpansionStream::putChar(int byte) {
    if (position >= MAX_EXPANSION_BYTES) stopTooMuchData();
    PagedStream::putChar(byte);
}

int ExpansionStream::skip(int delta) {
    position += delta;
    column += delta;
    return delta;
}

}  // namespace tarvo
