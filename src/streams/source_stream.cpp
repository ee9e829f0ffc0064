#include "streams/source_stream.h"

#include "driver/global_state.h"
#include "platform/bytes.h"

namespace tarvo {

constexpr int LINE_FEED_BYTE = 10;

int SourceStream::readAt(int offset) { return PagedStream::readAt(offset); }

int SourceStream::getChar() {
    int c = PagedStream::getChar();
    if (markersOn) {
        ++column;
        if (c == LINE_FEED_BYTE) {
            ++line;
            globalState.lineNumber = line;
            column = 0;
        }
    }
    leadByteFlag = isLeadByte(c);
    return c;
}

int SourceStream::skip(int delta) {
    // In the file the stream only ever steps back over the byte just read.
    position += delta;
    --column;
    return delta;
}

}  // namespace tarvo

// Macro playback and nested files are built next; until then the stream
// only reads its file.
namespace tarvo {
int readingArgumentNumber = 0;
SourceStream::~SourceStream() = default;
void SourceStream::pushMacro(int) {}
void SourceStream::popMacro() {}
int SourceStream::openNested(const std::string&, NestedFileSave&) { return 255; }
void SourceStream::closeNested(NestedFileSave&) {}
}  // namespace tarvo
