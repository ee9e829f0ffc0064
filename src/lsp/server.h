// The language server: reads the client's messages, keeps the documents it
// opens, compiles each one from memory when it has been quiet a moment and
// publishes what the compiler reports. Single-threaded: waiting for input
// is where the debounce happens.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "lsp/feature_requests.h"
#include "lsp/json_rpc.h"

namespace tarvo::lsp {

// How long a document must be left alone after a change before it is
// compiled again.
constexpr std::chrono::milliseconds QUIET_BEFORE_COMPILE{200};

class Server {
  public:
    // programPath: where a configuration file or an include not found
    // beside the song is looked for, as for the command line.
    Server(int input, int output, std::string programPath);
    // Serves until exit or the end of the input; the process's exit code.
    int run();

  private:
    using Clock = std::chrono::steady_clock;
    struct Document {
        std::string path;  // empty when the URI names no file
        std::string text;
        long version = 0;
        bool pending = false;  // changed since last compiled
        Clock::time_point changedAt;
        SoundingNotes sounding;  // of the last compile
    };

    void dispatch(const std::string& body);
    void request(const nlohmann::json& id, const std::string& method, const nlohmann::json& params);
    void notification(const std::string& method, const nlohmann::json& params);
    nlohmann::json answer(const std::string& method, const nlohmann::json& params);
    nlohmann::json initialize(const nlohmann::json& params);
    void configure(const nlohmann::json& settings);

    void open(const nlohmann::json& params);
    void change(const nlohmann::json& params);
    void save(const nlohmann::json& params);
    void close(const nlohmann::json& params);
    void compile(const std::string& uri, Document& document);
    void compileQuietDocuments();
    int millisecondsUntilNextCompile() const;

    Document* documentOf(const nlohmann::json& params);
    std::string textOfFile(const std::string& path) const;

    void send(const nlohmann::json& message);
    void respond(const nlohmann::json& id, const nlohmann::json& result);
    void respondError(const nlohmann::json& id, int code, const std::string& message);

    MessageReader reader_;
    int output_;
    std::string programPath_;
    std::map<std::string, Document> documents_;
    bool initialized_ = false;
    bool shutDown_ = false;
    std::optional<int> exitCode_;
    bool english_ = false;
    std::vector<std::string> initializationOptions_;
    std::vector<std::string> settingsOptions_;
};

}  // namespace tarvo::lsp
