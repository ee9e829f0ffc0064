#include "macro/excerpt.h"

#include <cstring>
#include <string>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "macro/macro_table.h"
#include "macro/source_stream.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

constexpr int EXCERPT_WIDTH = 79;
constexpr int ESCAPE = 27;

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

NamedLine namedLine(int passNumber, const ExpansionStream& expansion, PagedStream& source, int p) {
    NamedLine line;
    if (p < 0) return line;  // nothing read yet: the first line, unmarked
    if (passNumber == 1) {
        // Pass 1 counts a line feed as soon as it has read it.
        if (p < source.length && source.readAt(p) == LINE_FEED) line = {p + 1, false};
    } else {
        line.start = expansion.lineOffset;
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
struct ExcerptParts {
    std::string parts[3];
    bool highlightOpen = false;      // the line ended inside the span
    bool startsInCharacter = false;  // cut at the start inside a double-byte character
    int firstOffset = 0;             // of the first byte of parts[0]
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

ExcerptParts readExcerpt(PagedStream& source, int p, const NamedLine& line) {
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
    ExcerptParts excerpt;
    excerpt.firstOffset = scan + 1;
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
void widenToCharacters(ExcerptParts& excerpt, SongText kind) {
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

// The number of characters that start in line before byte `end`; a lone
// second byte at the start counts as one.
int charactersBefore(std::string_view line, std::size_t end, bool startsInCharacter, SongText kind) {
    int count = 0;
    std::size_t at = 0;
    if (startsInCharacter && !line.empty()) {
        ++count;
        at = 1;
    }
    while (at < end && at < line.size()) {
        at += characterLength(line.substr(at), kind);
        ++count;
    }
    return count;
}

// The record of the excerpt: the line's bytes with the span in columns,
// and the parts as the console shows them.
Excerpt makeExcerpt(ExcerptParts excerpt) {
    // Old songs are Shift-JIS; show them readably, but convert each part
    // alone so the highlight stays on the same characters.
    SongText kind = songLineKind(excerpt.parts[0] + excerpt.parts[1] + excerpt.parts[2]);
    excerpt.startsInCharacter = excerpt.startsInCharacter && kind == SongText::Cp932;
    widenToCharacters(excerpt, kind);
    Excerpt e;
    e.present = true;
    e.lineOffset = excerpt.firstOffset;
    e.line = excerpt.parts[0] + excerpt.parts[1] + excerpt.parts[2];
    if (!e.line.empty() && e.line.back() == '\n') e.line.pop_back();
    const std::size_t begin = std::min(excerpt.parts[0].size(), e.line.size());
    const std::size_t end = std::min(begin + excerpt.parts[1].size(), e.line.size());
    e.startByte = static_cast<int>(begin) + 1;
    e.endByte = static_cast<int>(end) + 1;
    e.startCharacter = charactersBefore(e.line, begin, excerpt.startsInCharacter, kind) + 1;
    e.endCharacter = charactersBefore(e.line, end, excerpt.startsInCharacter, kind) + 1;
    auto show = [&](const std::string& bytes) { return songTextForMessage(bytes, kind); };
    std::string first = excerpt.parts[0];
    if (excerpt.startsInCharacter && !first.empty() && static_cast<unsigned char>(first[0]) >= 0x80) {
        // A lone second byte at the cut is no character of its own.
        e.shownBefore = byteNotation(static_cast<unsigned char>(first[0]));
        first.erase(0, 1);
    }
    e.shownBefore += show(first);
    e.shownSpan = show(excerpt.parts[1]);
    e.shownAfter = show(excerpt.parts[2]);
    e.open = excerpt.highlightOpen;
    return e;
}

// The macro pass 1 is playing: a numbered one by its number, a named one
// by its name, as the song calls them.
void nameMacro(Excerpt& excerpt, int number, const MacroTable* table) {
    excerpt.macro = MacroOrigin::Yes;
    if (number < FIRST_NAMED_MACRO) {
        excerpt.macroNumber = number;
        return;
    }
    const int index = number - FIRST_NAMED_MACRO;
    if (table != nullptr && index < NAMED_MACRO_COUNT) {
        const char* name = table->macroNames[index];
        excerpt.macroName.assign(name, strnlen(name, MACRO_NAME_SIZE));
    }
}

}  // namespace

Excerpt SourceExcerpts::excerpt() {
    const int pass = diagnostics_.passNumber;
    SourceStream& source = source_;
    Excerpt none;
    if (pass != 1) none.macro = MacroOrigin::Unknown;
    int p = 0;
    if (pass == 1) {
        if (source.macroDepth >= 0 && source.macroDepth < MACRO_FRAME_COUNT)
            nameMacro(none, source.frames[source.macroDepth].macroNumber, source.macros);
        // Inside a nested file the offsets belong to another file.
        if (!equalsIgnoreCase(source.fileName.c_str(), settings_.sourceName.c_str())) {
            none.includedFile = source.fileName;
            return none;
        }
        p = source.position - 1;
    } else {
        p = expansion_.lineOffset + expansion_.column - 1;
    }
    int savedDepth = source.macroDepth;
    source.macroDepth = FILE_MODE;  // read the file, not macro text
    ExcerptParts parts = readExcerpt(source, p, namedLine(pass, expansion_, source, p));
    source.macroDepth = savedDepth;
    Excerpt excerpt = makeExcerpt(std::move(parts));
    excerpt.macro = none.macro;
    excerpt.macroNumber = none.macroNumber;
    excerpt.macroName = none.macroName;
    return excerpt;
}

}  // namespace tarvo
