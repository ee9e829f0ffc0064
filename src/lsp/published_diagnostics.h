// The compiler's records of one compilation of a document, as the
// protocol's diagnostics of that document.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tarvo/diagnostic.h>

namespace tarvo::lsp {

// text is what was compiled, uri the document's. Progress records are
// left out.
nlohmann::json diagnosticsOf(const std::vector<Diagnostic>& records, std::string_view text,
                             const std::string& uri, bool english);

}  // namespace tarvo::lsp
