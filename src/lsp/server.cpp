/*
 * Runs the session with the client: run waits for a message or for a document to fall quiet,
 * dispatch parses the body and sorts it into request or notification, and the handlers answer or
 * change the server's state. initialized_ and shutDown_ decide what is accepted: requests other
 * than initialize are refused before it, further requests are refused after shutdown, and exit
 * ends the loop through exitCode_. Handlers report bad parameters by letting JSON exceptions rise
 * to dispatch, which turns them into an error response or a log line.
 */
#include "lsp/server.h"

#include <algorithm>
#include <iostream>
#include <utility>

#include "lsp/feature_requests.h"

namespace tarvo::lsp {

namespace {

using nlohmann::json;

// JSON-RPC's and the protocol's error codes.
constexpr int PARSE_ERROR = -32700;
constexpr int INVALID_REQUEST = -32600;
constexpr int METHOD_NOT_FOUND = -32601;
constexpr int INVALID_PARAMS = -32602;
constexpr int INTERNAL_ERROR = -32603;
constexpr int SERVER_NOT_INITIALIZED = -32002;

constexpr int FULL_TEXT_SYNC = 1;
constexpr int EXIT_AFTER_SHUTDOWN = 0;
constexpr int EXIT_WITHOUT_SHUTDOWN = 1;
constexpr const char* SETTINGS_SECTION = "tarvo32";
// Entries that are not strings are skipped and a value that is not an array gives no words, so
// ["-a", 3] yields just "-a" and no error.
std::vector<std::string> optionWords(const json& value) {
    std::vector<std::string> words;
    if (!value.is_array()) return words;
    for (const json& word : value)
        if (word.is_string()) words.push_back(word.get<std::string>());
    return words;
}

Utf16Position positionParam(const json& params) {
    const json& at = params.at("position");
    return {at.at("line").get<int>(), at.at("character").get<int>()};
}

}  // namespace

Server::Server(int input, int output, std::string programPath)
    : reader_(input), output_(output), programPath_(std::move(programPath)) {}

int Server::run() {
    std::string body, problem;
    while (!exitCode_) {
        switch (reader_.next(millisecondsUntilNextCompile(), body, problem)) {
            case MessageReader::Status::Message: dispatch(body); break;
            case MessageReader::Status::BadHeader:
                std::cerr << "tarvo32-lsp: " << problem << "\n";
                // The id of the request cannot be known here, so the response carries null, as
                // JSON-RPC asks. The loop then goes on with the next message.
                respondError(nullptr, PARSE_ERROR, problem);
                break;
            case MessageReader::Status::Timeout: break;
            case MessageReader::Status::Closed: return shutDown_ ? EXIT_AFTER_SHUTDOWN : EXIT_WITHOUT_SHUTDOWN;
        }
        // Runs after messages as well as timeouts, so steady traffic about one document does not
        // hold back another that is already due.
        compileQuietDocuments();
    }
    return *exitCode_;
}

void Server::dispatch(const std::string& body) {
    // With false as the last argument a syntax error gives a discarded value instead of an
    // exception, which the try below would not cover.
    const json message = json::parse(body, nullptr, false);
    if (message.is_discarded()) {
        respondError(nullptr, PARSE_ERROR, "the message is not valid JSON");
        return;
    }
    const bool isObject = message.is_object();
    const json id = isObject && message.contains("id") ? message["id"] : json();
    const bool hasMethod = isObject && message.contains("method") && message["method"].is_string();
    if (!hasMethod) {
        // A response to us: we send no requests, so there is none to wait for.
        if (!isObject || (!message.contains("result") && !message.contains("error")))
            respondError(id, INVALID_REQUEST, "a message needs a method");
        return;
    }
    const std::string method = message["method"].get<std::string>();
    const json params = message.contains("params") ? message["params"] : json::object();
    try {
        // The presence of id makes a message a request, even when its value is null.
        // json::exception derives from std::exception, so its handler must stay first or bad
        // parameters would be reported as internal errors.
        if (message.contains("id")) request(id, method, params);
        else notification(method, params);
    } catch (const json::exception& e) {
        // A notification has no answer: the client's log is all there is.
        if (message.contains("id")) respondError(id, INVALID_PARAMS, std::string("invalid parameters: ") + e.what());
        else std::cerr << "tarvo32-lsp: " << method << ": invalid parameters: " << e.what() << "\n";
    } catch (const std::exception& e) {
        if (message.contains("id")) respondError(id, INTERNAL_ERROR, e.what());
        else std::cerr << "tarvo32-lsp: " << method << ": " << e.what() << "\n";
    }
}

void Server::request(const json& id, const std::string& method, const json& params) {
    if (method == "initialize") {
        if (initialized_) return respondError(id, INVALID_REQUEST, "the server is initialized already");
        respond(id, initialize(params));
        // Set after initialize returns, so a call that throws on bad parameters leaves the client
        // free to try again.
        initialized_ = true;
        return;
    }
    if (!initialized_) return respondError(id, SERVER_NOT_INITIALIZED, "the server is not initialized yet");
    if (shutDown_) return respondError(id, INVALID_REQUEST, "the server is shutting down");
    if (method == "shutdown") {
        shutDown_ = true;
        return respond(id, nullptr);
    }
    const json result = answer(method, params);
    // Discarded stands for an unknown method, while a plain null is a valid result, as when answer
    // finds no document.
    if (result.is_discarded()) return respondError(id, METHOD_NOT_FOUND, "unknown method " + method);
    respond(id, result);
}

// The answer to a request on a document; discarded for a method not served.
json Server::answer(const std::string& method, const json& params) {
    static const std::vector<std::string> served = {"textDocument/hover", "textDocument/definition",
                                                    "textDocument/references", "textDocument/documentSymbol",
                                                    "textDocument/completion"};
    // Checked before params are read, so an unknown method is reported as such even when its
    // parameters are malformed.
    if (std::find(served.begin(), served.end(), method) == served.end()) return json::value_t::discarded;
    const Document* document = documentOf(params);
    if (document == nullptr) return nullptr;
    // The sounding notes belong to the last compiled text. While a change is pending they may not
    // fit the current text, so the handlers get null instead.
    const RequestDocument on{document->text, document->pending ? nullptr : &document->sounding, document->path,
                             params.at("textDocument").at("uri").get<std::string>(), english_};
    const TextOfFile textOf = [this](const std::string& path) { return textOfFile(path); };
    if (method == "textDocument/hover") return hoverResult(on, positionParam(params));
    if (method == "textDocument/definition") return definitionResult(on, positionParam(params), textOf);
    if (method == "textDocument/references") {
        const bool withDeclaration = params.value("context", json::object()).value("includeDeclaration", false);
        return referencesResult(on, positionParam(params), withDeclaration, textOf);
    }
    if (method == "textDocument/documentSymbol") return documentSymbolResult(on);
    // Completion is what remains of served: a method added to that list needs its own branch
    // above, or it would be answered as completion.
    return completionResult(on, positionParam(params));
}

json Server::initialize(const json& params) {
    const json locale = params.value("locale", json());
    // The prefix test accepts "en" as well as "en-US"; a locale that starts otherwise, or none,
    // selects the Japanese messages.
    english_ = locale.is_string() && locale.get<std::string>().rfind("en", 0) == 0;
    const json options = params.value("initializationOptions", json::object());
    if (options.is_object()) initializationOptions_ = optionWords(options.value("options", json()));
    const json capabilities = {
        {"textDocumentSync", {{"openClose", true}, {"change", FULL_TEXT_SYNC}, {"save", {{"includeText", false}}}}},
        {"hoverProvider", true},
        {"definitionProvider", true},
        {"referencesProvider", true},
        {"documentSymbolProvider", true},
        // Extended commands begin with '*'.
        {"completionProvider", {{"triggerCharacters", {"*"}}}},
    };
    return {{"capabilities", capabilities}, {"serverInfo", {{"name", "tarvo32-lsp"}, {"version", TARVO_VERSION}}}};
}

void Server::notification(const std::string& method, const json& params) {
    if (method == "exit") {
        exitCode_ = shutDown_ ? EXIT_AFTER_SHUTDOWN : EXIT_WITHOUT_SHUTDOWN;
        return;
    }
    // Before initialize the protocol drops every notification but exit.
    if (!initialized_) return;
    if (method == "textDocument/didOpen") open(params);
    else if (method == "textDocument/didChange") change(params);
    else if (method == "textDocument/didSave") save(params);
    else if (method == "textDocument/didClose") close(params);
    else if (method == "workspace/didChangeConfiguration") configure(params.value("settings", json()));
}

void Server::configure(const json& settings) {
    if (!settings.is_object() || !settings.contains(SETTINGS_SECTION)) return;
    const json& ours = settings[SETTINGS_SECTION];
    if (!ours.is_object()) return;
    // A section without an options array clears the earlier settings options, while settings
    // without the section leave them as they were.
    settingsOptions_ = optionWords(ours.value("options", json()));
    // The options can change the result of any document, so all are compiled here without waiting
    // for the quiet time.
    for (auto& [uri, document] : documents_) compile(uri, document);
}

}  // namespace tarvo::lsp
