// The stream pass 1 reads the song from. While a macro plays, getChar
// delivers the macro's stored text with the call's arguments substituted
// for \n and \(n); then reading goes on in the file. It counts lines and
// columns of the main file while the markers are on, and can switch to a
// nested MML file and back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "streams/paged_stream.h"

namespace tarvo {

constexpr int FILE_MODE = -1;  // macroDepth when bytes come from the file
constexpr int MACRO_FRAME_COUNT = 16;
constexpr int MACRO_ARG_COUNT = 32;
constexpr int MACRO_ARG_TEXT_SIZE = 2024;

struct MacroFrame {
    int macroNumber = 0;
    int textOffset = 0;
    const char* textPtr = nullptr;
    char argText[MACRO_ARG_TEXT_SIZE] = {};  // the arguments, each ended by a NUL
    std::int16_t argStart[MACRO_ARG_COUNT] = {};  // argument n+1 starts at argStart[n]
    int inArgument = 0;
    std::int16_t argPos = 0;
};

// The outer file's state while a nested file is read.
struct NestedFileSave {
    int position = 0;
    int fd = -1;
    std::string fileName;
    int length = 0;
    int column = 0;
    int line = 1;
};

// Set while getChar reads the number of an argument reference.
extern int readingArgumentNumber;

class SourceStream : public PagedStream {
  public:
    SourceStream() = default;
    ~SourceStream() override;

    int readAt(int offset) override;
    int getChar() override;
    int skip(int delta) override;

    void setMarkers(int on) { markersOn = on; }
    void pushMacro(int number);
    void popMacro();
    // 0, or 255 after error 2 (the stream stays on the outer file).
    int openNested(const std::string& name, NestedFileSave& save);
    void closeNested(NestedFileSave& save);

    int macroDepth = FILE_MODE;
    MacroFrame frames[MACRO_FRAME_COUNT];
    int markersOn = 1;
    int leadByteFlag = 0;
    int column = 0;  // bytes read from the current line of the file
    int line = 1;    // number of the current line of the file
    int columnBeforeLineFeed = 0;  // to take back a line feed put back
    bool lastReadLineFeed = false;
    int nestedFiles = 0;  // openNested calls not yet matched by closeNested
    // Set when a call found all frames in use. Until the outermost macro
    // ends every further call is dropped, so that a macro calling itself
    // (even several times over) unwinds in time linear in its text instead
    // of branching at every level.
    int refusingCalls = 0;

  private:
    std::int64_t rereadableBytes_ = 0;
    std::int64_t rereadableLimit_ = 0;  // recomputed when passed
    // False once no macro is left to play; otherwise c is what it delivered.
    bool nextMacroChar(int& c);
    // Macro text and included files are what a few bytes of a song can make
    // pass 1 read over and over: error 14 once more of them has been read
    // (opening a file counts too) than the expansion written so far
    // accounts for (driver/limits.h).
    void spendRereading(std::int64_t bytes);
    int nextFileChar();
    // After the backslash: the value to deliver, or nothing when the
    // reference was replaced by its argument's text.
    std::optional<int> readArgumentReference(MacroFrame& frame);
    void moveInText(MacroFrame& frame, int delta);
    void writeColumnMarker();
};

}  // namespace tarvo
