// Continuous changes: a value that moves from a start to an end value over
// a length, written as a series of timed events into any message pattern,
// along a straight line, a power curve or a waveform.
//
// A message pattern is a list of int16 entries, the bytes of the event with
// channel 0; a negative entry marks where the changing value goes. A 7-bit
// value takes one byte there, a pitch bend two (low 7 bits first) and a
// tempo three (microseconds per quarter note, most significant first); the
// entries that a wider value covers after its mark are not marks.
#pragma once

#include <cstdint>

#include "events/song_context.h"

namespace tarvo {

struct Settings;

enum ValueKind : int {
    VALUE_7BIT = 1,
    VALUE_PITCH_BEND = 2,
    VALUE_TEMPO = 3,
};

// Marked positions that a continuous change fills; later marks get 0.
constexpr int MAX_MARKED_POSITIONS = 4;

// Shapes -29999..29999 are curves (0 a straight line, the sign mirrors);
// SHAPE_WAVEFORM + w plays waveform w.
constexpr std::int32_t SHAPE_WAVEFORM = 30000;
// The waveform numbers that change arguments may name.
constexpr int CHANGE_WAVEFORM_LAST = 19;

// A duration of 0 or less: a waveform plays to its end byte.
constexpr std::int32_t NO_END = -1;

// The bytes of one event of a change.
class ChangeMessage {
  public:
    // count is limited to WAVE_PATTERN_SIZE; markLimit marks get the value.
    ChangeMessage(int count, const std::int16_t* pattern, int kind, int markLimit = MAX_MARKED_POSITIONS);

    int length() const { return length_; }
    int kind() const { return kind_; }
    const std::uint8_t* bytes() const { return bytes_; }

    // Puts the value's bytes at the marked positions (a 7-bit one scaled in
    // the Zel mode the settings ask for).
    void put(std::int64_t value, const Settings& settings);
    // One step of a change: a 7-bit value is first held to -8192..8191 (the
    // held value is returned, the caller goes on from it); a pitch bend or
    // tempo out of its range reports error 20 and is written all the same.
    // The event goes out at absolute time t only when write is set.
    std::int64_t emit(SongContext& ctx, std::int64_t value, std::int64_t t, bool write = true);
    // The event at absolute time t, or at the current track's time.
    std::int32_t writeAt(SongContext& ctx, std::int64_t t) const;
    std::int32_t writeNow(SongContext& ctx) const;

  private:
    std::int16_t pattern_[WAVE_PATTERN_SIZE] = {};
    std::uint8_t bytes_[WAVE_PATTERN_SIZE] = {};
    int length_ = 0;
    int kind_ = 0;
    int markLimit_ = 0;
};

// Bytes a value of the kind takes; 0 for an unknown kind.
int valueWidth(int kind);

// Writes a change of the value from `from` to `to` over duration steps from
// the current track's time, which does not move. Events go out only where
// the value changes, at most once per step period, and a curve ends with
// exactly `to` at the end.
void generateChange(SongContext& ctx, int count, const std::int16_t* pattern, int kind, std::int32_t from,
                    std::int32_t to, std::int32_t duration, std::int32_t shape);

// Byte position in the definition's data where element k starts (elements
// count from 1; k below 2 is the first). An element past the last one is
// the position of the end byte.
int elementPosition(const WaveformDef& waveform, int k);

}  // namespace tarvo
