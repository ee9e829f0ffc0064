// The excerpt under a message's position line: the line of the main
// source file that the position names, with the offending spot highlighted.
#pragma once

#include "base/diagnostics.h"

namespace tarvo {

// The excerpt for the position of the current pass, when the source
// stream can show one, and where the spot was read from. The source
// stream installs it for the diagnostics.
Excerpt readSourceExcerpt();

}  // namespace tarvo
