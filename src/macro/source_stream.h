// The stream pass 1 reads the song from. While a macro plays, getChar
// delivers the macro's stored text with the call's arguments substituted
// for \n and \(n); then reading goes on in the file. It counts lines and
// columns of the main file while the markers are on, and can switch to a
// nested MML file and back.
//
// Pass 1 reads the file a byte at a time, so the class is final and that
// case is inline; macro text and a new page take the out-of-line way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/bytes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"
#include "streams/paged_stream.h"

namespace tarvo {

class MacroTable;
struct Settings;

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

class SourceStream final : public PagedStream {
  public:
    // settings say where includes are looked for.
    SourceStream(Diagnostics& diagnostics, const Settings& settings);
    ~SourceStream() override;

    int readAt(int offset) override;
    int getChar() override {
        // No macro to play: a byte of the file.
        if (macroDepth >= 0) return getCharSlow();
        const int c = nextFileChar();
        leadByteFlag = isLeadByte(c);
        return c;
    }
    int skip(int delta) override {
        if (macroDepth >= 0) return skipInMacro(delta);
        // In the file the stream only ever steps back over the byte just
        // read; the column takes back only what it counted.
        position += delta;
        if (!markersOn) return delta;
        // A line feed put back is read again, so its line must not count
        // twice: a macro call or a number at the end of a line looks one
        // byte past it.
        if (delta == -1 && lastReadLineFeed) {
            takeBackLineFeed();
        } else {
            --column;
        }
        return delta;
    }

    // The next bytes of the main file while `plain` marks them, at most max
    // of them and within one page, without reading them: their address, and
    // their number in count. None while a macro plays or a nested file is
    // read. A plain byte must not be a line feed, whose line would have to
    // be counted. The bytes stay valid until the stream reads on.
    const std::uint8_t* peekPlainBytes(int max, const bool* plain, int& count) {
        count = 0;
        if (macroDepth >= 0 || nestedFiles > 0 || length <= position) return nullptr;
        int run = 0;
        const std::uint8_t* bytes = cachedRun(*this, position, run);
        if (bytes == nullptr) {
            // The page the next getChar would bring in.
            readPageAndSpend(position);
            bytes = cachedRun(*this, position, run);
            if (bytes == nullptr) return nullptr;
        }
        run = std::min({run, length - position, max});
        int n = 0;
        while (n < run && plain[bytes[n]]) ++n;
        count = n;
        return bytes;
    }
    // getChar for the first count of the bytes peekPlainBytes gave.
    void takePlainBytes(const std::uint8_t* bytes, int count) {
        position += count;
        lastReadLineFeed = false;
        if (markersOn) column += count;
        leadByteFlag = isLeadByte(bytes[count - 1]);
    }

    void setMarkers(int on) { markersOn = on; }
    // callOffset: where the call begins in the main file, for the source
    // map's macro spans (-1: not known).
    void pushMacro(int number, std::int32_t callOffset = -1);
    void popMacro();
    // 0, or 255 after error 2 (the stream stays on the outer file).
    int openNested(const std::string& name, NestedFileSave& save);
    void closeNested(NestedFileSave& save);

    // Where macro calls find their text and the column markers go: pass 1
    // sets both while it runs (neither is owned here).
    MacroTable* macros = nullptr;
    ExpansionStream* expansion = nullptr;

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
    static constexpr int LINE_FEED_BYTE = 10;

    const Settings& settings_;
    // Set while getChar reads the number of an argument reference.
    bool readingArgumentNumber_ = false;
    std::int64_t bytesRead_ = 0;
    std::int64_t readLimit_ = 0;  // recomputed when passed
    std::int64_t pagesSpent_ = 0;  // of pagesLoaded, those counted in bytesRead_
    int getCharSlow();
    // False once no macro is left to play; otherwise c is what it delivered.
    bool nextMacroChar(int& c);
    // Pass 1's work is what it reads: every page loaded from the main file
    // or a nested file, every byte of macro text played and every file
    // opened. Macro text and included files are what a few bytes of a song
    // can make pass 1 read over and over, and a file can hold megabytes
    // that write nothing: error 14 once more has been read than the
    // expansion written so far accounts for (base/limits.h).
    void spendReading(std::int64_t bytes);
    // The page loads not counted yet, whoever made them (the excerpt of a
    // message reads the file too).
    void spendPagesLoaded();
    // readAt of the base, outside the current page, where a page is
    // loaded: counted here, once a page, and not for every byte.
    int readPageAndSpend(int offset);
    // The next byte of the file, counted in its lines and columns. Only
    // with no macro playing, where readAt is the base's.
    int nextFileChar() {
        int c;
        if (length <= position) {
            atEnd = 1;
            c = 0;
        } else {
            const std::uint8_t* byte = currentPageAt(position);
            c = byte != nullptr ? *byte : readPageAndSpend(position);
            ++position;
        }
        lastReadLineFeed = false;
        if (markersOn) {
            ++column;
            if (c == LINE_FEED_BYTE && !atEnd) countLineFeed();
        }
        return c;
    }
    void countLineFeed();
    void takeBackLineFeed();
    int skipInMacro(int delta);
    // After the backslash: the value to deliver, or nothing when the
    // reference was replaced by its argument's text.
    std::optional<int> readArgumentReference(MacroFrame& frame);
    void moveInText(MacroFrame& frame, int delta);
    void writeColumnMarker();
};

// The lexer's scanning inline on the source stream, which is final.
inline std::int32_t readNumber(SourceStream& in) { return lexing::readNumber(in); }
inline void skipBlanks(SourceStream& in) { lexing::skipBlanks(in); }
inline int nextNonBlank(SourceStream& in) { return lexing::nextNonBlank(in); }
inline bool expectChar(SourceStream& in, int ch) { return lexing::expectChar(in, ch); }

}  // namespace tarvo
