#include "lsp/features.h"

namespace tarvo::lsp {

// Placeholders until the readers of the text are in.
std::optional<std::string> hoverAt(std::string_view, BytePosition, bool) { return std::nullopt; }
std::vector<FileLocation> definitionAt(std::string_view, const std::string&, BytePosition) { return {}; }
std::vector<FileLocation> referencesAt(std::string_view, const std::string&, BytePosition, bool) { return {}; }
std::vector<DocumentSymbol> documentSymbols(std::string_view) { return {}; }
std::vector<Completion> completionsAt(std::string_view, BytePosition, bool) { return {}; }

}  // namespace tarvo::lsp
