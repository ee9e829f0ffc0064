// A reader of a song's text that finds its statements and, in the music of
// part statements and macro texts, its commands, the way pass 1 of the
// compiler reads them: where each statement ends, what is a comment, a
// macro call, an extended command. It never expands or compiles anything,
// reads every byte a bounded number of times, and reports what it finds to
// a sink as it goes, so a very long song costs no memory for its pieces.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "events/event_store.h"
#include "lsp/features.h"

namespace tarvo::lsp {

constexpr size_t NO_OFFSET = static_cast<size_t>(-1);

struct Statement {
    int kind = 0;            // the kind letter in upper case, or the byte as it is
    size_t start = 0;        // the kind byte
    size_t colon = NO_OFFSET;  // the head's ':', NO_OFFSET when the text ends first
    size_t end = 0;          // one past its ';', or the text's end
    bool closed = false;     // by its ';' (or 0x1A) before the text's end
    // Music read as a part: a P statement's body, a macro's text.
    size_t musicBegin = NO_OFFSET;
    size_t musicEnd = NO_OFFSET;
    std::bitset<MML_TRACK_COUNT + 1> tracks;  // P: the tracks its music goes to, from 1

    // A position at offset belongs to it: an open statement owns the end.
    bool holds(size_t offset) const { return start <= offset && (offset < end || (offset == end && !closed)); }
};

enum class NameKind { NumberedMacro, NamedMacro, Label, Include };

// A name that refers to something, or defines it.
struct Occurrence {
    NameKind kind = NameKind::Label;
    std::string key;  // compared as the compiler compares: upper case for names
    size_t begin = 0, end = 0;        // the name or number itself
    size_t hitBegin = 0, hitEnd = 0;  // where a position finds it: "M12", "'riff"
    bool definition = false;
};

enum class TokenKind { Command, Extended, Comment, Call };

// A piece of music. A Command's key is a lookup key of the part command
// table (or a byte that has none); an Extended one's is the name after '*'.
struct Token {
    TokenKind kind = TokenKind::Command;
    size_t begin = 0, end = 0;
    std::string_view key;
};

class ScanSink {
  public:
    virtual ~ScanSink() = default;
    virtual void statement(const Statement&) {}
    virtual void occurrence(const Occurrence&) {}
    virtual void token(const Token&) {}
};

void scanSong(std::string_view text, ScanSink& sink);

// A text that a JSON writer can take: invalid UTF-8 bytes become U+FFFD,
// blanks of any kind single spaces, cut to about maxBytes at a character.
std::string displayText(std::string_view text, size_t maxBytes);

}  // namespace tarvo::lsp
