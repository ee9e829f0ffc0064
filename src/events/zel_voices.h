// The Zel SSG voice table: what '@n' plays on the Zel mode's SSG tracks.
#pragma once

#include <array>
#include <cstdint>

namespace tarvo {

// Voice numbers of '@n' on the Zel mode's SSG tracks (4 to 6).
constexpr int ZEL_SSG_VOICE_COUNT = 22;
// The voices an S statement may define; they are also waveforms 10 to 19.
constexpr int ZEL_ENVELOPE_FIRST = 10;
constexpr int ZEL_ENVELOPE_LAST = 19;

// Per SSG voice: above 0 the General MIDI program + 1 (level 1; at level 3
// the voice plays with its own waveform as volume envelope), below 0 minus
// the key of a rhythm sound. Entries 10 to 19 change with S statements and
// keep their contents for the rest of the run; every run starts from these.
using ZelSsgVoices = std::array<std::int8_t, ZEL_SSG_VOICE_COUNT>;
inline constexpr ZelSsgVoices INITIAL_ZEL_SSG_VOICE = {
    81, 1, 1, 1, 1, -38, -38, -40, -38, -38,  // 0..9: programs and rhythm keys
    1,  1, 1, 1, 1, 1,   1,   1,   1,   1,    // 10..19: envelopes that S statements define
    90, 90,
};

}  // namespace tarvo
