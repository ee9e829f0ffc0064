// Waveform playback: a value that follows a waveform definition, once from
// a change command or again with every note of a track that reserved it.
//
// A definition's data is a length part, then elements of a value part and
// a length part each, and the end byte where a value part would start. A
// length part is continuation bytes of 100 or more and a last byte below
// 100, their sum in units. A value part is a change (continued by bytes of
// 100 or more, or -100 or less) or a command: go to, repeat, set, percent.
#pragma once

#include <cstdint>

#include "events/song_context.h"

namespace tarvo {

class ChangeMessage;

// The element bytes that song_context.h does not name.
constexpr int WAVE_FIRST_ELEMENT = 1;  // byte 0 is the length part before it

// Byte p of a definition; past its end every byte reads as the end byte, so
// that no reader runs beyond the record.
inline int waveByte(const WaveformDef& waveform, int p) {
    return p >= 0 && p < WAVEFORM_DATA_SIZE ? waveform.data[p] : WAVE_END;
}

// The first free slot, or -1 after error 29.
int findFreeWaveSlot(SongContext& ctx);
// Reserves slot for track owner; at most WAVE_PATTERN_SIZE pattern entries
// are kept.
void fillWaveSlot(SongContext& ctx, int slot, int owner, int waveform, int count, std::int32_t start,
                  const std::int16_t* pattern);
// Plays every waveform the current track reserved, in slot order, for a
// note of this length. With TF_WAVE_TIED set (a tie) each one goes on from
// where the note's earlier steps left it.
void startNoteWave(SongContext& ctx, std::int32_t length);

// Plays waveform w into message from the value `from`, events at the
// current track's time plus their offset; over duration steps, or to its
// end byte when duration is 0 or less.
void playWaveform(SongContext& ctx, ChangeMessage& message, int w, std::int64_t from, std::int64_t duration);

}  // namespace tarvo
