// What the global state owns and how a run puts every global back: this
// needs the streams, stores and tables of all the passes, so it lives with
// the pipeline that makes them, not with the state itself.
#include "base/diagnostics.h"
#include "base/global_state.h"
#include "events/zel_voices.h"
#include "macro/label_table.h"
#include "macro/source_stream.h"
#include "part/extended_commands.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

void GlobalState::releaseAll() {
    delete sourceStream;
    sourceStream = nullptr;
    delete expansionStream;
    expansionStream = nullptr;
    delete labelTable;
    labelTable = nullptr;
    // The macro table belongs to pass 1's expander, which releases it.
    macroTable = nullptr;
}

void resetAllGlobals() {
    globalState.reset();
    programPath.clear();
    resetDiagnostics();
    quoteState = SEMICOLON;
    readingArgumentNumber = 0;
    exclusiveChecksum = 0;
    resetZelSsgVoice();  // S statements of an earlier run changed it
}

}  // namespace tarvo
