#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <utility>

#include "base/diagnostics.h"
#include "base/global_state.h"
#include "base/limits.h"
#include "base/messages.h"
#include "base/options.h"
#include "driver/config.h"
#include "events/event_store.h"
#include "macro/label_table.h"
#include "macro/macro_expander.h"
#include "macro/source_stream.h"
#include "platform/console.h"
#include "smf/smf_writer.h"
#include "song/song_interpreter.h"
#include "streams/expansion_stream.h"

namespace tarvo {

namespace {

void printBanner() {
    std::string banner = std::string(colour(COLOUR_RESET)) + "MML→SMF CONVERTER " + colour(BANNER_COLOUR) + "Tarvo32" +
                         colour(COLOUR_RESET) + " Version 1.00\n";
    writeErr(toConsole(banner));
}

// Everything a run makes and the one owner of each, for the whole run,
// which it ends also when a fatal error unwinds out of a pass; so each
// temporary file goes when the run does. The global state observes the
// streams for the diagnostics, until the run lets them go.
struct RunParts {
    explicit RunParts(GlobalState& g) : g(g) {}
    ~RunParts() { release(); }
    RunParts(const RunParts&) = delete;
    RunParts& operator=(const RunParts&) = delete;

    void release() {
        g.sourceStream = nullptr;
        g.expansionStream = nullptr;
        source.reset();
        expansion.reset();
        store.reset();
        labels.reset();
    }

    GlobalState& g;
    std::unique_ptr<SourceStream> source;
    std::unique_ptr<ExpansionStream> expansion;
    // Pass 2 fills it, pass 3 takes it; a pass 2 that failed leaves it here.
    std::unique_ptr<EventStore> store;
    // Pass 1 fills it and pass 2 jumps by it; it goes when pass 2 ends.
    std::unique_ptr<LabelTable> labels;
};

// Everything before pass 1: configuration, command line, streams, names and
// the source. Returns 0 when pass 1 may start.
int prepare(GlobalState& g, RunParts& run, int argc, char* argv[]) {
    readConfiguration(g, argv[0]);
    parseOptions(g, argc, argv);
    run.source = std::make_unique<SourceStream>();
    g.sourceStream = run.source.get();
    run.expansion = std::make_unique<ExpansionStream>(g.workDir);
    g.expansionStream = run.expansion.get();
    if (errorNumber != 0) return EXIT_FATAL;
    if (resolveNames(g) != 0) return EXIT_FATAL;
    run.source->openRead(g.sourceName, MAX_SOURCE_BYTES);
    printMessage("%sを読み込んでいます...", g.sourceName.c_str());
    if (errorNumber != 0) return EXIT_FATAL;
    run.labels = std::make_unique<LabelTable>();
    return 0;
}

int forgetErrorsIfAsked(const GlobalState& g) {
    if (g.optionFlags & FLAG_IGNORE_ERRORS) errorNumber = 0;
    return errorNumber;
}

// Pass 1: macros and includes into the expansion file.
int expandMacros(GlobalState& g, RunParts& run) {
    auto expander = std::make_unique<MacroExpander>(*run.source, *run.expansion, *run.labels);
    if (errorNumber != 0) return EXIT_FATAL;
    if (expander->run() != 0) return EXIT_PASS1_FAILED;
    return forgetErrorsIfAsked(g) != 0 ? EXIT_PASS1_FAILED : 0;
}

// Pass 2: statements into the event store, which the run then owns.
int interpret(GlobalState& g, RunParts& run) {
    auto interpreter = std::make_unique<SongInterpreter>(*run.expansion, run.labels.get());
    if (errorNumber != 0) return EXIT_FATAL;
    int failed = interpreter->run();
    run.store = interpreter->releaseStore();
    interpreter.reset();
    run.labels.reset();
    if (failed != 0) return EXIT_PASS2_FAILED;
    return forgetErrorsIfAsked(g) != 0 ? EXIT_PASS2_FAILED : 0;
}

// Pass 3: the event store into the MIDI file. Whatever else it reports,
// only a lost output file changes the result.
int writeSmf(std::unique_ptr<EventStore>&& store) {
    auto writer = std::make_unique<SmfWriter>(std::move(store));
    if (errorNumber != 0) return EXIT_FATAL;
    return writer->run() ? EXIT_OK : EXIT_OUTPUT_FAILED;
}

int compile(GlobalState& g, RunParts& run, int argc, char* argv[]) {
    if (argc <= 1) {
        printUsage();
        return EXIT_USAGE;
    }
    if (int result = prepare(g, run, argc, argv)) return result;
    if (int result = expandMacros(g, run)) return result;
    if (int result = interpret(g, run)) return result;
    return writeSmf(std::move(run.store));
}

}  // namespace

int runCompiler(int argc, char* argv[]) {
    resetAllGlobals();
    initConsole();
    printBanner();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // A full event store or a refused write ends the run from deep inside a
    // pass; it unwinds to here, so that the caller gets the exit code and
    // the process may compile again.
    int exitCode;
    RunParts run(globalState);
    setTerminationUnwinds(true);
    try {
        exitCode = compile(globalState, run, argc, argv);
    } catch (const RunTerminated& end) {
        exitCode = end.exitCode;
    }
    setTerminationUnwinds(false);
    std::fflush(stdout);
    run.release();
    return exitCode;
}

}  // namespace tarvo
