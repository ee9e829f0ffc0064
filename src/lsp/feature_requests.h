// The results of the requests that read the text (hover, definition,
// references, symbols, completion) in the protocol's types: the readers in
// features.h count bytes, the protocol UTF-16 units.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tarvo/compiler.h>

#include "driver/listing.h"
#include "lsp/positions.h"

namespace tarvo::lsp {

// The text of another file a location points into, to count its columns.
using TextOfFile = std::function<std::string(const std::string& path)>;

// What the last compile of a document made: where each note sounds. Empty
// when it failed, or when the text has changed since.
struct SoundingNotes {
    std::vector<SourceMapEntry> notes;
    std::optional<BarClock> bars;
};

struct RequestDocument {
    std::string_view text;
    const SoundingNotes* sounding = nullptr;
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
