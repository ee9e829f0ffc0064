// The excerpt under a message's position line: the line of the main
// source file that the position names, with the offending spot highlighted.
#pragma once

namespace tarvo {

// Prints the excerpt for the position of the current pass, when the source
// stream can show one. The source stream installs it for the diagnostics.
void printSourceExcerpt();

}  // namespace tarvo
