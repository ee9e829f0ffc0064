/*
 * Turns the compiler's records into the JSON diagnostics a client shows. For each record kept,
 * rangeOf picks the highlighted span or falls back to a whole line, readable makes the message
 * UTF-8, and relatedOf adds notes about an included file or a macro. Positions are measured
 * against the text passed in, so it must be the text the records were made from. The helpers keep
 * no state between records.
 */
#include "lsp/published_diagnostics.h"

#include "driver/diagnostic_formats.h"
#include "lsp/feature_requests.h"
#include "lsp/positions.h"
#include "platform/console.h"
#include "lsp/uri.h"

namespace tarvo::lsp {

namespace {

constexpr int SEVERITY_ERROR = 1;
constexpr int SEVERITY_WARNING = 2;
constexpr const char* SOURCE = "tarvo32";

// The end column is in UTF-16 units, so the four-byte line "あb" ends at character 2. lineAt gives
// an empty line past the last one, which makes the range empty instead of failing.
Utf16Range wholeLine(std::string_view text, int line) {
    const std::string_view whole = lineAt(text, line);
    return {{line, 0}, {line, utf16Column(whole, static_cast<int>(whole.size()))}};
}

// The highlight, where the excerpt's bytes are those of the document at
// its offset; otherwise the whole line the record names.
Utf16Range rangeOf(const Diagnostic& record, std::string_view text) {
    if (!record.hasPosition || record.line < 1) return wholeLine(text, 0);
    const int line = static_cast<int>(record.line - 1);
    const Excerpt& excerpt = record.excerpt;
    if (!excerpt.present || !excerpt.includedFile.empty() || excerpt.lineOffset < 0) return wholeLine(text, line);
    const auto offset = static_cast<std::size_t>(excerpt.lineOffset);
    // The offset is checked first because substr throws past the end of the text. Comparing the
    // bytes catches an excerpt that dropped a carriage return or escape byte inside the line,
    // which would shift the columns after it.
    if (offset > text.size() || text.substr(offset, excerpt.line.size()) != excerpt.line) return wholeLine(text, line);
    const BytePosition first = positionOfOffset(text, excerpt.lineOffset);
    // startByte and endByte count from 1 within the excerpt, which may begin partway into a long
    // line. With first.column 40, startByte 6 and endByte 9, the span runs from byte column 45 up
    // to, not including, 48.
    const ByteRange span{{first.line, first.column + excerpt.startByte - 1},
                         {first.line, first.column + excerpt.endByte - 1}};
    return toUtf16(text, span);
}

// Number 0 counts as a macro number; with neither name nor number the result is empty and
// relatedOf uses its wording without a name.
std::string macroNameOf(const Excerpt& excerpt) {
    if (!excerpt.macroName.empty()) return "'" + excerpt.macroName;
    if (excerpt.macroNumber >= 0) return "M" + std::to_string(excerpt.macroNumber);
    return {};
}

// The included file as the song names it is relative to the song's folder.
std::string includedPath(const std::string& file, const std::string& folder) {
    if (file.empty() || file[0] == '/' || folder.empty()) return file;
    // A folder of "/" already ends in a slash, so "inc.mml" becomes "/inc.mml", not "//inc.mml".
    return folder + (folder.back() == '/' ? "" : "/") + file;
}

nlohmann::json relatedOf(const Diagnostic& record, const std::string& uri, const Utf16Range& range,
                         bool english) {
    nlohmann::json related = nlohmann::json::array();
    const Excerpt& excerpt = record.excerpt;
    if (!excerpt.includedFile.empty()) {
        const Utf16Range top{{0, 0}, {0, 0}};
        related.push_back({{"location", {{"uri", uriFromPath(includedPath(excerpt.includedFile, folderOf(pathFromUri(uri))))}, {"range", rangeJson(top)}}},
                           {"message", (english ? "in the included file " : "インクルードファイル ") +
                                           excerpt.includedFile}});
    }
    if (excerpt.macro == MacroOrigin::Yes) {
        const std::string name = macroNameOf(excerpt);
        std::string message = english ? "inside the macro" : "マクロの中";
        if (!name.empty()) message = english ? "inside the macro " + name : "マクロ " + name + " の中";
        related.push_back({{"location", {{"uri", uri}, {"range", rangeJson(range)}}}, {"message", message}});
    }
    return related;
}

// The English texts hold the arguments' own bytes, which in an old song
// are Shift-JIS; a byte that converts to nothing is replaced when the
// message is written.
std::string readable(const std::string& text) { return isValidUtf8(text) ? text : cp932ToUtf8(text); }

}  // namespace

nlohmann::json diagnosticsOf(const std::vector<Diagnostic>& records, std::string_view text,
                             const std::string& uri, bool english) {
    nlohmann::json out = nlohmann::json::array();
    for (const Diagnostic& record : records) {
        if (record.kind == DiagnosticKind::Progress) continue;
        const Utf16Range range = rangeOf(record, text);
        // `text` is in the console's encoding, which the server sets to UTF-8.
        const std::string message = readable(english && !record.englishText.empty() ? record.englishText : record.text);
        nlohmann::json diagnostic = {
            {"range", rangeJson(range)},
            {"severity", record.kind == DiagnosticKind::Error ? SEVERITY_ERROR : SEVERITY_WARNING},
            {"code", messageCode(record)},
            {"source", SOURCE},
            {"message", message},
        };
        nlohmann::json related = relatedOf(record, uri, range, english);
        if (!related.empty()) diagnostic["relatedInformation"] = std::move(related);
        out.push_back(std::move(diagnostic));
    }
    return out;
}

}  // namespace tarvo::lsp
