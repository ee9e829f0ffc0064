// The stream pass 1 reads the song from. Besides the file it will deliver
// macro text; for now it reads files and counts lines and columns.
#pragma once

#include "streams/paged_stream.h"

namespace tarvo {

constexpr int FILE_MODE = -1;  // macroDepth when bytes come from the file

class SourceStream : public PagedStream {
  public:
    SourceStream() = default;

    int readAt(int offset) override;
    int getChar() override;
    int skip(int delta) override;

    void setMarkers(int on) { markersOn = on; }

    int macroDepth = FILE_MODE;
    int markersOn = 1;
    int leadByteFlag = 0;
    int column = 0;  // bytes read from the current line of the file
    int line = 1;    // number of the current line of the file
};

}  // namespace tarvo
