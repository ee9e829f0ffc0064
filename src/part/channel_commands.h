// The channel commands of part statements: octave, tempo, pan, program
// change and the volume-like X controller, and the Zel mode's mapping of
// that dialect's voice numbers, rhythm strokes and detune onto General MIDI
// style messages.
#pragma once

#include <array>
#include <cstdint>

namespace tarvo {

class SongContext;
class TrackState;

// The Zel mode's rhythm track (counted from 0); its SSG tracks are with
// TrackState.
constexpr int ZEL_RHYTHM_TRACK = 9;
// Channel 10, where General MIDI keeps its rhythm sounds.
constexpr std::uint8_t ZEL_RHYTHM_CHANNEL = 9;

// Voice numbers of '@n' on the Zel mode's melodic tracks.
constexpr int ZEL_VOICE_COUNT = 256;
// Per voice: above 0 the General MIDI program + 1, below 0 minus the key of
// a rhythm sound on channel 10.
extern const std::array<std::int8_t, ZEL_VOICE_COUNT> zelProgram;
// Per voice: the semitones the voice is transposed by.
extern const std::array<std::int8_t, ZEL_VOICE_COUNT> zelTranspose;

// The sounds of '@D' on the rhythm track, one per bit; rhythmLevels holds
// their levels in the same order.
constexpr int ZEL_RHYTHM_SOUND_COUNT = 6;
extern const std::array<std::uint8_t, ZEL_RHYTHM_SOUND_COUNT> zelRhythmKeys;

// All read their arguments from ctx.input after the command letters and act
// on ctx.current.
void octaveCommand(SongContext& ctx);                      // O
void octaveStepCommand(SongContext& ctx, int direction);  // '<' (-1), '>' (+1)
void expressionCommand(SongContext& ctx);                  // X
void tempoCommand(SongContext& ctx);                       // T
void panCommand(SongContext& ctx);                         // @P
void programCommand(SongContext& ctx);                     // @n
void rhythmDetuneCommand(SongContext& ctx);                // @D

}  // namespace tarvo
