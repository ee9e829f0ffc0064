// How a byte of the song that a message names reads: the whole character
// it starts in the expanded text, converted for the console.
#pragma once

#include <string>

namespace tarvo {

// The character that the byte pass 2 has just read (or is about to read
// again) starts; "" when it is none or pass 2 is not reading. The
// expansion stream installs it for the diagnostics.
std::string songCharacterAt(int byte);

}  // namespace tarvo
