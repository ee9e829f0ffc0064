#include "driver/diagnostic_formats.h"

#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/console.h"

namespace tarvo {

namespace {

constexpr const char* PROGRAM_NAME = "tarvo32";

// Keys in the order written, severity first, for people who read the lines too.
using Json = nlohmann::ordered_json;

bool isMessage(const Diagnostic& d) { return d.kind != DiagnosticKind::Progress; }

const char* severity(const Diagnostic& d) { return d.kind == DiagnosticKind::Error ? "error" : "warning"; }

void put(std::FILE* out, std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), out); }

// The excerpt as the console shows it, without colours, ending in one line feed.
std::string shownLine(const Excerpt& e) {
    std::string line = e.shownBefore + e.shownSpan + e.shownAfter;
    if (line.empty() || line.back() != '\n') line += '\n';
    return line;
}

// Bytes that are not whole UTF-8 characters become their notation, so a
// JSON string always holds valid UTF-8.
std::string wholeUtf8(std::string_view bytes) {
    std::string out;
    while (!bytes.empty()) {
        const std::size_t n = characterLength(bytes, SongText::Utf8);
        const auto first = static_cast<unsigned char>(bytes[0]);
        if (n == 1 && first >= 0x80)
            out += byteNotation(first);
        else
            out.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    return out;
}

// Song bytes (names, paths, lines) read as the excerpt reads them.
std::string songUtf8(std::string_view bytes) {
    return wholeUtf8(songTextKind(bytes) == SongText::Utf8 ? std::string(bytes) : cp932ToUtf8(bytes));
}

// Text in the console's encoding, as UTF-8.
std::string consoleUtf8(std::string_view text) {
    return wholeUtf8(consoleEncoding() == ConsoleEncoding::ShiftJis ? cp932ToUtf8(text) : std::string(text));
}

// The raw text is exact when it is UTF-8 through and through; an argument
// of song bytes in another encoding, or one byte of a character, is taken
// from the console's text, which shows the song's characters whole.
std::string messageUtf8(const Diagnostic& d) {
    return isValidUtf8(d.rawText) ? d.rawText : consoleUtf8(d.text);
}

void addPosition(Json& record, const Diagnostic& d) {
    if (!d.hasPosition) {
        for (const char* key : {"file", "line", "column", "endColumn", "byteColumn", "excerpt"}) record[key] = nullptr;
        return;
    }
    const Excerpt& e = d.excerpt;
    record["file"] = songUtf8(d.fileName);
    record["line"] = d.line;
    record["column"] = e.present ? e.startCharacter : 1;
    record["endColumn"] = e.present ? e.endCharacter : 1;
    record["byteColumn"] = e.present ? e.startByte : 1;
    if (e.present) {
        std::string line = shownLine(e);
        line.pop_back();
        record["excerpt"] = consoleUtf8(line);
    } else {
        record["excerpt"] = nullptr;
    }
    if (e.macro == MacroOrigin::Yes) {
        Json macro = Json::object();
        if (e.macroNumber >= 0) macro["number"] = e.macroNumber;
        if (!e.macroName.empty()) macro["name"] = songUtf8(e.macroName);
        record["macro"] = macro;
    }
    if (!e.includedFile.empty()) record["include"] = songUtf8(e.includedFile);
}

}  // namespace

std::string messageCode(const Diagnostic& d) {
    char text[16];
    std::snprintf(text, sizeof text, "%c%03d", d.kind == DiagnosticKind::Error ? 'E' : 'W', d.number);
    return text;
}

std::string diagnosticJson(const Diagnostic& d) {
    Json record = Json::object();
    record["severity"] = severity(d);
    record["code"] = messageCode(d);
    record["message"] = messageUtf8(d);
    record["message_en"] = songUtf8(d.englishText);
    addPosition(record, d);
    // Every string is whole UTF-8 already; replacing is the last guard, as
    // a message must never end the run.
    return record.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void JsonSink::write(const Diagnostic& d) {
    if (!isMessage(d)) return;
    put(out_, diagnosticJson(d) + "\n");
}

void GccSink::write(const Diagnostic& d) {
    if (!isMessage(d)) return;
    const std::string& text = english_ && !d.englishShown.empty() ? d.englishShown : d.text;
    const std::string tail = std::string(severity(d)) + ": " + text + " [" + messageCode(d) + "]\n";
    if (!d.hasPosition) {
        put(out_, std::string(PROGRAM_NAME) + ": " + tail);
        return;
    }
    const Excerpt& e = d.excerpt;
    const int column = e.present ? e.startCharacter : 1;
    put(out_, d.fileName + ":" + std::to_string(d.line) + ":" + std::to_string(column) + ": " + tail);
    if (!e.present) return;
    put(out_, shownLine(e));
    const std::string caret = caretLine(e);
    if (!caret.empty()) put(out_, caret + "\n");
}

std::unique_ptr<DiagnosticSink> makeFormatSink(MessageFormat format, std::FILE* out, bool english,
                                               const Settings* settings) {
    switch (format) {
        case MessageFormat::Gcc:
            return std::make_unique<GccSink>(out, english);
        case MessageFormat::Json:
            return std::make_unique<JsonSink>(out);
        case MessageFormat::Console:
            break;
    }
    return std::make_unique<ConsoleSink>(settings, english);
}

std::string heldBackJson(const std::string& text, long count) {
    const Json note = {{"severity", "note"}, {"message", text}, {"held_back", count}};
    return note.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tarvo
