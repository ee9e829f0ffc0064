// The state of one MML track during pass 2. It is also the writer of the
// track's own internal track, whose records carry no owner byte.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/diagnostics.h"
#include "base/limits.h"
#include "base/settings.h"
#include "events/event_store.h"

namespace tarvo {

// Fractions of a step that lengths carry from note to note.
constexpr std::int32_t FRACTION_UNIT = 100000;  // remainders per step

constexpr int MAX_SOUNDING_NOTES = 16;

// Bits of TrackState::flags.
constexpr std::uint32_t TF_HELD_NOTE_OFF = 0x01;    // '$': the glided-from note still owes its note-off
constexpr std::uint32_t TF_BEND_GLIDE = 0x02;       // '%': the next note glides there by pitch bend
constexpr std::uint32_t TF_BEND_ACTIVE = 0x04;      // the bend is off centre after a glide
constexpr std::uint32_t TF_PORTA_TIME_SENT = 0x08;  // controller 5 went out for this chain of glides
constexpr std::uint32_t TF_WAVE_PER_NOTE = 0x10;    // every note starts the reserved waveform
constexpr std::uint32_t TF_WAVE_TIED = 0x20;        // that waveform runs on over a tie
constexpr std::uint32_t TF_VEL_CHANGING = 0x40;     // velocity follows a running change or a random range

// velCurve of a random velocity range instead of a change.
constexpr std::int8_t VEL_CURVE_RANDOM = -128;

// Where an event already in the store lies, so that it can be voided.
struct EventRef {
    std::uint8_t offTrack = 0;  // internal track: 0..95 extra, 96+n own track of n
    std::int32_t offPos = 0;    // store position of its status byte
};

// A note whose note-off a tie may still void.
struct SoundingNote : EventRef {
    std::uint8_t key = 0;  // the key its note-on used
};

// velStart of a random velocity range: high * RANGE_HIGH_FACTOR + low.
constexpr std::int32_t RANGE_HIGH_FACTOR = 256;

// Tracks (counted from 0) that are the Zel mode's three SSG voices.
constexpr int ZEL_SSG_FIRST_TRACK = 3;
constexpr int ZEL_SSG_LAST_TRACK = 5;

class TrackState : public TrackWriter {
  public:
    // A new track whose notes default to a quarter note of the given
    // resolution.
    // Its own internal track holds no owner byte.
    explicit TrackState(std::int32_t resolution = DEFAULT_RESOLUTION);

    SoundingNote notes[MAX_SOUNDING_NOTES] = {};
    EventRef rpnResetMsb;
    EventRef rpnResetLsb;
    // The running change is set up before TF_VEL_CHANGING is; the zeros
    // only keep copies of a fresh track free of undefined values.
    std::int8_t velCurve = 0;
    std::int32_t velTarget = 0;
    std::int32_t velEnd = 0;
    std::int32_t velStart = 0;  // random range: high * 256 + low
    std::int32_t lastRpnTime = 0;
    std::uint8_t velocity = 100;
    std::int8_t octave = 4;
    std::int8_t transpose = 0;
    std::uint8_t fixedKey = 0;
    std::uint8_t portamentoTime = 48;
    std::uint8_t bendRange = 0;
    std::uint8_t noteCount = 0;
    std::int32_t pendingDelta = 0;
    std::int32_t lastLength = 0;
    std::int32_t defaultLength;
    std::int32_t sinceNoteOn = 0;
    std::int32_t lineStart = 0;  // set by the dispatcher at every statement
    std::int32_t syncShift = 0;
    std::int32_t gate = 112;
    std::int32_t gateUnit = 8;
    std::uint32_t flags = 0;
    std::int32_t lengthFrac = 0;
    std::int32_t defaultLengthFrac = 0;
    std::int32_t fracCarry = 0;
};

inline bool isZelSsgTrack(const TrackState& track) {
    return track.trackIndex >= ZEL_SSG_FIRST_TRACK && track.trackIndex <= ZEL_SSG_LAST_TRACK;
}

// Moves the track on by steps, or back for a negative count: its time and
// its pending delta alike. A time or pending delta past MAX_TRACK_TIME ends
// the run with error 14. Far back, below -MAX_TRACK_TIME, both are held:
// events before the start are written at 0 anyway, and the hold keeps every
// difference of two times within 32 bits. Every note moves its track
// twice: inline.
inline void advanceTrack(Diagnostics& diagnostics, TrackState& track, std::int64_t steps) {
    const std::int64_t time = std::max<std::int64_t>(track.time + steps, -MAX_TRACK_TIME);
    const std::int64_t pending = std::max<std::int64_t>(track.pendingDelta + (time - track.time), -MAX_TRACK_TIME);
    if (time > MAX_TRACK_TIME || pending > MAX_TRACK_TIME) diagnostics.stopTooMuchData();
    track.time = static_cast<std::int32_t>(time);
    track.pendingDelta = static_cast<std::int32_t>(pending);
}

// currentVelocity while the velocity changes.
int changingVelocity(TrackState& track);

// The velocity of the track's next note at its current time: the fixed
// velocity, a point on the running change, or a draw from the random range.
// Ends the change (and takes its target) once its end time is reached.
inline int currentVelocity(TrackState& track) {
    if ((track.flags & TF_VEL_CHANGING) == 0) return track.velocity;
    return changingVelocity(track);
}

}  // namespace tarvo
