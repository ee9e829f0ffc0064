/*
 * Reports the too-much-data error, then ends the run with the fatal exit code.
 */
#include "driver/limits.h"

#include "driver/diagnostics.h"
#include "driver/global_state.h"
#include "driver/messages.h"

namespace tarvo {

void stopTooMuchData() {
    reportError(ERR_TOO_MUCH_DATA);
    terminateRun(EXIT_FATAL);
}

}  // namespace tarvo
