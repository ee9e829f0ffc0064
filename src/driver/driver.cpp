#include <tarvo/compiler.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/limits.h"
#include "base/messages.h"
#include "base/options.h"
#include "driver/config.h"
#include "driver/message_printer.h"
#include "events/event_store.h"
#include "macro/excerpt.h"
#include "macro/label_table.h"
#include "macro/macro_expander.h"
#include "macro/source_stream.h"
#include "smf/smf_writer.h"
#include "song/song_interpreter.h"
#include "streams/expansion_stream.h"
#include "streams/song_characters.h"

namespace tarvo {

namespace {

// Where the messages of a run go: the console, the result, the caller's
// callback, as the request asks.
class RequestSink final : public DiagnosticSink {
  public:
    RequestSink(const CompileRequest& request, const Settings& settings) : printer(request, settings), request_(request) {}
    void write(const Diagnostic& diagnostic) override {
        if (request_.printMessages) printer.write(diagnostic);
        if (request_.collectDiagnostics) records.push_back(diagnostic);
        if (request_.onDiagnostic) request_.onDiagnostic(diagnostic);
    }
    void take(Diagnostic&& diagnostic) override {
        if (request_.printMessages) printer.write(diagnostic);
        if (!request_.collectDiagnostics) {
            if (request_.onDiagnostic) request_.onDiagnostic(diagnostic);
            return;
        }
        records.push_back(std::move(diagnostic));
        if (request_.onDiagnostic) request_.onDiagnostic(records.back());
    }
    // Unless someone keeps or watches the records, a part letter is only
    // its bytes on the console.
    // A kept record is made where it is kept.
    void writeProgressBytes(std::string_view bytes) override {
        if (request_.printMessages) printer.writeProgressBytes(bytes);
        if (request_.collectDiagnostics) {
            Diagnostic& record = records.emplace_back();
            fillProgressBytes(record, bytes);
            if (request_.onDiagnostic) request_.onDiagnostic(record);
        } else if (request_.onDiagnostic) {
            Diagnostic record;
            fillProgressBytes(record, bytes);
            request_.onDiagnostic(record);
        }
    }
    MessagePrinter printer;
    std::vector<Diagnostic> records;

  private:
    const CompileRequest& request_;
};

// Everything one run makes, and the one owner of each, for the whole run,
// which it ends also when a fatal error unwinds out of a pass; so each
// temporary file goes when the run does. Nothing of a run lives anywhere
// else, so runs one after another, or at once in several threads, cannot
// touch one another.
struct Compilation {
    explicit Compilation(const CompileRequest& request) : request(request), sink(request, settings) {
        diagnostics.setSink(&sink);
    }
    Compilation(const Compilation&) = delete;
    Compilation& operator=(const Compilation&) = delete;
    ~Compilation() { release(); }

    // The streams go before the diagnostics stop reading from them.
    void release() {
        diagnostics.setExcerptReader(nullptr);
        diagnostics.setCharacterReader(nullptr);
        excerpts.reset();
        characters.reset();
        source.reset();
        expansion.reset();
        store.reset();
        labels.reset();
    }

    const CompileRequest& request;
    Settings settings;
    RequestSink sink;
    Diagnostics diagnostics{settings};
    std::unique_ptr<SourceStream> source;
    std::unique_ptr<ExpansionStream> expansion;
    // How messages show the song: they read the two streams.
    std::unique_ptr<SourceExcerpts> excerpts;
    std::unique_ptr<SongCharacters> characters;
    // Pass 2 fills it, pass 3 takes it; a pass 2 that failed leaves it here.
    std::unique_ptr<EventStore> store;
    std::string mapFileName;  // the song's name as given, before it is resolved
    std::vector<WrittenNote> notes;  // pass 3's, when the source map is asked for
    // Pass 1 fills it and pass 2 jumps by it; it goes when pass 2 ends.
    std::unique_ptr<LabelTable> labels;
    std::string midi;  // the file, when it is asked for in memory
};

// The option words as parseOptions takes them: words[0] is never looked
// at, and option letters may be upper-cased in place.
struct OptionWords {
    explicit OptionWords(const std::vector<std::string>& options) : copies(options) {
        pointers.push_back(placeholder);
        for (std::string& word : copies) pointers.push_back(word.data());
    }
    int count() const { return static_cast<int>(pointers.size()); }
    std::vector<std::string> copies;
    char placeholder[1] = "";
    std::vector<char*> pointers;
};

// The song's own names: the request's, else those of the options.
void takeNames(Compilation& run) {
    const CompileRequest& request = run.request;
    if (request.sourceFile) run.settings.sourceName = *request.sourceFile;
    if (request.sourceText) run.settings.sourceName = request.sourceText->name;
    if (request.outputFile) run.settings.outputName = *request.outputFile;
}

void makeStreams(Compilation& run) {
    Settings& settings = run.settings;
    Diagnostics& diagnostics = run.diagnostics;
    run.source = std::make_unique<SourceStream>(diagnostics, settings);
    run.expansion = std::make_unique<ExpansionStream>(diagnostics, settings.workDir);
    run.expansion->recordsMacroSpans = run.request.recordSourceMap;
    run.excerpts = std::make_unique<SourceExcerpts>(diagnostics, settings, *run.source, *run.expansion);
    run.characters = std::make_unique<SongCharacters>(diagnostics, *run.expansion);
    diagnostics.setExcerptReader(run.excerpts.get());
    diagnostics.setCharacterReader(run.characters.get());
}

// Everything before pass 1: configuration, options, streams, names and
// the source. Returns 0 when pass 1 may start.
int prepare(Compilation& run) {
    Settings& settings = run.settings;
    Diagnostics& diagnostics = run.diagnostics;
    settings.programPath = run.request.programPath;
    settings.baseDirectory = run.request.baseDirectory;
    settings.lint = run.request.lint;
    settings.recordSourceMap = run.request.recordSourceMap;
    readConfiguration(settings, diagnostics);
    OptionWords words(run.request.options);
    parseOptions(settings, diagnostics, words.count(), words.pointers.data());
    takeNames(run);
    run.mapFileName = settings.sourceName;
    makeStreams(run);
    if (diagnostics.errorNumber != 0) return EXIT_FATAL;
    if (resolveNames(settings, diagnostics) != 0) return EXIT_FATAL;
    if (run.request.sourceText) {
        run.source->openCopy(settings.workDir, run.request.sourceText->bytes, settings.sourceName, MAX_SOURCE_BYTES);
    } else {
        run.source->openRead(settings.sourceName, MAX_SOURCE_BYTES);
    }
    diagnostics.progressLine(PROGRESS_READING, settings.sourceName.c_str());
    if (diagnostics.errorNumber != 0) return EXIT_FATAL;
    run.labels = std::make_unique<LabelTable>();
    return 0;
}

int forgetErrorsIfAsked(Compilation& run) {
    if (run.settings.optionFlags & FLAG_IGNORE_ERRORS) run.diagnostics.errorNumber = 0;
    return run.diagnostics.errorNumber;
}

// Pass 1: macros and includes into the expansion file.
int expandMacros(Compilation& run) {
    auto expander =
        std::make_unique<MacroExpander>(run.diagnostics, run.settings, *run.source, *run.expansion, *run.labels);
    if (run.diagnostics.errorNumber != 0) return EXIT_FATAL;
    if (expander->run() != 0) return EXIT_PASS1_FAILED;
    return forgetErrorsIfAsked(run) != 0 ? EXIT_PASS1_FAILED : 0;
}

// Pass 2: statements into the event store, which the run then owns.
int interpret(Compilation& run) {
    auto interpreter = std::make_unique<SongInterpreter>(run.diagnostics, run.settings, *run.expansion, run.labels.get());
    if (run.diagnostics.errorNumber != 0) return EXIT_FATAL;
    int failed = interpreter->run();
    run.store = interpreter->releaseStore();
    interpreter.reset();
    run.labels.reset();
    if (failed != 0) return EXIT_PASS2_FAILED;
    return forgetErrorsIfAsked(run) != 0 ? EXIT_PASS2_FAILED : 0;
}

// Pass 3: the event store into the MIDI file. Whatever else it reports,
// only a lost output file changes the result.
int writeSmf(Compilation& run) {
    std::string* memory = run.request.midiInMemory ? &run.midi : nullptr;
    auto writer = std::make_unique<SmfWriter>(run.diagnostics, run.settings, std::move(run.store), memory);
    if (run.request.recordSourceMap) writer->collectNotes(&run.notes);
    if (run.diagnostics.errorNumber != 0) return EXIT_FATAL;
    return writer->run() ? EXIT_OK : EXIT_OUTPUT_FAILED;
}

// Where each line of the main source begins, from its bytes as pass 1
// read them.
std::vector<std::int32_t> lineStarts(SourceStream& source) {
    std::vector<std::int32_t> starts{0};
    const int savedDepth = source.macroDepth;
    source.macroDepth = FILE_MODE;
    for (int offset = 0; offset < source.length; ++offset)
        if (source.readAt(offset) == LINE_FEED) starts.push_back(offset + 1);
    source.macroDepth = savedDepth;
    return starts;
}

// The column of a note's byte in the line the markers named. Text from a
// macro counts on from its call, so its column may lie past the call's
// line end.
int columnOf(const std::vector<std::int32_t>& starts, const SourcePoint& point) {
    if (point.line < 1 || static_cast<std::size_t>(point.line) > starts.size()) return 0;
    const std::int32_t start = starts[point.line - 1];
    return point.offset >= start ? point.offset - start + 1 : 0;
}

std::vector<SourceMapEntry> sourceMapOf(const Compilation& run) {
    std::vector<SourceMapEntry> map;
    if (run.notes.empty() || run.source == nullptr) return map;
    const std::vector<std::int32_t> starts = lineStarts(*run.source);
    map.reserve(run.notes.size());
    for (const WrittenNote& note : run.notes) {
        SourceMapEntry& entry = map.emplace_back();
        entry.chunk = note.chunk;
        entry.time = note.time;
        entry.channel = note.channel;
        entry.key = note.key;
        entry.column = columnOf(starts, note.point);
        if (entry.column == 0) continue;
        entry.line = note.point.line;
        entry.file = run.mapFileName;
    }
    return map;
}

int compileSong(Compilation& run) {
    const CompileRequest& request = run.request;
    if (request.options.empty() && !request.sourceFile && !request.sourceText) {
        printUsage(run.diagnostics);
        return EXIT_USAGE;
    }
    if (int result = prepare(run)) return result;
    if (int result = expandMacros(run)) return result;
    if (int result = interpret(run)) return result;
    return writeSmf(run);
}

}  // namespace

CompileResult compile(const CompileRequest& request) {
    Compilation run(request);
    // A full event store or a refused write ends the run from deep inside a
    // pass; it unwinds to here, where the run releases everything.
    run.diagnostics.setUnwinding(true);
    CompileResult result;
    try {
        result.exitCode = compileSong(run);
    } catch (const RunTerminated& end) {
        result.exitCode = end.exitCode;
    }
    if (result.exitCode == EXIT_OK) result.sourceMap = sourceMapOf(run);
    run.release();
    if (request.printMessages) run.sink.printer.finish();
    result.diagnostics = std::move(run.sink.records);
    if (result.exitCode == EXIT_OK) {
        if (request.midiInMemory) {
            result.midi = std::move(run.midi);
        } else {
            result.outputFile = run.settings.outputName;
        }
    }
    return result;
}

}  // namespace tarvo
