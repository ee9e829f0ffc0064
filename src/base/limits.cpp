/*
 * Ends an over-limit run, reporting first because terminateRun does not return.
 */
#include "base/limits.h"

#include "base/diagnostics.h"
#include "base/global_state.h"
#include "base/messages.h"

namespace tarvo {

void stopTooMuchData() {
    reportError(ERR_TOO_MUCH_DATA);
    terminateRun(EXIT_FATAL);
}

}  // namespace tarvo
