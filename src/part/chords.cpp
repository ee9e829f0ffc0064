#include "part/chords.h"

#include <algorithm>
#include <cstdint>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "events/song_context.h"
#include "events/track_state.h"
#include "events/midi_bytes.h"
#include "events/voice_group.h"
#include "part/notes.h"

namespace tarvo {

namespace {

static_assert(MAX_CHORD_NOTES <= MAX_SOUNDING_NOTES, "a tie must reach every note of a chord");

void addCarry(TrackState& track) {
    const std::int64_t sum = static_cast<std::int64_t>(track.fracCarry) + track.lengthFrac;
    track.fracCarry = static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, -INT32_MAX, INT32_MAX));
}

// playChord of the chords that songs mostly play: outside a group and the
// Zel mode, with no waveform to start, no glide, no note-off held over, and
// every note-off within the length. Each note is what emitNote writes for
// it there: its note-on and note-off go straight into the extra tracks.
// False, with nothing done, for any other chord.
bool playCommonChord(SongContext& ctx, const ChordBody& body, std::int32_t length) {
    TrackState& track = *ctx.current;
    constexpr std::uint32_t UNCOMMON = TF_WAVE_PER_NOTE | TF_BEND_GLIDE | TF_BEND_ACTIVE | TF_HELD_NOTE_OFF;
    if ((track.flags & UNCOMMON) != 0 || ctx.settings.compatLevel != 0 || (ctx.groupFlags & GF_DEPTH_MASK) != 0)
        return false;
    std::int32_t offSteps[MAX_CHORD_NOTES];
    for (int i = 0; i < body.count; ++i) {
        offSteps[i] = gateSteps(length, body.notes[i].gate);
        if (offSteps[i] > length) return false;
    }
    std::uint8_t placeholder[] = {VOIDED_EVENT, 0, 0};
    track.writeEvent(track.pendingDelta, placeholder, sizeof placeholder);
    track.pendingDelta = 0;
    const std::uint32_t groupFlags = ctx.groupFlags;
    ctx.groupFlags = groupFlags | GF_DEPTH_UNIT;
    const std::int32_t startTime = track.time;
    const std::int32_t startDelta = track.pendingDelta;
    for (int i = 0; i < body.count; ++i) {
        const ChordNote& note = body.notes[i];
        if (ctx.sourceMap != nullptr) ctx.sourceMap->mark(note.place);
        const std::int32_t e = offSteps[i];
        const auto key = static_cast<std::uint8_t>(note.key & DATA_BYTE_MAX);
        track.lastLength = length;
        track.sinceNoteOn = length;
        std::uint8_t on[] = {STATUS_NOTE_ON, key,
                             static_cast<std::uint8_t>(std::clamp<int>(note.velocity, 0, DATA_BYTE_MAX))};
        const std::int32_t k = ctx.emitShortEventAt(track.time, on);
        if (ctx.sourceMap != nullptr && k >= 0) ctx.sourceMap->noteOn(k, ctx.writers[k].lastEventPos);
        advanceTrack(ctx.diagnostics, track, e);
        std::uint8_t off[] = {STATUS_NOTE_ON, key, 0};
        const std::int32_t offTrack = ctx.emitShortEventAt(track.time, off);
        SoundingNote& written = track.notes[i];
        written.offTrack = static_cast<std::uint8_t>(offTrack < 0 ? 0 : offTrack);
        written.offPos = offTrack < 0 ? 0 : ctx.writers[offTrack].lastEventPos;
        written.key = key;
        advanceTrack(ctx.diagnostics, track, static_cast<std::int64_t>(length) - e);
        if (i + 1 < body.count) {
            track.time = startTime;
            track.pendingDelta = startDelta;
        }
    }
    ctx.groupFlags = groupFlags;
    track.noteCount = static_cast<std::uint8_t>(body.count);
    return true;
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
        if (ctx.sourceMap != nullptr) ctx.sourceMap->mark(note.place);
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
        if (!body.cutOff) ctx.diagnostics.error(ERR_NOTE_MISSING);
        return;
    }
    if (!playCommonChord(ctx, body, length)) playChord(ctx, body, length);
    addCarry(*ctx.current);
}

}  // namespace tarvo
