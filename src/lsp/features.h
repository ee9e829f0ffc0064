// What the language server knows of a song's text by reading it, apart
// from compiling it: the command under a position, where a macro, a label
// or an included file is defined and used, the song's outline, and the
// words that may be typed next. Positions are lines and byte columns of
// the text as the server holds it (UTF-8); the server converts them to the
// protocol's UTF-16 columns in one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::lsp {

struct BytePosition {
    int line = 0;    // from 0
    int column = 0;  // bytes from the start of the line, from 0
};

struct ByteRange {
    BytePosition start;
    BytePosition end;  // one past the last byte
};

// A place in this document (path empty) or in another file.
struct FileLocation {
    std::string path;
    ByteRange range;
};

enum class SymbolKind { Macro, Label, Part };

struct DocumentSymbol {
    std::string name;
    std::string detail;  // for a P statement: the tracks it writes to
    SymbolKind kind = SymbolKind::Part;
    ByteRange range;      // the whole statement
    ByteRange selection;  // its name
};

struct Completion {
    std::string label;
    std::string detail;
    std::string documentation;
};

// Markdown for the hover at `at`: a part command, an extended command name
// (minimum prefixes resolved), a statement kind or a message code (E020,
// W001), with a one-line example; nothing where there is nothing to say.
std::optional<std::string> hoverAt(std::string_view text, BytePosition at, bool english);

// `path` is the document's file: an included file is found beside it.
std::vector<FileLocation> definitionAt(std::string_view text, const std::string& path, BytePosition at);
std::vector<FileLocation> referencesAt(std::string_view text, const std::string& path, BytePosition at,
                                       bool includeDeclaration);
std::vector<DocumentSymbol> documentSymbols(std::string_view text);
std::vector<Completion> completionsAt(std::string_view text, BytePosition at, bool english);

}  // namespace tarvo::lsp
