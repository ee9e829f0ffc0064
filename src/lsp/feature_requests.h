// The results of the requests that read the text (hover, definition,
// references, symbols, completion) in the protocol's types: the readers in
// features.h count bytes, the protocol UTF-16 units.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "lsp/positions.h"

namespace tarvo::lsp {

// The text of another file a location points into, to count its columns.
using TextOfFile = std::function<std::string(const std::string& path)>;

struct RequestDocument {
    std::string_view text;
    std::string path;  // empty when the document is no file
    std::string uri;
    bool english = false;
};

nlohmann::json hoverResult(const RequestDocument& document, Utf16Position at);
nlohmann::json definitionResult(const RequestDocument& document, Utf16Position at, const TextOfFile& textOf);
nlohmann::json referencesResult(const RequestDocument& document, Utf16Position at, bool includeDeclaration,
                                const TextOfFile& textOf);
nlohmann::json documentSymbolResult(const RequestDocument& document);
nlohmann::json completionResult(const RequestDocument& document, Utf16Position at);

nlohmann::json rangeJson(const Utf16Range& range);

}  // namespace tarvo::lsp
