// Slides in pitch: '%' glides into the next note by pitch bend (or, with
// /P, by the module's portamento), '$' starts the next note with the
// portamento controllers, '_' bends the note just written towards a pitch
// and back. '%' and '$' void the note-offs of the sounding notes; the note
// after them ends the one that goes on.
#pragma once

#include <cstdint>

namespace tarvo {

class Diagnostics;
struct Settings;

class SongContext;

// Sensitivities that the glides choose between before going wider.
constexpr int BEND_RANGE_OCTAVE = 12;
constexpr int BEND_RANGE_TWO_OCTAVES = 24;

// The pitch-bend sensitivity in semitones for a glide of diff semitones:
// the last one sent when that is wide enough, else one or two octaves, else
// the difference itself, with warning 5 outside the Zel mode. In the Zel
// mode '_' (forBendTo) stays at two octaves instead.
int chooseBendRange(Diagnostics& diagnostics, const Settings& settings, int lastRange, std::int64_t diff,
                    bool forBendTo);
// diff semitones as a bend value at that sensitivity, within -8192..8191.
int bendValue(std::int64_t diff, int range);

// Called by noteOn for the note after '%': bends from the sounding note to
// key and gives the key whose note-off ends it (the sounding one's).
int glide(SongContext& ctx, int key);

// The commands, called by the part dispatcher after their character.
void bendGlideCommand(SongContext& ctx);   // %
void portamentoCommand(SongContext& ctx);  // $
void bendToCommand(SongContext& ctx);      // _

}  // namespace tarvo
