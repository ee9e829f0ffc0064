/*
 * Answers questions about a song by scanning its text afresh on every call. A public function
 * turns the position, if it has one, into a byte offset with TextIndex, runs scanSong with a sink
 * that gathers statements, tokens or name occurrences, and works out the answer from what the sink
 * holds afterwards. Hover and completion then look up the command, statement and message tables,
 * while definitions and references compare occurrences with one another. The disk is read only to
 * find an included file.
 */
#include "lsp/features.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/lint.h"
#include "base/messages.h"
#include "lsp/command_docs.h"
#include "lsp/features_scan.h"
#include "lsp/positions.h"
#include "platform/bytes.h"
#include "streams/lexer.h"

namespace tarvo::lsp {

namespace {

constexpr size_t MESSAGE_CODE_DIGITS = 3;
constexpr size_t PREVIEW_BYTES = 40;  // of a macro's text or a part's music in the outline

// ---------------------------------------------------------------- hover

std::string unescapeCell(std::string_view cell) {
    std::string out;
    for (size_t i = 0; i < cell.size(); ++i) {
        // Only a backslash right before a bar is dropped, so a\|b becomes a|b; any other backslash
        // stays.
        if (cell[i] == '\\' && i + 1 < cell.size() && cell[i + 1] == '|') continue;
        out += cell[i];
    }
    return out;
}

const char* exampleWord(bool english) { return english ? "Example" : "例"; }

std::string partCommandHover(const PartCommandDoc& doc, bool english) {
    return "**" + unescapeCell(doc.written) + "**: " + (english ? doc.english : doc.japanese) + "\n\n" +
           exampleWord(english) + ": " + unescapeCell(doc.example);
}

// Gives an empty string for a number without a text, which the callers pass on as no hover. The
// range checks come before the table lookups because the number may be whatever the user wrote in
// a comment.
std::string messageHover(char letter, int number, bool english) {
    MessageText text{"", ""};
    if (letter == 'E' && number > 0 && number < ERROR_COUNT) text = errorTexts[number];
    if (letter == 'W' && number > 0 && number < WARNING_COUNT) text = warningTexts[number];
    if (letter == 'W' && number >= LINT_FIRST && number <= LINT_LAST) text = lintText(number);
    // An English text that is missing or empty falls back to the other language rather than to
    // nothing.
    const char* shown = english && text.english != nullptr && *text.english != '\0' ? text.english : text.text;
    if (shown == nullptr || *shown == '\0') return {};
    char code[8];
    // Padded to three digits, so 20 is shown as E020, the form messageCodeHover reads.
    std::snprintf(code, sizeof code, "%c%03d", letter, number);
    return std::string("**") + code + "** " + shown;
}

std::string extendedHover(std::string_view name, bool english) {
    const ExtendedCommandDoc* doc = findExtendedCommand(name);
    // An unknown name still gets a hover: the name as typed, with the text of the compiler's
    // undefined command error.
    if (doc == nullptr) {
        std::string unknown = messageHover('E', ERR_EXT_UNDEFINED, english);
        return "`*" + displayText(name, PREVIEW_BYTES) + "`: " + unknown;
    }
    const std::string full(doc->name);
    // Shows the whole name, then its first minLength letters, the shortest form. With a minLength
    // of 3, a seven-letter name is followed by its first three letters.
    return "**`*" + full + "`** (`*" + full.substr(0, static_cast<size_t>(doc->minLength)) + "`): " +
           (english ? doc->english : doc->japanese) + "\n\n" + (english ? "Arguments" : "引数") + ": " +
           (english ? doc->argumentsEnglish : doc->argumentsJapanese) + "\n\n" + exampleWord(english) + ": " +
           doc->example;
}

// One kind letter may have several entries, and all of them are joined with a blank line between.
// A letter without an entry gives an empty string.
std::string statementHover(int kind, bool english) {
    std::string out;
    for (const StatementDoc& doc : statementDocs()) {
        if (doc.kind != kind) continue;
        if (!out.empty()) out += "\n\n";
        out += std::string("**`") + doc.kind + ":`** " + (english ? doc.english : doc.japanese) + "\n\n" +
               exampleWord(english) + ": " + doc.example;
    }
    return out;
}

bool isCodeByte(std::string_view text, size_t i) {
    if (i >= text.size()) return false;
    // Through unsigned char, since the bytes of Japanese text in UTF-8 would be negative where
    // char is signed.
    const int c = static_cast<unsigned char>(text[i]);
    return isAlpha(c) || isDigit(c);
}

// A message code (E020, W001, W101) around offset, as a word of its own.
std::string messageCodeHover(std::string_view text, size_t offset, size_t begin, size_t end, bool english) {
    // Widens from the offset in both directions but never past begin or end. A cursor just behind
    // the last digit still finds the code, because the walk to the left reaches its letter.
    size_t first = offset;
    while (first > begin && isCodeByte(text, first - 1)) --first;
    size_t last = offset;
    while (last < end && isCodeByte(text, last)) ++last;
    // The word must be one letter and three digits long, so E0201 is refused and not read as E020.
    // The check also makes text[first] below a valid access when the offset lies on no word.
    if (last - first != MESSAGE_CODE_DIGITS + 1) return {};
    const char letter = text[first];
    if (letter != 'E' && letter != 'W') return {};
    int number = 0;
    for (size_t i = first + 1; i < last; ++i) {
        if (!isDigit(static_cast<unsigned char>(text[i]))) return {};
        // For E020 the number goes 0, 2, 20.
        number = number * 10 + (text[i] - '0');
    }
    return messageHover(letter, number, english);
}

// Finds the statement and the piece of music under one offset.
class HoverSink : public ScanSink {
  public:
    // The first statement and the first token that cover the offset win. The members where and
    // piece mean something only once found and hasToken are set.
    explicit HoverSink(size_t offset) : offset_(offset) {}
    void statement(const Statement& s) override {
        if (!found && s.holds(offset_)) {
            found = true;
            where = s;
        }
    }
    void token(const Token& t) override {
        // The end is exclusive, so between two touching tokens the offset belongs to the second.
        if (!hasToken && t.begin <= offset_ && offset_ < t.end) {
            hasToken = true;
            piece = t;
        }
    }
    bool found = false;
    Statement where;
    bool hasToken = false;
    Token piece;

  private:
    size_t offset_;
};

std::string musicHover(std::string_view text, const Token& t, size_t offset, bool english) {
    switch (t.kind) {
        case TokenKind::Extended: return extendedHover(t.key, english);
        case TokenKind::Comment:
            // On the two bytes that open a comment the lookup by key below applies; from the third
            // byte on, the word under the cursor is tried as a message code.
            if (offset < t.begin + 2) break;
            return messageCodeHover(text, offset, t.begin, t.end, english);
        case TokenKind::Call:
        case TokenKind::Command: break;
    }
    const PartCommandDoc* doc = t.key.empty() ? nullptr : findPartCommand(t.key);
    return doc == nullptr ? std::string() : partCommandHover(*doc, english);
}

// ------------------------------------------------------- names and places

class OccurrenceSink : public ScanSink {
  public:
    // Keeps the order of the scan, on which the search in definitionAt depends.
    void occurrence(const Occurrence& o) override { all.push_back(o); }
    std::vector<Occurrence> all;
};

const Occurrence* occurrenceAt(const std::vector<Occurrence>& all, size_t offset) {
    for (const Occurrence& o : all) {
        // Both ends count, so a cursor right behind a name still hits it; where two names touch,
        // the earlier one is taken. The pointer is good only as long as the vector is left
        // unchanged.
        if (o.hitBegin <= offset && offset <= o.hitEnd) return &o;
    }
    return nullptr;
}

// Compares byte by byte with letter case and the kind of slash set aside: INC\A.MML equals
// inc/a.mml.
bool sameFileName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const int x = a[i] == '\\' ? '/' : toUpper(static_cast<unsigned char>(a[i]));
        const int y = b[i] == '\\' ? '/' : toUpper(static_cast<unsigned char>(b[i]));
        if (x != y) return false;
    }
    return true;
}

bool sameThing(const Occurrence& a, const Occurrence& b) {
    // The kind is compared first, so a label and a macro with the same key stay two things.
    if (a.kind != b.kind) return false;
    return a.kind == NameKind::Include ? sameFileName(a.key, b.key) : a.key == b.key;
}

// One component of a path, found as written or else letter case aside, as
// the compiler finds a song's includes.
bool findComponent(std::filesystem::path& dir, const std::string& component) {
    std::error_code error;
    // The exact spelling is tried first, so that on a file system that tells case apart A.mml is
    // not answered with a.mml when both exist. The error_code overloads keep an unreadable folder
    // from throwing.
    if (std::filesystem::exists(dir / component, error)) {
        dir /= component;
        return true;
    }
    // When several names differ only in case, the order of the directory decides. An error ends
    // the loop as not found, and dir is changed only on success.
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.size() == component.size() && sameFileName(name, component)) {
            dir /= name;
            return true;
        }
    }
    return false;
}

// The included file beside the document, a backslash taken as '/'; empty
// when there is no such file.
std::string includedFile(const std::string& documentPath, std::string name) {
    for (char& c : name) c = c == '\\' ? '/' : c;
    // The system's file calls end a name at a zero byte and would look for a shorter one.
    if (name.empty() || name.find('\0') != std::string::npos) return {};
    std::filesystem::path relative(name);
    // A relative name starts in the document's folder. A document without a path has no parent
    // folder, so the search then starts in the current directory.
    std::filesystem::path at = relative.is_absolute() ? relative.root_path()
                                                      : std::filesystem::path(documentPath).parent_path();
    if (at.empty()) at = ".";
    // Goes down one component at a time because each may differ in case from what is on disk; the
    // first one missing ends the search. A trailing slash yields an empty part, which is skipped.
    for (const std::filesystem::path& part : relative.relative_path()) {
        if (part.empty()) continue;
        if (!findComponent(at, part.string())) return {};
    }
    std::error_code error;
    // A folder does not count as a file. Normalising turns ./a/../b.mml into b.mml, which matters
    // because locationsJson compares this path with the document's as plain text.
    return std::filesystem::is_regular_file(at, error) ? at.lexically_normal().string() : std::string();
}

// The empty path stands for the document itself.
FileLocation here(const TextIndex& index, const Occurrence& o) { return {"", index.rangeOf(o.begin, o.end)}; }

// ------------------------------------------------------------- outline

class SymbolSink : public ScanSink {
  public:
    explicit SymbolSink(std::string_view text) : text_(text), index_(text) {}
    void occurrence(const Occurrence& o) override {
        // A definition waits for its statement, whose range and music the outline entry needs.
        // This counts on the scan reporting a statement after the names in it.
        if (o.definition) pending_.push_back(o);
    }
    void statement(const Statement& s) override {
        // Definitions go into the outline before the part's own entry, and the list is then
        // emptied so that none is added again under the next statement.
        for (const Occurrence& o : pending_) add(s, o);
        pending_.clear();
        // Other kinds of statement appear through their definitions alone, and a P without its
        // colon is left out.
        if (s.kind != 'P' || s.colon == NO_OFFSET) return;
        DocumentSymbol symbol;
        symbol.kind = SymbolKind::Part;
        const std::string head = displayText(text_.substr(s.start, s.colon + 1 - s.start), PREVIEW_BYTES);
        const std::string music = displayText(text_.substr(s.musicBegin, s.musicEnd - s.musicBegin), PREVIEW_BYTES);
        symbol.name = music.empty() ? head : head + " " + music;
        symbol.detail = trackList(s.tracks);
        symbol.range = index_.rangeOf(s.start, s.end);
        symbol.selection = index_.rangeOf(s.start, s.colon + 1);
        symbols.push_back(std::move(symbol));
    }
    std::vector<DocumentSymbol> symbols;

  private:
    void add(const Statement& s, const Occurrence& o) {
        DocumentSymbol symbol;
        symbol.kind = o.kind == NameKind::Label ? SymbolKind::Label : SymbolKind::Macro;
        const std::string_view written = text_.substr(o.begin, o.end - o.begin);
        // A numbered macro is named from its key, not from the way it was written; other names are
        // shown as they stand in the text.
        symbol.name = o.kind == NameKind::NumberedMacro ? "M" + o.key : std::string(written);
        if (s.musicBegin != NO_OFFSET) symbol.detail = displayText(text_.substr(s.musicBegin, s.musicEnd - s.musicBegin), PREVIEW_BYTES);
        symbol.range = index_.rangeOf(s.start, s.end);
        symbol.selection = index_.rangeOf(o.begin, o.end);
        symbols.push_back(std::move(symbol));
    }

    // "tracks 1-3, 10"
    static std::string trackList(const std::bitset<MML_TRACK_COUNT + 1>& tracks) {
        std::string list;
        int count = 0;
        // Joins neighbouring tracks into runs. With 1, 2, 3 and 10 set, t=1 runs to last=3 and
        // gives 1-3, t jumps to 3, and 10 follows alone; count is 4, so the word is plural. Bit 0
        // is not looked at.
        for (int t = 1; t <= MML_TRACK_COUNT; ++t) {
            if (!tracks.test(static_cast<size_t>(t))) continue;
            int last = t;
            while (last < MML_TRACK_COUNT && tracks.test(static_cast<size_t>(last + 1))) ++last;
            if (!list.empty()) list += ", ";
            list += std::to_string(t);
            if (last > t) list += "-" + std::to_string(last);
            count += last - t + 1;
            t = last;
        }
        return (count == 1 ? "track " : "tracks ") + list;
    }

    std::string_view text_;
    TextIndex index_;
    std::vector<Occurrence> pending_;
};

// ------------------------------------------------------------ completion

class PlaceSink : public ScanSink {
  public:
    PlaceSink(size_t offset, size_t textSize) : offset_(offset), textSize_(textSize) {}
    void statement(const Statement& s) override {
        if (s.holds(offset_)) {
            inStatement = true;
            // Set while the cursor is still at or before the colon, where the kind letter is being
            // typed.
            if (s.colon == NO_OFFSET || offset_ <= s.colon) kindStart = s.start;
            // The end of the music counts as inside, since that is where the next command is
            // typed.
            if (s.musicBegin != NO_OFFSET && s.musicBegin <= offset_ && offset_ <= s.musicEnd) inMusic = true;
        }
    }
    void token(const Token& t) override {
        // Behind a comment that reaches the end of the text the cursor is still inside it; behind
        // one that ends earlier it is outside.
        const bool open = offset_ == t.end && t.end == textSize_;
        if (t.kind == TokenKind::Comment && t.begin < offset_ && (offset_ < t.end || open)) inComment = true;
    }
    size_t kindStart = NO_OFFSET;
    bool inStatement = false;
    bool inMusic = false;
    bool inComment = false;

  private:
    size_t offset_;
    size_t textSize_;
};

bool startsWithIgnoringCase(std::string_view name, std::string_view prefix) {
    // An empty prefix fits every name, so a bare star offers all extended commands.
    if (prefix.size() > name.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (toUpper(static_cast<unsigned char>(name[i])) != toUpper(static_cast<unsigned char>(prefix[i]))) return false;
    }
    return true;
}

std::vector<Completion> extendedCompletions(std::string_view typed, bool english) {
    std::vector<Completion> out;
    for (const ExtendedCommandDoc& doc : extendedCommandDocs()) {
        if (!startsWithIgnoringCase(doc.name, typed)) continue;
        const std::string name(doc.name);
        out.push_back({name, "*" + name.substr(0, static_cast<size_t>(doc.minLength)) + "(" +
                                 (english ? doc.argumentsEnglish : doc.argumentsJapanese) + ")",
                       std::string(english ? doc.english : doc.japanese) + "\n\n" + exampleWord(english) + ": " +
                           doc.example});
    }
    return out;
}

std::vector<Completion> statementCompletions(bool english) {
    std::vector<Completion> out;
    for (const StatementDoc& doc : statementDocs()) {
        const std::string label = std::string(1, doc.kind) + ":";
        const std::string line = std::string(english ? doc.english : doc.japanese) + ": " + doc.example;
        // Entries of the same letter that follow one another become one item with their details
        // and texts joined. Only the last item is compared, so the table must keep equal letters
        // together.
        if (!out.empty() && out.back().label == label) {
            out.back().detail += english ? ", " : "、";
            out.back().detail += english ? doc.english : doc.japanese;
            out.back().documentation += "\n\n" + line;
            continue;
        }
        out.push_back({label, english ? doc.english : doc.japanese, line});
    }
    return out;
}

}  // namespace

std::optional<std::string> hoverAt(std::string_view text, BytePosition at, bool english) {
    const TextIndex index(text);
    const size_t offset = index.offsetOf(at);
    HoverSink sink(offset);
    scanSong(text, sink);
    std::string hover;
    // Outside statements there is only free text, where a message code may still stand.
    if (!sink.found) {
        hover = messageCodeHover(text, offset, 0, text.size(), english);
    } else if (offset <= sink.where.colon) {
        // Everything up to and including the colon explains the kind of statement, before any
        // token is considered.
        hover = statementHover(sink.where.kind, english);
    } else if (sink.hasToken) {
        hover = musicHover(text, sink.piece, offset, english);
    } else if (sink.where.musicBegin == NO_OFFSET || offset < sink.where.musicBegin || offset >= sink.where.musicEnd) {
        // Beside the music, between the colon and the statement's end, only message codes are
        // looked for; a gap between tokens inside the music gives no hover.
        hover = messageCodeHover(text, offset, sink.where.colon + 1, sink.where.end, english);
    }
    if (hover.empty()) return std::nullopt;
    return hover;
}

std::vector<FileLocation> definitionAt(std::string_view text, const std::string& path, BytePosition at) {
    const TextIndex index(text);
    OccurrenceSink sink;
    scanSong(text, sink);
    const Occurrence* o = occurrenceAt(sink.all, index.offsetOf(at));
    if (o == nullptr) return {};
    if (o->kind == NameKind::Include) {
        const std::string file = includedFile(path, o->key);
        if (file.empty()) return {};
        return {FileLocation{file, ByteRange{}}};
    }
    // A definition answers with itself, even if the same macro is defined elsewhere too.
    if (o->definition) return {here(index, *o)};
    // A macro defined again is replaced from there on: the call plays the
    // latest definition before it. Labels are searched from the first.
    const Occurrence* best = nullptr;
    // Occurrences come in text order. With definitions at 10, 50 and 90 and a call at 60, best
    // goes from 10 to 50, and 90 ends the loop. If 90 is the only one, it is taken although it
    // comes after the call.
    for (const Occurrence& d : sink.all) {
        if (!d.definition || !sameThing(d, *o)) continue;
        const bool before = d.begin < o->begin;
        if (best == nullptr || (o->kind != NameKind::Label && before)) best = &d;
        if (o->kind == NameKind::Label || !before) break;
    }
    if (best == nullptr) return {};
    return {here(index, *best)};
}

std::vector<FileLocation> referencesAt(std::string_view text, const std::string&, BytePosition at,
                                       bool includeDeclaration) {
    const TextIndex index(text);
    OccurrenceSink sink;
    scanSong(text, sink);
    const Occurrence* o = occurrenceAt(sink.all, index.offsetOf(at));
    if (o == nullptr) return {};
    std::vector<FileLocation> out;
    // Covers this document alone and includes the place asked about. Every definition of a macro
    // counts, not just the one that a given call plays.
    for (const Occurrence& r : sink.all) {
        if (sameThing(r, *o) && (includeDeclaration || !r.definition)) out.push_back(here(index, r));
    }
    return out;
}

std::vector<DocumentSymbol> documentSymbols(std::string_view text) {
    SymbolSink sink(text);
    scanSong(text, sink);
    // A member is not moved by a plain return, so the move saves copying the list.
    return std::move(sink.symbols);
}

std::vector<Completion> completionsAt(std::string_view text, BytePosition at, bool english) {
    const TextIndex index(text);
    const size_t offset = index.offsetOf(at);
    PlaceSink sink(offset, text.size());
    scanSong(text, sink);
    // Inside a comment in the music no command is offered.
    if (sink.inMusic && !sink.inComment) {
        // Steps back over the word being typed, then over blanks, to look for a star. In "* Te"
        // with the cursor at 4, begin is 2 and star is 1, so Te is the prefix. Letters behind the
        // cursor are not part of it.
        size_t begin = offset;
        while (begin > 0 && isWordChar(static_cast<unsigned char>(text[begin - 1]))) --begin;
        size_t star = begin;
        while (star > 0 && isBlank(static_cast<unsigned char>(text[star - 1]))) --star;
        if (star > 0 && text[star - 1] == '*') return extendedCompletions(text.substr(begin, offset - begin), english);
        return {};
    }
    if (sink.kindStart != NO_OFFSET) {
        // Only the kind letter, and perhaps more of a word, typed so far.
        for (size_t i = sink.kindStart; i < offset; ++i) {
            // Anything but letters and digits before the cursor means that the kind has been typed
            // already.
            if (!isAlpha(static_cast<unsigned char>(text[i])) && !isDigit(static_cast<unsigned char>(text[i]))) return {};
        }
        return statementCompletions(english);
    }
    // Between statements, where the next kind letter goes.
    if (!sink.inStatement) return statementCompletions(english);
    // Past the colon but outside the music there is nothing to offer.
    return {};
}

}  // namespace tarvo::lsp
