// The WebAssembly module: the command line as `main`, and one call that
// compiles a song described in JSON, for a page or a worker that has
// written the song into the module's file system.
#include <sys/stat.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>
#include <tarvo/compiler.h>

#include "driver/diagnostic_formats.h"
#include "platform/paths.h"

namespace {

using nlohmann::json;

// Where the caller puts songs and finds the MIDI files.
constexpr char WORK_DIRECTORY[] = "/work/";

// The runtime starts with a mask that gives new files no permission at
// all; a usual one until the host's is set (web/cli.mjs sets Node's).
const mode_t startMask = umask(022);
// The directory is there before the caller's first write.
const bool workDirectoryMade = mkdir(WORK_DIRECTORY, 0777) == 0;

json sourceMapJson(const std::vector<tarvo::SourceMapEntry>& entries) {
    json map = json::array();
    for (const tarvo::SourceMapEntry& entry : entries) {
        map.push_back({{"chunk", entry.chunk},
                       {"time", entry.time},
                       {"channel", entry.channel},
                       {"key", entry.key},
                       {"line", entry.line},
                       {"column", entry.column}});
    }
    return map;
}

std::string compileRequest(const std::string& requestText) {
    const json request = json::parse(requestText);
    tarvo::CompileRequest compile;
    const std::string source = request.value("source", std::string());
    const tarvo::PathParts sourceParts = tarvo::splitPath(source);
    const std::string name = request.value("name", sourceParts.base + sourceParts.ext);
    compile.sourceFile = source;
    compile.options = request.value("options", std::vector<std::string>());
    compile.english = request.value("english", false);
    compile.lint = request.value("lint", false);
    compile.recordSourceMap = request.value("sourceMap", false);
    compile.midiInMemory = true;
    compile.printMessages = false;

    const tarvo::CompileResult result = tarvo::compile(compile);
    json diagnostics = json::array();
    for (const tarvo::Diagnostic& diagnostic : result.diagnostics) {
        if (diagnostic.kind == tarvo::DiagnosticKind::Progress) continue;
        json record = json::parse(tarvo::diagnosticJson(diagnostic));
        // The program names the song by its full path; the caller's name
        // is the one its user knows.
        if (record.value("file", std::string()) == source) record["file"] = name;
        diagnostics.push_back(std::move(record));
    }
    json midi = nullptr;
    if (result.ok()) {
        const std::string path = WORK_DIRECTORY + tarvo::splitPath(name).base + ".mid";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(result.midi.data(), static_cast<std::streamsize>(result.midi.size()));
        if (out.flush()) midi = path;
    }
    return json{{"exitCode", result.exitCode},
                {"diagnostics", std::move(diagnostics)},
                {"midi", std::move(midi)},
                {"sourceMap", sourceMapJson(result.sourceMap)}}
        .dump();
}

}  // namespace

extern "C" const char* tarvo_web_compile(const char* requestJson) {
    // Valid until the next call, as the caller is told.
    static std::string answer;
    try {
        answer = compileRequest(requestJson == nullptr ? "" : requestJson);
    } catch (const std::exception& failure) {
        answer = json{{"exitCode", -1}, {"error", failure.what()}, {"diagnostics", json::array()},
                      {"midi", nullptr}, {"sourceMap", json::array()}}
                     .dump(-1, ' ', false, json::error_handler_t::replace);
    }
    return answer.c_str();
}

int main(int argc, char* argv[]) { return tarvo::runCommandLine(argc, argv); }
