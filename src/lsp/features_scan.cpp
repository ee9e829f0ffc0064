#include "lsp/features_scan.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <unordered_set>

#include "macro/label_table.h"
#include "macro/macro_table.h"
#include "platform/bytes.h"
#include "streams/lexer.h"

namespace tarvo::lsp {

namespace {

constexpr size_t INCLUDE_NAME_LIMIT = 260;  // bytes the compiler reads for the name after "N:"
// Bytes that the compiler's part reader acts on: a command's numbers and
// parentheses never reach over them.
constexpr std::string_view PART_SPECIAL = ";|Mm'*:";
// Commands whose argument may be a list in parentheses.
constexpr std::string_view LIST_COMMANDS[] = {"V", "@V", "X", "Q", "\\Z", "\\W", "\\WR", "_"};
constexpr std::string_view PLAIN_LETTERS = "CDEFGABRPLQOVTXY";
constexpr std::string_view AT_LETTERS = "V<>PDTLR~!*";
constexpr std::string_view AT_KEYS[] = {"@V", "@<", "@>", "@P", "@D", "@T", "@L", "@R", "@~", "@!", "@*"};
static_assert(std::size(AT_KEYS) == AT_LETTERS.size(), "a key for every letter after '@'");
constexpr std::string_view SINGLE_COMMANDS = "<>~&%$_{}[],|!\"";

std::string upper(std::string_view s) {
    std::string u(s);
    for (char& c : u) c = static_cast<char>(toUpper(static_cast<unsigned char>(c)));
    return u;
}

class Reader {
  public:
    Reader(std::string_view text, ScanSink& sink) : text_(text), sink_(sink) {}

    void run() {
        size_t i = 0;
        while (true) {
            i = skipBlanks(i, text_.size());
            if (i >= text_.size() || byte(i) == END_OF_TEXT_BYTE) return;
            i = statement(i);
        }
    }

  private:
    int byte(size_t i) const { return static_cast<unsigned char>(text_[i]); }
    bool isBlankAt(size_t i, size_t limit) const { return i < limit && isBlank(byte(i)); }
    size_t skipBlanks(size_t i, size_t limit) const {
        while (isBlankAt(i, limit)) ++i;
        return i;
    }
    size_t wordEnd(size_t i, size_t limit) const {
        while (i < limit && isWordChar(byte(i))) ++i;
        return i;
    }
    // One past the ';' outside double quotes (or the 0x1A) that ends a body.
    size_t quotedEnd(size_t i, size_t limit) const {
        bool quoted = false;
        for (; i < limit; ++i) {
            const int c = byte(i);
            if (c == DOUBLE_QUOTE) quoted = !quoted;
            if ((c == SEMICOLON && !quoted) || c == END_OF_TEXT_BYTE) return i + 1;
        }
        return limit;
    }
    // The body without its closing byte, when it has one.
    size_t withoutEnd(size_t start, size_t end) const {
        return end > start && (byte(end - 1) == SEMICOLON || byte(end - 1) == END_OF_TEXT_BYTE) ? end - 1 : end;
    }

    size_t statement(size_t start) {
        Statement s;
        s.start = start;
        s.kind = toUpper(byte(start));
        const size_t colon = text_.find(':', start + 1);
        if (colon == std::string_view::npos) {
            s.end = text_.size();
            sink_.statement(s);
            return s.end;
        }
        s.colon = colon;
        const size_t body = colon + 1;
        switch (s.kind) {
            case 'A': s.end = label(body, true); break;
            case 'J': s.end = jump(body); break;
            case 'D': s.end = namedMacro(body, s); break;
            case 'M': s.end = numberedMacro(body, s); break;
            case 'N': s.end = include(body); break;
            case 'P':
                s.musicBegin = body;
                s.end = music(body, text_.size(), true, &s.tracks);
                s.musicEnd = withoutEnd(body, s.end);
                break;
            default: s.end = quotedEnd(body, text_.size()); break;
        }
        s.closed = s.end > body && (byte(s.end - 1) == SEMICOLON || byte(s.end - 1) == END_OF_TEXT_BYTE);
        sink_.statement(s);
        return s.end;
    }

    void report(NameKind kind, std::string key, size_t begin, size_t end, size_t hitBegin, bool definition) {
        if (key.empty()) return;
        Occurrence o{kind, std::move(key), begin, end, hitBegin, end, definition};
        sink_.occurrence(o);
    }

    // A word as the compiler reads it into a buffer of size bytes: a longer
    // one is read whole and comes out empty.
    std::string_view word(size_t& i, size_t limit, int size) {
        i = skipBlanks(i, limit);
        const size_t begin = i;
        i = wordEnd(i, limit);
        if (i - begin > static_cast<size_t>(size - 1)) return {};
        return text_.substr(begin, i - begin);
    }

    // label ::= name {byte} ';'    (also a J statement's name)
    size_t label(size_t i, bool definition) {
        const size_t limit = text_.size();
        const std::string_view name = word(i, limit, LABEL_NAME_SIZE);
        report(NameKind::Label, upper(name), i - name.size(), i, i - name.size(), definition);
        return quotedEnd(i, limit);
    }

    // jump ::= count ',' name ';'   (pass 1 finds its end as for any statement)
    size_t jump(size_t body) {
        const size_t end = quotedEnd(body, text_.size());
        size_t i = skipBlanks(body, end);
        if (i < end && byte(i) == '-') ++i;
        const size_t digits = i;
        while (i < end && isDigit(byte(i))) ++i;
        if (i == digits) return end;
        if (i < end && byte(i) == ',') ++i;
        const std::string_view name = word(i, end, LABEL_NAME_SIZE);
        report(NameKind::Label, upper(name), i - name.size(), i, i - name.size(), false);
        return end;
    }

    // namedMacro ::= name [','] text ';'
    size_t namedMacro(size_t i, Statement& s) {
        const size_t limit = text_.size();
        const std::string_view name = word(i, limit, MACRO_NAME_SIZE);
        report(NameKind::NamedMacro, upper(name), i - name.size(), i, i - name.size(), true);
        if (!name.empty()) defined_.insert(upper(name));
        return macroText(i, s);
    }

    // numberedMacro ::= number [','] text ';'
    size_t numberedMacro(size_t i, Statement& s) {
        const size_t limit = text_.size();
        const size_t begin = skipBlanks(i, limit);
        const int n = number(i, limit);
        if (n < 0) return quotedEnd(i, limit);
        report(NameKind::NumberedMacro, std::to_string(n), begin, i, begin, true);
        return macroText(i, s);
    }

    size_t macroText(size_t i, Statement& s) {
        if (i < text_.size() && byte(i) == ',') ++i;
        const size_t end = quotedEnd(i, text_.size());
        s.musicBegin = i;
        s.musicEnd = withoutEnd(i, end);
        music(i, s.musicEnd, false, nullptr);
        return end;
    }

    // A macro number as readNumber and the macro table take it: blanks, an
    // optional '-', digits, with the 32-bit wrap. -1 when it names no macro
    // (none given, or out of range); i moves past what was read.
    int number(size_t& i, size_t limit) const {
        i = skipBlanks(i, limit);
        const bool negative = i < limit && byte(i) == '-';
        if (negative) ++i;
        const size_t digits = i;
        std::uint32_t value = 0;
        while (i < limit && isDigit(byte(i))) value = value * 10u + static_cast<std::uint32_t>(byte(i++) - '0');
        if (i == digits) return -1;
        const std::int32_t n = static_cast<std::int32_t>(negative ? 0u - value : value);
        return n >= 0 && n < NUMBERED_MACRO_COUNT ? n : -1;
    }

    // include ::= name ';'     import ::= name ',' {byte} ';'
    size_t include(size_t body) {
        const size_t limit = text_.size();
        size_t i = body;
        while (i < limit && i - body < INCLUDE_NAME_LIMIT && byte(i) != SEMICOLON && byte(i) != ',') ++i;
        if (i >= limit) return limit;
        if (i - body < INCLUDE_NAME_LIMIT && byte(i) == ',') return quotedEnd(body, limit);
        if (i - body >= INCLUDE_NAME_LIMIT) {
            // Too long for a name: the compiler drops the statement whole.
            while (i < limit && byte(i) != SEMICOLON && byte(i) != END_OF_TEXT_BYTE) ++i;
            return std::min(i + 1, limit);
        }
        std::string name(text_.substr(body, i - body));
        report(NameKind::Include, name, body, i, body, false);
        return i + 1;
    }

    void emit(TokenKind kind, size_t begin, size_t end, std::string_view key) { sink_.token({kind, begin, end, key}); }

    size_t music(size_t i, size_t limit, bool part, std::bitset<MML_TRACK_COUNT + 1>* tracks);
    size_t extended(size_t i, size_t limit);
    size_t comment(size_t i, size_t limit);
    size_t numberedCall(size_t i, size_t limit);
    size_t namedCall(size_t i, size_t limit, bool part);
    size_t command(size_t i, size_t limit, std::string_view& key) const;
    size_t arguments(size_t i, size_t limit, std::string_view key) const;
    void follow(int c, size_t i, size_t limit, std::bitset<MML_TRACK_COUNT + 1>& tracks);

    std::string_view text_;
    ScanSink& sink_;
    std::unordered_set<std::string> defined_;  // named macros defined so far
    int track_ = 1;
    int groupDepth_ = 0;
};

// part ::= {command | 'M' number | "'" name '(' arguments ')' | '*' ... ')'
//           | ':' | '::' comment} ';'
size_t Reader::music(size_t i, size_t limit, bool part, std::bitset<MML_TRACK_COUNT + 1>* tracks) {
    track_ = 1;
    groupDepth_ = 0;
    if (tracks) tracks->set(1);
    while (true) {
        i = skipBlanks(i, limit);
        if (i >= limit) return limit;
        const int c = byte(i);
        if (c == SEMICOLON) {
            emit(TokenKind::Command, i, i + 1, ";");
            return i + 1;
        }
        if (c == '*') {
            i = extended(i, limit);
        } else if (c == ':') {
            i = comment(i, limit);
        } else if (toUpper(c) == 'M') {
            i = numberedCall(i, limit);
        } else if (c == '\'') {
            i = namedCall(i, limit, part);
        } else {
            std::string_view key;
            const size_t head = command(i, limit, key);
            const size_t end = arguments(head, limit, key);
            emit(TokenKind::Command, i, end, key);
            if (tracks) follow(c, i, limit, *tracks);
            i = end;
        }
    }
}

// The compiler takes everything from '*' to the next ')' as one piece.
size_t Reader::extended(size_t i, size_t limit) {
    size_t n = skipBlanks(i + 1, limit);
    const size_t nameEnd = wordEnd(n, limit);
    const size_t close = text_.find(')', nameEnd);
    const size_t end = close == std::string_view::npos || close >= limit ? limit : close + 1;
    emit(TokenKind::Extended, i, end, text_.substr(n, nameEnd - n));
    return end;
}

// colon ::= ':' | '::' {byte} ('::' | line end)
size_t Reader::comment(size_t i, size_t limit) {
    if (i + 1 >= limit || byte(i + 1) != ':') return i + 1;
    size_t j = i + 2;
    while (j < limit && byte(j) != LINE_FEED && !(byte(j) == ':' && j + 1 < limit && byte(j + 1) == ':')) ++j;
    const size_t end = j < limit ? (byte(j) == ':' ? j + 2 : j + 1) : limit;
    emit(TokenKind::Comment, i, end, "::");
    return end;
}

size_t Reader::numberedCall(size_t i, size_t limit) {
    size_t j = i + 1;
    const size_t begin = skipBlanks(j, limit);
    const int n = number(j, limit);
    if (j == begin || (j == begin + 1 && byte(begin) == '-')) {
        emit(TokenKind::Command, i, i + 1, "M");  // error 9: no number
        return std::max(j, i + 1);
    }
    if (n >= 0) report(NameKind::NumberedMacro, std::to_string(n), begin, j, i, false);
    emit(TokenKind::Call, i, j, "M");
    return j;
}

// namedCall ::= "'" name blanks '(' arguments ')'. The compiler reads the
// arguments only of a macro it knows; a macro's own text is played later,
// when every macro it calls may be known.
size_t Reader::namedCall(size_t i, size_t limit, bool part) {
    size_t j = i + 1;
    const std::string_view name = word(j, limit, MACRO_NAME_SIZE);
    const std::string key = upper(name);
    report(NameKind::NamedMacro, key, j - name.size(), j, i, false);
    emit(TokenKind::Call, i, j, "'");
    if (part && (key.empty() || !defined_.count(key))) return j;
    const size_t open = skipBlanks(j, limit);
    if (open >= limit || byte(open) != '(') return j;
    for (size_t k = open + 1; k < limit; ++k) {
        const int b = byte(k);
        if (b == ')') return k + 1;
        if (b == END_OF_TEXT_BYTE) return k + 1;
        if (b == BACKSLASH) {
            ++k;
        } else if (b == DOUBLE_QUOTE || b == '(') {
            const int close = b == DOUBLE_QUOTE ? DOUBLE_QUOTE : ')';
            for (++k; k < limit && byte(k) != close && byte(k) != END_OF_TEXT_BYTE; ++k) {
                if (close == DOUBLE_QUOTE && byte(k) == BACKSLASH) ++k;
            }
        }
    }
    return limit;
}

// The command's letters, and the key of its row in the table.
size_t Reader::command(size_t i, size_t limit, std::string_view& key) const {
    const int c = toUpper(byte(i));
    const int d = i + 1 < limit ? toUpper(byte(i + 1)) : 0;
    if (c == '@') {
        if (isDigit(d)) return key = "@n", i + 1;
        const size_t at = d != 0 ? AT_LETTERS.find(static_cast<char>(d)) : std::string_view::npos;
        if (at != std::string_view::npos) return key = AT_KEYS[at], i + 2;
        return key = "@", i + 1;
    }
    if (c == BACKSLASH) {
        if (d == '(') return key = "\\(", i + 2;
        if (d == 'T') return key = "\\T", i + 2;
        if (d == 'Z') return key = "\\Z", i + 2;
        if (d == 'W') {
            if (i + 2 < limit && toUpper(byte(i + 2)) == 'R') {
                if (i + 3 < limit && byte(i + 3) == '#') return key = "\\WR#", i + 4;
                return key = "\\WR", i + 3;
            }
            return key = "\\W", i + 2;
        }
        return key = "\\", i + 1;
    }
    if (c == '^' && d == '(') return key = "^(", i + 2;
    if (c == '^') return key = "^", i + 1;
    // Keys point into the constants: the text may hold a lower-case letter.
    if (const size_t p = PLAIN_LETTERS.find(static_cast<char>(c)); p != std::string_view::npos)
        return key = PLAIN_LETTERS.substr(p, 1), i + 1;
    if (const size_t p = SINGLE_COMMANDS.find(static_cast<char>(c)); p != std::string_view::npos)
        return key = SINGLE_COMMANDS.substr(p, 1), i + 1;
    key = {};
    return i + 1;
}

// Numbers, signs and accidentals after a command, and a list in
// parentheses where the command takes one; never over a byte the compiler
// acts on by itself.
size_t Reader::arguments(size_t i, size_t limit, std::string_view key) const {
    auto plain = [&](size_t k) { return k < limit && PART_SPECIAL.find(text_[k]) == std::string_view::npos; };
    while (plain(i) && (isDigit(byte(i)) || std::string_view(".+-#/").find(text_[i]) != std::string_view::npos)) ++i;
    const bool list = std::find(std::begin(LIST_COMMANDS), std::end(LIST_COMMANDS), key) != std::end(LIST_COMMANDS);
    if (list && plain(i) && byte(i) == '(') {
        size_t k = i + 1;
        while (plain(k) && byte(k) != ')') ++k;
        i = k < limit && byte(k) == ')' ? k + 1 : k;
    }
    return i;
}

// How a part statement moves between tracks: a comma outside voice groups
// to the next one (none after the last), \T to the one named.
void Reader::follow(int c, size_t i, size_t limit, std::bitset<MML_TRACK_COUNT + 1>& tracks) {
    if (c == '[') ++groupDepth_;
    if (c == ']' && groupDepth_ > 0) --groupDepth_;
    if (c == ',' && groupDepth_ == 0 && track_ < MML_TRACK_COUNT + 1) ++track_;
    if (c == BACKSLASH && i + 1 < limit && toUpper(byte(i + 1)) == 'T') {
        int n = 0;
        for (size_t k = skipBlanks(i + 2, limit); k < limit && isDigit(byte(k)) && n <= MML_TRACK_COUNT; ++k)
            n = n * 10 + byte(k) - '0';
        // Refused out of range and inside a voice group: the track stays.
        if (n >= 1 && n <= MML_TRACK_COUNT && groupDepth_ == 0) track_ = n;
    }
    if (track_ <= MML_TRACK_COUNT) tracks.set(static_cast<size_t>(track_));
}

}  // namespace

void scanSong(std::string_view text, ScanSink& sink) { Reader(text, sink).run(); }

std::string displayText(std::string_view text, size_t maxBytes) {
    constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    size_t i = 0;
    while (i < text.size() && out.size() < maxBytes) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            const bool blank = isBlank(c) || c < ' ' || c == 0x7F;
            if (!(blank && (out.empty() || out.back() == ' '))) out += blank ? ' ' : static_cast<char>(c);
            ++i;
            continue;
        }
        const size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (valid && length == 3) {
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            valid = !(c == 0xE0 && d < 0xA0) && !(c == 0xED && d >= 0xA0);
        }
        if (valid && length == 4) {
            const unsigned char d = static_cast<unsigned char>(text[i + 1]);
            valid = !(c == 0xF0 && d < 0x90) && !(c == 0xF4 && d >= 0x90);
        }
        out += valid ? text.substr(i, length) : REPLACEMENT;
        i += valid ? length : 1;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace tarvo::lsp
