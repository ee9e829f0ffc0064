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
    std::string banner = std::string(colour("\033[0m")) + "MML→SMF CONVERTER " + colour("\033[33m") + "Tarvo32" +
                         colour("\033[0m") + " Version 1.00\n";
    writeErr(toConsole(banner));
}

// Everything before pass 1: configuration, command line, streams, names and
// the source. Returns 0 when pass 1 may start.
int prepare(GlobalState& g, int argc, char* argv[]) {
    readConfiguration(g, argv[0]);
    parseOptions(g, argc, argv);
    g.sourceStream = new SourceStream();
    g.expansionStream = new ExpansionStream(g.workDir);
    if (errorNumber != 0) return EXIT_FATAL;
    if (resolveNames(g) != 0) return EXIT_FATAL;
    g.sourceStream->openRead(g.sourceName, MAX_SOURCE_BYTES);
    printMessage("%sを読み込んでいます...", g.sourceName.c_str());
    if (errorNumber != 0) return EXIT_FATAL;
    g.labelTable = new LabelTable();
    return 0;
}

int forgetErrorsIfAsked(const GlobalState& g) {
    if (g.optionFlags & FLAG_IGNORE_ERRORS) errorNumber = 0;
    return errorNumber;
}

// Pass 1: macros and includes into the expansion file.
int expandMacros(GlobalState& g) {
    auto expander = std::make_unique<MacroExpander>();
    if (errorNumber != 0) return EXIT_FATAL;
    if (expander->run() != 0) return EXIT_PASS1_FAILED;
    return forgetErrorsIfAsked(g) != 0 ? EXIT_PASS1_FAILED : 0;
}

// Pass 2: statements into the event store, which `store` then owns.
int interpret(GlobalState& g, std::unique_ptr<EventStore>& store) {
    auto interpreter = std::make_unique<SongInterpreter>(*g.expansionStream, g.labelTable);
    if (errorNumber != 0) return EXIT_FATAL;
    int failed = interpreter->run();
    store = interpreter->releaseStore();
    interpreter.reset();
    delete g.labelTable;
    g.labelTable = nullptr;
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

int compile(GlobalState& g, int argc, char* argv[], std::unique_ptr<EventStore>& store) {
    if (argc <= 1) {
        printUsage();
        return EXIT_USAGE;
    }
    if (int result = prepare(g, argc, argv)) return result;
    if (int result = expandMacros(g)) return result;
    if (int result = interpret(g, store)) return result;
    return writeSmf(std::move(store));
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
    // Between the passes the store is the run's; a pass 2 that failed
    // leaves it here until the run ends.
    std::unique_ptr<EventStore> store;
    setTerminationUnwinds(true);
    try {
        exitCode = compile(globalState, argc, argv, store);
    } catch (const RunTerminated& end) {
        exitCode = end.exitCode;
    }
    setTerminationUnwinds(false);
    std::fflush(stdout);
    globalState.releaseAll();
    store.reset();
    return exitCode;
}

}  // namespace tarvo
