// Tuplets: '{' notes '}' length. The notes, rests and ties between the
// braces share the length after them, in proportion to the lengths they
// would have at the default length.
#pragma once

#include <cstdint>

namespace tarvo {

class SongContext;

// SongContext::inTuplet while the notes of a tuplet are played; a number
// length then gives error 24.
constexpr std::int32_t TUPLET_PLAYING = -1;

// After '{': reads the text between the braces twice, once to add up the
// lengths and once to play the notes at a default length that makes them
// fill the length after '}'. Errors 24 (a command or number length that a
// tuplet does not take), 25 (',', ';', the end-of-text byte or the end of
// the text before '}': nothing is played) and 26 (less than one default
// length in all: nothing is played). A '{' inside is refused with error 24.
void tupletCommand(SongContext& ctx);

}  // namespace tarvo
