/*
 * Converts between byte offsets, line and byte-column positions, and the UTF-16 columns in which
 * an editor counts. Lines and columns start at 0, and only a line feed ends a line. The free
 * functions scan the text anew at each call, while TextIndex records the line starts once and
 * answers from them. Positions outside the text are mostly clamped to its nearest end; lineStart()
 * alone reports a missing line, with -1.
 */
#include "lsp/positions.h"

#include <algorithm>

namespace tarvo::lsp {

namespace {

constexpr char LINE_FEED = '\n';
constexpr char CARRIAGE_RETURN = '\r';
// A character beyond the Basic Multilingual Plane takes a surrogate pair.
constexpr int ASTRAL_UTF8_LENGTH = 4;
constexpr int SURROGATE_PAIR_UNITS = 2;

// UTF-8 continuation bytes have the form 10xxxxxx.
bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bytes of the UTF-8 character at the start of rest; 1 for a byte that
// starts no whole character.
int sequenceLength(std::string_view rest) {
    const auto lead = static_cast<unsigned char>(rest[0]);
    int length = 1;
    if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else if (lead >= 0xE0) length = lead <= 0xEF ? 3 : 1;
    else if (lead >= 0xC2) length = 2;
    // This check must come before the loop, which reads length bytes. A cut-off character such as
    // E2 82 gives 1, so callers step over it byte by byte and always advance.
    if (length > static_cast<int>(rest.size())) return 1;
    for (int i = 1; i < length; ++i)
        if (!isContinuation(static_cast<unsigned char>(rest[static_cast<std::size_t>(i)]))) return 1;
    return length;
}

int unitsOf(int sequence) { return sequence == ASTRAL_UTF8_LENGTH ? SURROGATE_PAIR_UNITS : 1; }

}  // namespace

// For "a", a 4-byte character and "b", byte column 3 lies inside the second character: the loop
// adds 1 and then 2 units and returns 3. A negative column gives 0, one past the end the full
// width.
int utf16Column(std::string_view line, int byteColumn) {
    const std::size_t end = std::min(line.size(), static_cast<std::size_t>(std::max(byteColumn, 0)));
    int units = 0;
    std::size_t at = 0;
    while (at < end) {
        const int n = sequenceLength(line.substr(at));
        // A column inside a character stands for the whole of it.
        units += unitsOf(n);
        at += static_cast<std::size_t>(n);
    }
    return units;
}

// The inverse of utf16Column(), also rounding up: in the same line, unit 2 falls between the
// surrogates and gives byte 5, after the whole character.
int byteColumn(std::string_view line, int utf16Column) {
    int units = 0;
    std::size_t at = 0;
    while (at < line.size() && units < utf16Column) {
        const int n = sequenceLength(line.substr(at));
        units += unitsOf(n);
        at += static_cast<std::size_t>(n);
    }
    return static_cast<int>(at);
}

long lineStart(std::string_view text, int number) {
    if (number < 0) return -1;
    std::size_t at = 0;
    for (int line = 0; line < number; ++line) {
        const std::size_t feed = text.find(LINE_FEED, at);
        if (feed == std::string_view::npos) return -1;
        at = feed + 1;
    }
    return static_cast<long>(at);
}

// A missing line and an empty one both come back empty. The carriage return of a CRLF ending is
// cut off, so columns converted through this line stop before it.
std::string_view lineAt(std::string_view text, int number) {
    const long start = lineStart(text, number);
    if (start < 0) return {};
    std::string_view line = text.substr(static_cast<std::size_t>(start));
    line = line.substr(0, std::min(line.find(LINE_FEED), line.size()));
    if (!line.empty() && line.back() == CARRIAGE_RETURN) line.remove_suffix(1);
    return line;
}

BytePosition positionOfOffset(std::string_view text, long offset) {
    const std::size_t end = std::min(text.size(), static_cast<std::size_t>(std::max(offset, 0L)));
    const std::string_view before = text.substr(0, end);
    const std::size_t lastFeed = before.rfind(LINE_FEED);
    BytePosition at;
    at.line = static_cast<int>(std::count(before.begin(), before.end(), LINE_FEED));
    at.column = static_cast<int>(lastFeed == std::string_view::npos ? end : end - lastFeed - 1);
    return at;
}

TextIndex::TextIndex(std::string_view text) : size_(text.size()) {
    lineStarts_.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == LINE_FEED) lineStarts_.push_back(i + 1);
    }
}

size_t TextIndex::offsetOf(BytePosition at) const {
    if (at.line < 0) return 0;
    const size_t line = static_cast<size_t>(at.line);
    if (line >= lineStarts_.size()) return size_;
    const size_t start = lineStarts_[line];
    const size_t next = line + 1 < lineStarts_.size() ? lineStarts_[line + 1] - 1 : size_;
    const size_t column = at.column < 0 ? 0 : static_cast<size_t>(at.column);
    return std::min(start + column, next);
}

BytePosition TextIndex::positionOf(size_t offset) const {
    offset = std::min(offset, size_);
    // The first start beyond the offset belongs to the following line, so the one before it is
    // wanted. An offset exactly on a start counts as column 0 of that line.
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    const size_t line = static_cast<size_t>(after - lineStarts_.begin()) - 1;
    return {static_cast<int>(line), static_cast<int>(offset - lineStarts_[line])};
}

// The line number passes through unchanged; for a line that does not exist the column becomes 0,
// as its text is empty.
Utf16Position toUtf16(std::string_view text, BytePosition at) {
    return {at.line, utf16Column(lineAt(text, at.line), at.column)};
}

BytePosition toBytes(std::string_view text, Utf16Position at) {
    return {at.line, byteColumn(lineAt(text, at.line), at.character)};
}

Utf16Range toUtf16(std::string_view text, const ByteRange& range) {
    return {toUtf16(text, range.start), toUtf16(text, range.end)};
}

ByteRange toBytes(std::string_view text, const Utf16Range& range) {
    return {toBytes(text, range.start), toBytes(text, range.end)};
}

}  // namespace tarvo::lsp
