// Lengths, pitches, gates, notes, chord bodies, rests, ties and slurs of
// part statements.
//
// Lengths are in steps with sub-step remainders in units of 1/100000 step,
// carried per track in fracCarry so that odd divisions add up to whole bars.
// A gate is 0..8191 = 128ths of the length, 8192 and above = that minus 8192
// steps, below 0 = the length minus that many steps.
#pragma once

#include <algorithm>
#include <cstdint>

#include "events/source_map.h"
#include "part/chords.h"

namespace tarvo {

class SongContext;
class TrackState;

constexpr std::int32_t GATE_STEPS_BASE = 8192;  // gates from here on are absolute steps
constexpr std::int32_t GATE_FULL = 128;         // a gate of 128 sounds the whole length
constexpr int GATE_SHIFT = 7;                   // 128ths of a length

// All of these read from ctx.input and act on ctx.current.

// Length with dots, '-' subtraction, 'n/' step lengths and the carry; sets
// the track's lengthFrac.
std::int32_t readLength(SongContext& ctx);
// Lengths joined by '^'; lengthFrac gets the sum of the remainders.
std::int32_t readLengthTied(SongContext& ctx);
// The semitone of a letter A..G with accidentals and key signature, or
// NO_NUMBER at the end of the text.
std::int32_t readPitch(SongContext& ctx, int letter);
// The MIDI key of a pitch on the current track (octave, transpose, 7 bits).
int keyOf(const TrackState& track, std::int32_t pitch);
// A note of a chord, as its body is read.
struct ChordNote {
    int velocity = 0;
    std::int32_t gate = 0;
    int key = 0;
    SourcePoint place;  // of its letter; kept only for the source map
};
// A chord body as it is read: the notes that sound, whether warning 7 was
// given, and whether error 13 was given for a letter at the end of the text.
struct ChordBody {
    ChordNote notes[MAX_CHORD_NOTES];
    int count = 0;
    bool overflowReported = false;
    bool cutOff = false;
};
// After "\(": the notes, octave steps and octaves up to and including the
// ')', or to the end of the text.
void readChordBody(SongContext& ctx, ChordBody& body);
// '(' velocity and gate items ')' after a note.
void readNoteModifiers(SongContext& ctx, int& velocity, std::int32_t& gate);
void readGate(SongContext& ctx, std::int32_t& gate);
// The steps from a note-on to its note-off. A gate shorter than nothing
// (Q-n beyond the length) sounds for no steps: the note-off never comes
// before its note-on and the track never goes back. Every note asks: inline.
inline std::int32_t gateSteps(std::int32_t length, std::int32_t gate) {
    std::int64_t steps;
    if (gate >= GATE_STEPS_BASE) {
        steps = gate - GATE_STEPS_BASE;
    } else if (gate >= 0) {
        steps = (static_cast<std::int64_t>(length) * gate) >> GATE_SHIFT;
    } else {
        steps = static_cast<std::int64_t>(length) + gate;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(steps, 0, INT32_MAX));
}
void emitNote(SongContext& ctx, std::int32_t length, std::int32_t gate, int key, int velocity);
// The note-on, or the start of a glide; may change key.
void noteOn(SongContext& ctx, int& key, int velocity);

// The commands, called by the part dispatcher after their letter.
void noteCommand(SongContext& ctx, int letter);  // A..G
void restCommand(SongContext& ctx);              // P, R
void tieCommand(SongContext& ctx);               // ^
void slurCommand(SongContext& ctx);              // &
void defaultLengthCommand(SongContext& ctx);     // L
void gateCommand(SongContext& ctx);              // Q
void zeroLengthCommand(SongContext& ctx);        // \Z
void keySignatureCommand(SongContext& ctx);      // ~

}  // namespace tarvo
