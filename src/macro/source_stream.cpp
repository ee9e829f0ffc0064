/*
 * Delivers song bytes from two sources behind one interface: the file, or, while macroDepth is 0
 * or more, the top frame of a stack of playing macros. getCharSlow asks nextMacroChar first, which
 * pops finished frames and follows argument references, and falls back to the file once the stack
 * is empty. The file's position stays put while macros play, so reading resumes right after the
 * call. Page loads, macro bytes and file opens are all charged to spendReading, which stops the
 * run when they outgrow the expansion.
 */
#include "macro/source_stream.h"

#include "base/diagnostics.h"
#include "base/file_search.h"
#include "base/limits.h"
#include "base/messages.h"
#include "macro/macro_table.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

constexpr int OPEN_PAREN = '(';
constexpr int CLOSE_PAREN = ')';

// The stored text of a macro ends with the byte that ended its definition.
// Playback stops at either kind, so it never reads behind the last byte.
bool endsMacro(const MacroFrame& frame, int c) {
    // A semicolon ends the macro even inside an argument; the end-of-text byte does so only in the
    // macro's own text.
    return c == SEMICOLON || (!frame.inArgument && c == END_OF_TEXT_BYTE);
}

const char* macroText(MacroTable* table, int number, int offset) {
    if (table == nullptr || offset < 0) return nullptr;
    return table->textAt(number, offset);
}

}  // namespace

SourceStream::SourceStream(Diagnostics& diagnostics, const Settings& settings)
    : PagedStream(&diagnostics), settings_(settings) {}

SourceStream::~SourceStream() = default;

int SourceStream::readAt(int offset) {
    // While a macro plays, offset is ignored and the frame's own cursor picks the byte.
    if (macroDepth < 0) return PagedStream::readAt(offset);
    const MacroFrame& frame = frames[macroDepth];
    if (frame.inArgument) {
        // Outside the buffer counts as the argument's end.
        if (frame.argPos < 0 || frame.argPos >= MACRO_ARG_TEXT_SIZE) return 0;
        return static_cast<unsigned char>(frame.argText[frame.argPos]);
    }
    // No block holds this offset: the text is over.
    if (frame.textPtr == nullptr) return END_OF_TEXT_BYTE;
    return static_cast<unsigned char>(*frame.textPtr);
}

int SourceStream::getCharSlow() {
    int c = 0;
    const bool fromMacro = nextMacroChar(c);
    if (fromMacro) {
        spendReading(1);
    } else {
        // The last frame may have ended in this very call without delivering a byte, so the caller
        // still gets one, from the file.
        c = nextFileChar();
    }
    leadByteFlag = isLeadByte(c);
    return c;
}

void SourceStream::spendReading(std::int64_t bytes) {
    bytesRead_ += bytes;
    // readLimit_ starts at 0 and is recomputed only when passed, since the allowance grows with
    // the expansion; without an expansion it is FREE_WORK alone.
    if (bytesRead_ <= readLimit_) return;
    const ExpansionStream* out = expansion;
    readLimit_ = FREE_WORK + READ_WORK_PER_BYTE * (out != nullptr ? out->position : 0);
    if (bytesRead_ > readLimit_) diagnostics_->stopTooMuchData();
}

void SourceStream::spendPagesLoaded() {
    const std::int64_t pages = pagesLoaded - pagesSpent_;
    pagesSpent_ = pagesLoaded;
    spendReading(pages * STREAM_PAGE_SIZE);
}

int SourceStream::readPageAndSpend(int offset) {
    const int c = readAtSlow(offset);
    spendPagesLoaded();
    return c;
}

bool SourceStream::nextMacroChar(int& c) {
    while (macroDepth >= 0) {
        MacroFrame& frame = frames[macroDepth];
        int b = readAt(position);
        if (frame.inArgument && b == 0) {
            frame.inArgument = 0;  // back to the text after the reference
            continue;
        }
        // While a reference's number is read, an end byte is delivered like any other: popping
        // here would drop the frame that readArgumentReference still has to switch to its
        // argument.
        if (!readingArgumentNumber_ && endsMacro(frame, b)) {
            popMacro();
            continue;
        }
        skip(1);
        if (b == BACKSLASH && !readingArgumentNumber_) {
            std::optional<int> value = readArgumentReference(frame);
            // The frame now stands in its argument, so the loop reads on there; an empty argument
            // ends at once and the text continues.
            if (!value) continue;
            c = *value;
            return true;
        }
        c = b;
        return true;
    }
    return false;
}

// reference ::= '\' digit {digit} | '\' '(' digit {digit} [')']
std::optional<int> SourceStream::readArgumentReference(MacroFrame& frame) {
    if (frame.inArgument) return BACKSLASH;  // arguments hold no references
    int next = readAt(position);
    const bool bracketed = next == OPEN_PAREN;
    if (!bracketed && !isDigit(next)) return BACKSLASH;
    if (bracketed) {
        skip(1);
        if (!isDigit(readAt(position))) {
            // In "\(x" the bracket is given back, so the backslash and then the bracket are
            // delivered as plain text.
            skip(-1);
            return BACKSLASH;
        }
    }
    // readNumber comes back through nextMacroChar; the flag makes a second backslash, as in
    // "\1\2", end the number instead of starting a reference within it.
    readingArgumentNumber_ = true;
    std::int32_t n = readNumber(*this);
    if (bracketed) expectChar(*this, CLOSE_PAREN);
    readingArgumentNumber_ = false;
    if (n < 1 || n > MACRO_ARG_COUNT) {
        diagnostics_->error(ERR_MACRO_ARG_RANGE);
        return n;
    }
    frame.inArgument = 1;
    // With argText "c4", NUL, "e", NUL and starts 0 and 3, \2 sets argPos to 3 and the next byte
    // is 'e'.
    frame.argPos = frame.argStart[n - 1];
    return std::nullopt;
}

void SourceStream::countLineFeed() {
    // The line feed is already in column: after five bytes column is 6, so 5 is saved. Putting the
    // line feed back restores 5, and reading it again gives the same counts.
    columnBeforeLineFeed = column - 1;
    lastReadLineFeed = true;
    ++line;
    diagnostics_->lineNumber = line;
    column = 0;
}

void SourceStream::takeBackLineFeed() {
    lastReadLineFeed = false;
    --line;
    diagnostics_->lineNumber = line;
    column = columnBeforeLineFeed;
}

// Moves only the frame's cursor; position, line and column belong to the file and must be
// unchanged when the macro ends.
int SourceStream::skipInMacro(int delta) {
    MacroFrame& frame = frames[macroDepth];
    if (frame.inArgument) {
        int pos = frame.argPos + delta;
        // readAt treats anything outside the buffer as the argument's end.
        if (pos < 0) pos = 0;
        if (pos > MACRO_ARG_TEXT_SIZE) pos = MACRO_ARG_TEXT_SIZE;
        frame.argPos = static_cast<std::int16_t>(pos);
    } else {
        moveInText(frame, delta);
    }
    return delta;
}

void SourceStream::moveInText(MacroFrame& frame, int delta) {
    const int oldOffset = frame.textOffset;
    const int newOffset = oldOffset + delta;
    // The offset moves even where no block holds it, so a step back from beyond the text can find
    // its block again.
    frame.textOffset = newOffset;
    const MacroTable* table = macros;
    const int blockSize = table != nullptr ? table->blockSize : 0;
    // A pointer is only ever moved within its block; the next block of the
    // text lies anywhere in the pool.
    const bool sameBlock = frame.textPtr != nullptr && blockSize > 0 && oldOffset >= 0 && newOffset >= 0 &&
                           oldOffset / blockSize == newOffset / blockSize;
    // With blocks of 100 bytes, 98 to 99 moves the pointer, while 99 to 100 asks the table. The
    // sign tests are needed because -1 / 100 is 0 and would pass for the first block.
    if (sameBlock) {
        frame.textPtr += delta;
    } else {
        frame.textPtr = macroText(macros, frame.macroNumber, newOffset);
    }
}

void SourceStream::pushMacro(int number) {
    if (macros == nullptr) {
        diagnostics_->error(ERR_MACRO_UNDEFINED);
        return;
    }
    const char* text = macroText(macros, number, 0);
    if (text == nullptr) return;
    if (refusingCalls || macroDepth + 1 >= MACRO_FRAME_COUNT) {
        if (!refusingCalls) diagnostics_->error(ERR_TOO_MANY);
        // Set at the first refusal, so that one overflow is reported once and not for every call
        // dropped after it.
        refusingCalls = 1;
        return;
    }
    ++macroDepth;
    markersOn = 0;
    MacroFrame& frame = frames[macroDepth];
    frame.macroNumber = number;
    frame.textOffset = 0;
    frame.textPtr = text;
    // With all starts at 0, a reference to an argument that was never stored finds this NUL and
    // plays as nothing.
    frame.argText[0] = '\0';
    for (auto& start : frame.argStart) start = 0;
    frame.inArgument = 0;
    frame.argPos = 0;
}

void SourceStream::popMacro() {
    if (macroDepth < 0) return;
    --macroDepth;
    // Only the end of the outermost macro returns to the file; an inner one just resumes its
    // caller's frame.
    if (macroDepth != FILE_MODE) return;
    refusingCalls = 0;
    // Inside a nested file the markers stay off: its positions mean
    // nothing in the main file.
    if (nestedFiles > 0) return;
    markersOn = 1;
    writeColumnMarker();
}

void SourceStream::writeColumnMarker() {
    ExpansionStream* out = expansion;
    if (out == nullptr) return;
    // The column follows as two bytes, low byte first: column 300 is written as 44, 1.
    out->putChar(COLUMN_MARKER);
    out->putChar(column & 0xFF);
    out->putChar((column >> 8) & 0xFF);
}

int SourceStream::openNested(const std::string& name, NestedFileSave& save) {
    // Charged before the search, so failed opens count as well.
    spendReading(FILE_OPEN_WORK);
    save.fd = fd;
    std::string tried;
    const int handle = findAndOpen(settings_, name, tried, /*fromSong=*/true);
    if (handle < 0) {
        diagnostics_->error(ERR_CANNOT_OPEN_FILE, handle == FIND_NOT_OPENABLE ? tried.c_str() : name.c_str());
        return EXIT_FATAL;
    }
    // As for the main file, told by its size before a byte is read.
    const long size = fileLength(handle);
    if (size > MAX_SOURCE_BYTES) {
        // The handle is not in fd yet, so closeNested would not close it.
        closeFile(handle);
        diagnostics_->stopTooMuchData();
    }
    save.position = position;
    save.fileName = fileName;
    save.length = length;
    save.column = column;
    save.line = line;
    position = 0;
    column = 0;
    line = 1;
    fd = handle;
    // Both cached pages still hold the outer file's bytes and are replaced now that fd names the
    // nested file.
    loadPage(0, 0);
    loadPage(1, 1);
    // A file of unknown size gets length 0 and so reads as empty.
    length = size < 0 ? 0 : static_cast<int>(size);
    fileName = name;
    ++nestedFiles;
    return 0;
}

// Needs the save filled by the matching openNested, so nested files must be closed in reverse
// order of opening.
void SourceStream::closeNested(NestedFileSave& save) {
    if (fd >= 0) closeFile(fd);
    // Reading to the nested file's end set this; left set, it would make the outer file look
    // finished and stop its line feeds from being counted.
    atEnd = 0;
    position = save.position;
    fd = save.fd;
    fileName = save.fileName;
    length = save.length;
    column = save.column;
    line = save.line;
    // The cached pages belong to the nested file.
    pageNumbers[0] = NO_PAGE;
    pageNumbers[1] = NO_PAGE;
    if (nestedFiles > 0) --nestedFiles;
}

}  // namespace tarvo
