/*
 * Turns what the text readers find into protocol JSON. A request that carries a position has it
 * converted to bytes against the document's text and passed to a reader, and byte ranges that come
 * back are converted to UTF-16 against the text they lie in, which for another file is fetched
 * through textOf. Hover joins two sources, the reader's text and the sounding times from the
 * compile's source map. Nothing is kept between calls.
 */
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

// When the notes made at this byte (a note letter, or a macro call whose
// text holds notes) sound: bar, step, track, channel and key, the first
// few of them when a repeat plays them again and again.
std::string soundingTimes(const RequestDocument& document, BytePosition at) {
    constexpr std::size_t SHOWN = 8;
    // A failed compile leaves bars empty though notes may be filled, so bars decides whether times
    // can be shown at all.
    if (document.sounding == nullptr || !document.sounding->bars) return {};
    std::string lines;
    std::size_t found = 0;
    for (const SourceMapEntry& note : document.sounding->notes) {
        if (note.line != at.line + 1 || note.column != at.column + 1) continue;
        // Counting goes on past the limit because the closing line needs the total: 11 matches
        // give eight lines and "and 3 more".
        if (++found > SHOWN) continue;
        const std::string bar = document.sounding->bars->at(static_cast<std::uint64_t>(note.time));
        // Channels are held from 0 and shown from 1, while the track number is shown as stored.
        lines += document.english ? "- " + bar + " (step " + std::to_string(note.time) + "), track " +
                                        std::to_string(note.chunk) + ", channel " + std::to_string(note.channel + 1) +
                                        ", key " + std::to_string(note.key) + "\n"
                                  : "- " + bar + "（" + std::to_string(note.time) + " ステップ）トラック " +
                                        std::to_string(note.chunk) + "、チャンネル " +
                                        std::to_string(note.channel + 1) + "、キー " + std::to_string(note.key) + "\n";
    }
    if (found == 0) return {};
    std::string head = document.english ? "**Sounds at** (bar:beat:step)\n\n" : "**発音**（小節:拍:ステップ）\n\n";
    if (found > SHOWN)
        lines += document.english ? "- and " + std::to_string(found - SHOWN) + " more\n"
                                  : "- ほか " + std::to_string(found - SHOWN) + " 回\n";
    return head + lines;
}

int symbolKindOf(SymbolKind kind) {
    switch (kind) {
        case SymbolKind::Macro: return SYMBOL_FUNCTION;
        case SymbolKind::Label: return SYMBOL_KEY;
        case SymbolKind::Part: return SYMBOL_MODULE;
    }
    // Reached only by a value outside the enumeration; without a default label a compiler can warn
    // when a new kind is left out.
    return SYMBOL_MODULE;
}

nlohmann::json locationsJson(const RequestDocument& document, const std::vector<FileLocation>& found,
                             const TextOfFile& textOf) {
    // Made an array at once, so that finding nothing answers [] and not null.
    nlohmann::json out = nlohmann::json::array();
    for (const FileLocation& location : found) {
        const bool here = location.path.empty() || location.path == document.path;
        // Owns the other file's text while the view below points into it; columns cannot be
        // converted without the very line they lie on.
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
    const BytePosition where = toBytes(document.text, at);
    std::string text = hoverAt(document.text, where, document.english).value_or("");
    const std::string times = soundingTimes(document, where);
    if (!times.empty()) text += (text.empty() ? "" : "\n\n---\n\n") + times;
    // Null is the protocol's answer for no hover. Times alone are enough for one, and the rule
    // between the two parts is added only when both are there.
    if (text.empty()) return nullptr;
    return {{"contents", markdown(text)}};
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
        // The protocol wants a name that is not empty, hence the question mark.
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
    // A complete list lets the client narrow it by itself as more letters are typed, without
    // asking again.
    return {{"isIncomplete", false}, {"items", items}};
}

}  // namespace tarvo::lsp
