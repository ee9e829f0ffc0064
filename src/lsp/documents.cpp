// The server's documents: what the client opens, changes and closes, and
// their compilation.
#include <fstream>
#include <iterator>

#include <tarvo/compiler.h>

#include "lsp/published_diagnostics.h"
#include "lsp/server.h"
#include "lsp/uri.h"

namespace tarvo::lsp {

namespace {

using nlohmann::json;

constexpr std::size_t MAX_OTHER_FILE_BYTES = 16u * 1024u * 1024u;
// Errors do not stop the compilation, so that the editor shows the
// mistakes of both passes at once.
constexpr const char* EVERY_PASS_OPTION = "/IE";
// Unnamed documents compile under this name from the current directory.
constexpr const char* UNNAMED_SONG = "song.mml";

}  // namespace

Server::Document* Server::documentOf(const json& params) {
    const auto found = documents_.find(params.at("textDocument").at("uri").get<std::string>());
    return found == documents_.end() ? nullptr : &found->second;
}

void Server::open(const json& params) {
    const json& item = params.at("textDocument");
    const std::string uri = item.at("uri").get<std::string>();
    Document& document = documents_[uri];
    document.path = pathFromUri(uri);
    document.text = item.at("text").get<std::string>();
    document.version = item.value("version", 0L);
    compile(uri, document);
}

void Server::change(const json& params) {
    Document* document = documentOf(params);
    if (document == nullptr) return;
    // Full synchronisation: the last change holds the whole text.
    const json& changes = params.at("contentChanges");
    if (!changes.is_array() || changes.empty()) return;
    document->text = changes.back().at("text").get<std::string>();
    document->version = params.at("textDocument").value("version", document->version);
    document->pending = true;
    document->changedAt = Clock::now();
}

void Server::save(const json& params) {
    Document* document = documentOf(params);
    if (document == nullptr) return;
    if (params.contains("text") && params["text"].is_string()) document->text = params["text"].get<std::string>();
    compile(params.at("textDocument").at("uri").get<std::string>(), *document);
}

void Server::close(const json& params) {
    const std::string uri = params.at("textDocument").at("uri").get<std::string>();
    documents_.erase(uri);
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
}

void Server::compile(const std::string& uri, Document& document) {
    document.pending = false;
    CompileRequest request;
    request.options = {EVERY_PASS_OPTION};
    request.options.insert(request.options.end(), initializationOptions_.begin(), initializationOptions_.end());
    request.options.insert(request.options.end(), settingsOptions_.begin(), settingsOptions_.end());
    // The text as the client holds it, unsaved changes and all, in UTF-8:
    // the client has decoded an old Shift-JIS song already, and its
    // columns are counted in what it shows.
    request.sourceText = SourceText{document.text, document.path.empty() ? UNNAMED_SONG : document.path};
    request.baseDirectory = folderOf(document.path);
    request.programPath = programPath_;
    request.midiInMemory = true;
    request.collectDiagnostics = true;
    request.english = english_;
    request.recordSourceMap = true;
    CompileResult result = tarvo::compile(request);
    document.sounding.notes = std::move(result.sourceMap);
    document.sounding.bars.reset();
    if (result.ok()) document.sounding.bars.emplace(result.midi);
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/publishDiagnostics"},
          {"params",
           {{"uri", uri},
            {"version", document.version},
            {"diagnostics", diagnosticsOf(result.diagnostics, document.text, uri, english_)}}}});
}

void Server::compileQuietDocuments() {
    const Clock::time_point now = Clock::now();
    for (auto& [uri, document] : documents_)
        if (document.pending && now - document.changedAt >= QUIET_BEFORE_COMPILE) compile(uri, document);
}

int Server::millisecondsUntilNextCompile() const {
    std::optional<Clock::time_point> first;
    for (const auto& [uri, document] : documents_)
        if (document.pending && (!first || document.changedAt < *first)) first = document.changedAt;
    if (!first) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*first + QUIET_BEFORE_COMPILE - Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

std::string Server::textOfFile(const std::string& path) const {
    for (const auto& [uri, document] : documents_)
        if (document.path == path) return document.text;
    std::ifstream in(path, std::ios::binary);
    std::string text;
    char chunk[4096];
    while (in && text.size() < MAX_OTHER_FILE_BYTES) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    return text;
}

void Server::send(const json& message) {
    // A stray byte that is no UTF-8 becomes U+FFFD rather than an exception.
    writeMessage(output_, message.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Server::respond(const json& id, const json& result) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"result", result}});
}

void Server::respondError(const json& id, int code, const std::string& message) {
    send({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

}  // namespace tarvo::lsp
