/*
 * Converts between file URIs and paths byte by byte, so that decoding what uriFromPath made from
 * an absolute path gives the same path back.
 */
#include "lsp/uri.h"

#include <cctype>

#include "streams/lexer.h"

namespace tarvo::lsp {

namespace {

constexpr std::string_view FILE_SCHEME = "file://";
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr int HEX_BASE = 16;

int hexValue(char c) { return hexDigitValue(static_cast<unsigned char>(c)); }

bool keptAsIs(unsigned char c) {
    return std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string pathFromUri(std::string_view uri) {
    if (uri.substr(0, FILE_SCHEME.size()) != FILE_SCHEME) return {};
    std::string_view rest = uri.substr(FILE_SCHEME.size());
    // An authority ("file://host/path") names this machine or no other.
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    rest = rest.substr(slash);
    std::string path;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        // A percent sign without two hex digits after it is copied as it stands, so "/100%" keeps
        // its last character; "%20" gives 2 * 16 + 0 = 32, a space.
        if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
            path += static_cast<char>(hexValue(rest[i + 1]) * HEX_BASE + hexValue(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::string uriFromPath(std::string_view path) {
    std::string uri(FILE_SCHEME);
    for (const char c : path) {
        // isalnum needs a non-negative value and char may be signed. Bytes outside ASCII are
        // encoded one at a time, so E3 becomes "%E3".
        const auto b = static_cast<unsigned char>(c);
        if (keptAsIs(b)) {
            uri += c;
        } else {
            uri += '%';
            uri += HEX_DIGITS[b / HEX_BASE];
            uri += HEX_DIGITS[b % HEX_BASE];
        }
    }
    return uri;
}

std::string folderOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    // The root keeps its slash: "/b.mml" gives "/", since an empty result would mean the path has
    // no folder.
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

}  // namespace tarvo::lsp
