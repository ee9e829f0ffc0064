// file:// URIs as the client names documents, and the paths they stand for.
#pragma once

#include <string>
#include <string_view>

namespace tarvo::lsp {

// The percent-decoded path of a file URI ("file:///a%20b/c.mml" gives
// "/a b/c.mml"); empty for any other URI.
std::string pathFromUri(std::string_view uri);
// The file URI of an absolute path, its reserved bytes percent-encoded.
std::string uriFromPath(std::string_view path);
// The folder of a path, without the final slash; "" when it has none.
std::string folderOf(std::string_view path);

}  // namespace tarvo::lsp
