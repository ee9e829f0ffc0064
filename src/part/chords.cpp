#include "part/chords.h"

#include <algorithm>
#include <cstdint>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "events/song_context.h"
#include "events/track_state.h"
#include "events/voice_group.h"
#include "part/notes.h"
#include "platform/bytes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

static_assert(MAX_CHORD_NOTES <= MAX_SOUNDING_NOTES, "a tie must reach every note of a chord");

struct ChordBody {
    ChordNote notes[MAX_CHORD_NOTES];
    int count = 0;
    bool overflowReported = false;
    bool cutOff = false;  // error 13 was given for a letter at the end of the text
};

void addCarry(TrackState& track) {
    const std::int64_t sum = static_cast<std::int64_t>(track.fracCarry) + track.lengthFrac;
    track.fracCarry = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, -INT32_MAX, INT32_MAX));
}

// chordNote ::= letter {accidental} [modifiers]
// False when the text ended inside it. A letter that the end of the text
// cuts off is no note, as it is outside a chord; the notes before it still
// sound. The Zel mode's fixed key belongs to single notes only.
bool readChordNote(SongContext& ctx, int letter, ChordBody& body) {
    const std::int32_t pitch = readPitch(ctx, letter);
    if (pitch == NO_NUMBER) {
        reportError(ERR_NOTE_MISSING);
        body.cutOff = true;
        return false;
    }
    ChordNote note;
    readNoteModifiers(ctx, note.velocity, note.gate);
    note.key = keyOf(*ctx.current, pitch);
    if (body.count >= MAX_CHORD_NOTES) {
        // The modifiers are read all the same, so the text goes on after them.
        if (!body.overflowReported) reportWarning(WARN_TOO_MANY_NOTES);
        body.overflowReported = true;
        return true;
    }
    body.notes[body.count++] = note;
    return true;
}

// body ::= { chordNote | '<' | '>' | 'O' number | other } ')'
// The end of the text ends the body too. Octaves are not range-checked
// here; they wrap in the track's byte, and keys take their low seven bits.
void readChordBody(SongContext& ctx, ChordBody& body) {
    ExpansionStream& in = *ctx.input;
    TrackState& track = *ctx.current;
    for (;;) {
        // A note beyond the last that sounds is left to the full way, which
        // gives the warning.
        if (readPlainChordItems(ctx, body.notes, body.count, MAX_CHORD_NOTES)) return;
        const int c = toUpper(nextNonBlank(in));
        if (in.atEnd || c == ')') return;
        if (c >= 'A' && c <= 'G') {
            if (!readChordNote(ctx, c, body)) return;
        } else if (c == '<' || c == '>') {
            track.octave = static_cast<std::int8_t>(track.octave + (c == '<' ? -1 : 1));
        } else if (c == 'O') {
            // A missing number is not reported; the octave takes its low byte.
            track.octave = static_cast<std::int8_t>(readNumber(in));
        }
    }
}

// All notes start at the chord's time: the track goes back to it after each
// note but the last. Inside a group depth every event goes to the extra
// tracks at its absolute time, so the overlapping notes keep the own track
// in time order.
void playChord(SongContext& ctx, const ChordBody& body, std::int32_t length) {
    TrackState& track = *ctx.current;
    const std::uint32_t depthBits = ctx.groupFlags & GF_DEPTH_MASK;
    const std::uint32_t perNoteWave = track.flags & TF_WAVE_PER_NOTE;
    // Outside a group the own track gets a voided event at the chord's start,
    // so that a track of chords alone still holds data and gets a chunk of
    // its own. At the start, not the end: the track may still move back by
    // up to the pending time afterwards.
    if (depthBits == 0) ctx.writePlaceholder();
    ctx.groupFlags = (ctx.groupFlags & ~GF_DEPTH_MASK) | GF_DEPTH_UNIT;
    const std::int32_t startTime = track.time;
    const std::int32_t startDelta = track.pendingDelta;
    SoundingNote written[MAX_CHORD_NOTES];
    for (int i = 0; i < body.count; ++i) {
        if (i > 0) track.flags &= ~TF_WAVE_PER_NOTE;  // one waveform for the whole chord
        const ChordNote& note = body.notes[i];
        emitNote(ctx, length, note.gate, note.key, note.velocity);
        written[i] = track.notes[0];
        if (i + 1 < body.count) {
            track.time = startTime;
            track.pendingDelta = startDelta;
        }
    }
    ctx.groupFlags = (ctx.groupFlags & ~GF_DEPTH_MASK) | depthBits;
    track.flags = (track.flags & ~TF_WAVE_PER_NOTE) | perNoteWave;
    std::copy(written, written + body.count, track.notes);
    track.noteCount = static_cast<std::uint8_t>(body.count);
}

}  // namespace

// chord ::= '\(' body length
void chordCommand(SongContext& ctx) {
    ChordBody body;
    readChordBody(ctx, body);
    const std::int32_t length = readLength(ctx);
    if (body.count == 0) {
        if (!body.cutOff) reportError(ERR_NOTE_MISSING);
        return;
    }
    playChord(ctx, body, length);
    addCarry(*ctx.current);
}

}  // namespace tarvo
