// Waveform definitions: the W statement and the Zel dialect's S envelope
// (their handlers are declared with the other statements in statements.h);
// the Zel SSG voice table that S statements rewrite is events/zel_voices.h.
//
// A definition is a byte string: a length part, then elements of a value
// part and a length part each, closed by WAVE_END where a value part would
// start. Both handlers keep every string they store in that shape, also
// after an error, so that playback always meets the end byte.
#pragma once

#include "events/zel_voices.h"

namespace tarvo {

}  // namespace tarvo
