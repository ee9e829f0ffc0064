// Chords: '\(' notes ')' length. The notes start together and share one
// length; each may carry its own accidentals and '(...)' modifiers.
#pragma once

namespace tarvo {

class SongContext;

// At most this many notes of one chord sound; a tie afterwards can reach
// all of them.
constexpr int MAX_CHORD_NOTES = 16;

// After "\(": reads the body and the length and writes the notes on
// ctx.current, which then moves on by the length once. Octave changes in
// the body stay. An empty body gives error 13 and writes nothing; notes
// beyond MAX_CHORD_NOTES give warning 7 (once per chord) and are not played.
void chordCommand(SongContext& ctx);

}  // namespace tarvo
