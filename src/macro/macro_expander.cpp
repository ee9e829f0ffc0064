#include "macro/macro_expander.h"

#include "driver/diagnostics.h"
#include "driver/global_state.h"
#include "streams/expansion_stream.h"

namespace tarvo {

// Placeholder until macro expansion is built: the expanded text is empty.
int MacroExpander::run() {
    if (errorNumber != 0) return errorNumber;
    printMessage("\nマクロ展開中...\n");
    globalState.passNumber = 1;
    globalState.expansionStream->commit();
    return 0;
}

}  // namespace tarvo
