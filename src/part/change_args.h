// The arguments of the commands that write one value or a change of it
// over a length: X, the controller extended commands, pitch bend, tempo.
#pragma once

#include <cstdint>

namespace tarvo {

class SongContext;

// Reads "(v)" or "(from, to, length [, shape [, waveform]])" from the input
// and writes the value or the change.
void parseChangeArgs(SongContext& ctx, int count, const std::int16_t* pattern, int kind);

}  // namespace tarvo
