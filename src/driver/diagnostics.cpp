#include "driver/diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/global_state.h"
#include "driver/limits.h"
#include "driver/messages.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"
#include "streams/source_stream.h"

namespace tarvo {

int errorNumber = 0;

namespace {

constexpr int MESSAGE_BUFFER_SIZE = 512;
constexpr int EXCERPT_WIDTH = 79;
constexpr int ESCAPE = 27;
constexpr const char* HIGHLIGHT_ON = "\033[45m";
constexpr const char* COLOUR_RESET = "\033[0m";

long diagnosticCount = 0;

// Error 14 takes the place of the diagnostic past the limit.
void countDiagnostic() {
    if (++diagnosticCount == DIAGNOSTIC_LIMIT + 1) stopTooMuchData();
}

std::string formatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0) return {};
    std::vector<char> text(static_cast<size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data(), static_cast<size_t>(size));
}

// The line the position names: where it starts, and whether the spot P
// lies in it. Text that comes from a macro or an included file counts its
// columns on from the line that brought it in, and may so run past that
// line's end; a reader that has just stepped over a line end names the new
// line while P is still on the old one.
struct NamedLine {
    int start = 0;
    bool holdsSpot = true;
};

// Past this many bytes into a line the spot is taken to lie in it: the
// search for its end must stay cheap for every one of a flood of messages.
constexpr int LINE_END_SEARCH = 4096;

bool lineFeedIn(PagedStream& source, int from, int to) {
    to = std::min({to, source.length, from + LINE_END_SEARCH});
    for (int offset = std::max(from, 0); offset < to; ++offset)
        if (source.readAt(offset) == LINE_FEED) return true;
    return false;
}

NamedLine namedLine(const GlobalState& g, PagedStream& source, int p) {
    NamedLine line;
    if (p < 0) return line;  // nothing read yet: the first line, unmarked
    if (g.passNumber == 1) {
        // Pass 1 counts a line feed as soon as it has read it.
        if (p < source.length && source.readAt(p) == LINE_FEED) line = {p + 1, false};
    } else {
        line.start = g.expansionStream->lineOffset;
        line.holdsSpot = line.start <= p && p < source.length && !lineFeedIn(source, line.start, p);
    }
    // The line after the last line feed holds no byte to show: the line
    // before it, where the data ended, says more.
    if (line.start >= source.length) line.holdsSpot = true;
    return line;
}

// The named line, split into the bytes before the highlight, the
// highlighted span and the rest. The span runs from the nearest non-blank
// byte at or before p, within the line, up to p; without the spot in the
// line there is no span.
struct Excerpt {
    std::string parts[3];
    bool highlightOpen = false;      // the line ended inside the span
    bool startsInCharacter = false;  // cut at the start inside a double-byte character
};

constexpr int NO_OFFSET = -2;  // below every offset the excerpt prints

// True when offset holds the second byte of a CP932 character: the lead
// bytes in a row before it, back to a byte that ends a character, pair up
// leaving one over.
bool isSecondByte(PagedStream& source, int offset) {
    int leads = 0;
    for (int at = offset - 1; at >= 0 && leads < EXCERPT_WIDTH && isLeadByte(source.readAt(at)); --at) ++leads;
    return leads % 2 == 1;
}

Excerpt readExcerpt(PagedStream& source, int p, const NamedLine& line) {
    int highlightStart = p;
    int scan = p;
    if (!line.holdsSpot) {
        scan = line.start - 1;
        highlightStart = p = NO_OFFSET;
    }
    bool metNonBlank = false;
    for (int examined = 0; line.holdsSpot && scan >= 0 && examined < EXCERPT_WIDTH; --scan, ++examined) {
        int b = source.readAt(scan);
        // A line feed before the spot ends the line the spot is in.
        if (b == LINE_FEED && scan < p) break;
        if (!metNonBlank) {
            highlightStart = scan;
            metNonBlank = !isBlank(b);
        }
    }
    Excerpt excerpt;
    excerpt.startsInCharacter = scan >= 0 && source.readAt(scan) != LINE_FEED && isSecondByte(source, scan + 1);
    int part = 0;
    bool ended = false;
    for (int offset = scan + 1; offset <= scan + EXCERPT_WIDTH; ++offset) {
        if (offset >= source.length) break;
        int b = source.readAt(offset);
        if (offset == highlightStart) part = 1;
        if (offset == p + 1 && part == 1) part = 2;
        if (b != CARRIAGE_RETURN && b != ESCAPE) excerpt.parts[part] += static_cast<char>(b);
        if (b == LINE_FEED) {
            ended = true;
            break;
        }
    }
    if (!ended) excerpt.parts[part] += '\n';
    excerpt.highlightOpen = part == 1;
    return excerpt;
}

// Moves the ends of the span out to whole characters, so that the colour
// sequences never stand between the two bytes of one.
void widenToCharacters(Excerpt& excerpt, SongText kind) {
    std::string line = excerpt.parts[0] + excerpt.parts[1] + excerpt.parts[2];
    std::size_t begin = excerpt.parts[0].size();
    std::size_t end = begin + excerpt.parts[1].size();
    if (begin == end) return;
    std::size_t at = excerpt.startsInCharacter ? 1 : 0;
    std::size_t newBegin = begin, newEnd = end;
    while (at < line.size()) {
        std::size_t n = characterLength(std::string_view(line).substr(at), kind);
        if (at < begin && begin < at + n) newBegin = at;
        if (at < end && end < at + n) newEnd = at + n;
        at += n;
    }
    excerpt.parts[0] = line.substr(0, newBegin);
    excerpt.parts[1] = line.substr(newBegin, newEnd - newBegin);
    excerpt.parts[2] = line.substr(newEnd);
}

void printExcerpt(Excerpt excerpt) {
    // Old songs are Shift-JIS; show them readably, but convert each part
    // alone so the highlight stays on the same characters.
    SongText kind = songLineKind(excerpt.parts[0] + excerpt.parts[1] + excerpt.parts[2]);
    excerpt.startsInCharacter = excerpt.startsInCharacter && kind == SongText::Cp932;
    widenToCharacters(excerpt, kind);
    std::string first = excerpt.parts[0];
    if (excerpt.startsInCharacter && !first.empty() && static_cast<unsigned char>(first[0]) >= 0x80) {
        // A lone second byte at the cut is no character of its own.
        printRaw(byteNotation(static_cast<unsigned char>(first[0])));
        first.erase(0, 1);
    }
    auto show = [&](const std::string& bytes) { printRaw(songTextForMessage(bytes, kind)); };
    show(first);
    if (!excerpt.parts[1].empty()) {
        printRaw(colour(HIGHLIGHT_ON));
        show(excerpt.parts[1]);
        if (!excerpt.highlightOpen) printRaw(colour(COLOUR_RESET));
    }
    show(excerpt.parts[2]);
    if (excerpt.highlightOpen) printRaw(colour(COLOUR_RESET));
}

// The byte a "%c" names, where pass 2 has just read it or is about to read
// it again: its offset in the expanded text, or -1.
int offsetOfByteRead(ExpansionStream& in, int byte) {
    for (int offset : {in.position - 1, in.position})
        if (in.textAt(offset) == byte) return offset;
    return -1;
}

// The character that starts at offset of the expanded text, for the
// console; nothing when the byte there is the second byte of one.
std::string characterAt(ExpansionStream& in, int offset) {
    // Bytes of 0x80 and above on each side: enough to find where the
    // characters around offset begin.
    constexpr int CONTEXT = 64;
    int runStart = offset;
    while (runStart > 0 && offset - runStart < CONTEXT && in.textAt(runStart - 1) >= 0x80) --runStart;
    std::string run;
    for (int at = runStart; at < offset + CONTEXT && in.textAt(at) >= 0x80; ++at) run += static_cast<char>(in.textAt(at));
    std::string_view rest(run);
    rest.remove_prefix(static_cast<std::size_t>(offset - runStart));
    // As the whole line decides for an excerpt, the run decides how its
    // bytes are read; a run cut by the context may begin inside a character.
    std::string_view whole(run);
    const bool cut = runStart > 0 && in.textAt(runStart - 1) >= 0x80;
    while (cut && (static_cast<unsigned char>(whole[0]) & 0xC0) == 0x80 && whole.size() > rest.size())
        whole.remove_prefix(1);
    if (isValidUtf8(whole)) {
        if ((static_cast<unsigned char>(rest[0]) & 0xC0) == 0x80) return {};
        return songTextForMessage(rest.substr(0, characterLength(rest, SongText::Utf8)), SongText::Utf8);
    }
    int leadsBefore = 0;
    for (int at = offset - 1; at >= runStart && isLeadByte(in.textAt(at)); --at) ++leadsBefore;
    if (leadsBefore % 2 == 1) return {};
    // A second byte below 0x80 lies outside the run.
    int next = in.textAt(offset + 1);
    std::string character(1, rest[0]);
    if (next >= 0) character += static_cast<char>(next);
    return songTextForMessage(std::string_view(character).substr(0, characterLength(character, SongText::Cp932)),
                              SongText::Cp932);
}

// The text of a "%c": an ASCII byte as it is, any other byte as the whole
// character it starts, converted like an excerpt, or as its notation.
std::string characterText(int value) {
    const unsigned char byte = static_cast<unsigned char>(value);
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    const GlobalState& g = globalState;
    std::string character;
    if (g.passNumber == 2 && g.expansionStream != nullptr) {
        int offset = offsetOfByteRead(*g.expansionStream, byte);
        if (offset >= 0) character = characterAt(*g.expansionStream, offset);
    }
    return character.empty() ? byteNotation(byte) : character;
}

// The message text in the console's encoding with its one conversion
// filled: "%c" as characterText gives it, "%s" (names and words from the
// song or the command line) readable like an excerpt.
std::string fillText(const char* text, va_list args) {
    std::string_view message(text);
    std::size_t at = message.find('%');
    if (at == std::string_view::npos || at + 1 >= message.size()) return toConsole(message);
    std::string filled;
    if (message[at + 1] == 'c') {
        filled = characterText(va_arg(args, int));
    } else if (message[at + 1] == 's') {
        std::string_view value(va_arg(args, const char*));
        filled = songTextForMessage(value, songTextKind(value));
    } else {
        return toConsole(message);
    }
    return toConsole(message.substr(0, at)) + filled + toConsole(message.substr(at + 2));
}

void report(const char* kind, const char* const* texts, int count, int number, va_list args) {
    printPosition();
    const char* text = number >= 0 && number < count ? texts[number] : "";
    char head[MESSAGE_BUFFER_SIZE];
    std::snprintf(head, sizeof head, "[%s %.3d] ", kind, number);
    printRaw(std::string(head) + fillText(text, args) + "\n");
}

void pauseIfAsked() {
    if (globalState.optionFlags & FLAG_PAUSE_ON_MESSAGE) {
        std::fflush(stdout);
        waitForKeyPress();
    }
}

}  // namespace

void resetDiagnostics() {
    errorNumber = 0;
    diagnosticCount = 0;
}

void printRaw(std::string_view bytes) { writeOut(bytes); }

void printMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatV(toConsole(format).c_str(), args);
    va_end(args);
    printRaw(text);
}

void reportError(int number, ...) {
    countDiagnostic();
    va_list args;
    va_start(args, number);
    report("Error", errorTexts, ERROR_COUNT, number, args);
    va_end(args);
    errorNumber = number;
    pauseIfAsked();
}

void reportWarning(int number, ...) {
    countDiagnostic();
    va_list args;
    va_start(args, number);
    report("Warning", warningTexts, WARNING_COUNT, number, args);
    va_end(args);
    pauseIfAsked();
}

void printPosition() {
    GlobalState& g = globalState;
    if (g.passNumber == 0) return;
    SourceStream* source = g.sourceStream;
    bool excerptPossible = source != nullptr;
    int p = 0;
    if (g.passNumber == 1) {
        // Inside a nested file the offsets belong to another file.
        excerptPossible = excerptPossible && equalsIgnoreCase(source->fileName.c_str(), g.sourceName.c_str());
        if (source != nullptr) p = source->position - 1;
    } else if (g.expansionStream != nullptr) {
        p = g.expansionStream->lineOffset + g.expansionStream->column - 1;
    }
    printRaw("\n");
    printRaw(g.sourceName);
    printMessage("(%ld)\n", g.lineNumber);
    if (!excerptPossible) return;
    int savedDepth = source->macroDepth;
    source->macroDepth = FILE_MODE;  // read the file, not macro text
    printExcerpt(readExcerpt(*source, p, namedLine(g, *source, p)));
    source->macroDepth = savedDepth;
}

}  // namespace tarvo
