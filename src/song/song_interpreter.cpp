#include "song/song_interpreter.h"

#include "driver/diagnostics.h"
#include "driver/global_state.h"
#include "streams/expansion_stream.h"

namespace tarvo {

// Placeholder until interpretation is built: no statement is read yet.
int SongInterpreter::run() {
    printMessage("\n解読中...\n");
    input_.seek(0);
    globalState.passNumber = 2;
    globalState.lineNumber = 1;
    input_.column = 0;
    input_.line = 1;
    input_.lineOffset = 0;
    return 0;
}

}  // namespace tarvo
