// How a run puts every global back: this needs the globals of all the
// passes, so it lives with the pipeline, not with the state itself.
#include "base/diagnostics.h"
#include "base/global_state.h"
#include "events/zel_voices.h"
#include "macro/source_stream.h"
#include "part/extended_commands.h"
#include "streams/lexer.h"

namespace tarvo {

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
