#include "lsp/feature_requests.h"

#include "lsp/features.h"
#include "lsp/uri.h"

namespace tarvo::lsp {

namespace {

// The protocol's SymbolKind and CompletionItemKind numbers.
constexpr int SYMBOL_MODULE = 2;
constexpr int SYMBOL_FUNCTION = 12;
constexpr int SYMBOL_KEY = 20;
constexpr int COMPLETION_KEYWORD = 14;

nlohmann::json positionJson(const Utf16Position& at) { return {{"line", at.line}, {"character", at.character}}; }

nlohmann::json markdown(const std::string& value) { return {{"kind", "markdown"}, {"value", value}}; }

int symbolKindOf(SymbolKind kind) {
    switch (kind) {
        case SymbolKind::Macro: return SYMBOL_FUNCTION;
        case SymbolKind::Label: return SYMBOL_KEY;
        case SymbolKind::Part: return SYMBOL_MODULE;
    }
    return SYMBOL_MODULE;
}

nlohmann::json locationsJson(const RequestDocument& document, const std::vector<FileLocation>& found,
                             const TextOfFile& textOf) {
    nlohmann::json out = nlohmann::json::array();
    for (const FileLocation& location : found) {
        const bool here = location.path.empty() || location.path == document.path;
        const std::string other = here ? std::string() : textOf(location.path);
        const std::string_view text = here ? document.text : std::string_view(other);
        out.push_back({{"uri", here ? document.uri : uriFromPath(location.path)},
                       {"range", rangeJson(toUtf16(text, location.range))}});
    }
    return out;
}

}  // namespace

nlohmann::json rangeJson(const Utf16Range& range) {
    return {{"start", positionJson(range.start)}, {"end", positionJson(range.end)}};
}

nlohmann::json hoverResult(const RequestDocument& document, Utf16Position at) {
    const std::optional<std::string> text = hoverAt(document.text, toBytes(document.text, at), document.english);
    if (!text) return nullptr;
    return {{"contents", markdown(*text)}};
}

nlohmann::json definitionResult(const RequestDocument& document, Utf16Position at, const TextOfFile& textOf) {
    return locationsJson(document, definitionAt(document.text, document.path, toBytes(document.text, at)), textOf);
}

nlohmann::json referencesResult(const RequestDocument& document, Utf16Position at, bool includeDeclaration,
                                const TextOfFile& textOf) {
    const BytePosition where = toBytes(document.text, at);
    return locationsJson(document, referencesAt(document.text, document.path, where, includeDeclaration), textOf);
}

nlohmann::json documentSymbolResult(const RequestDocument& document) {
    nlohmann::json out = nlohmann::json::array();
    for (const DocumentSymbol& symbol : documentSymbols(document.text)) {
        nlohmann::json item = {
            {"name", symbol.name.empty() ? std::string("?") : symbol.name},
            {"kind", symbolKindOf(symbol.kind)},
            {"range", rangeJson(toUtf16(document.text, symbol.range))},
            {"selectionRange", rangeJson(toUtf16(document.text, symbol.selection))},
        };
        if (!symbol.detail.empty()) item["detail"] = symbol.detail;
        out.push_back(std::move(item));
    }
    return out;
}

nlohmann::json completionResult(const RequestDocument& document, Utf16Position at) {
    nlohmann::json items = nlohmann::json::array();
    for (const Completion& completion : completionsAt(document.text, toBytes(document.text, at), document.english)) {
        nlohmann::json item = {{"label", completion.label}, {"kind", COMPLETION_KEYWORD}};
        if (!completion.detail.empty()) item["detail"] = completion.detail;
        if (!completion.documentation.empty()) item["documentation"] = markdown(completion.documentation);
        items.push_back(std::move(item));
    }
    return {{"isIncomplete", false}, {"items", items}};
}

}  // namespace tarvo::lsp
