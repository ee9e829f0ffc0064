// Parallel voices of one track. '[' opens a group, ',' ends a voice and
// starts the next one from the group's start with the settings that held
// there, ']' closes the group; the track then goes on after the first voice.
//
// While a group is open every event goes through emitEventAt at the voice's
// own time, so the track's own internal track stays in time order. The state
// a group was opened from (the track, or the voice of the group around it)
// is left alone until the group closes.
#pragma once

#include <cstdint>
#include <functional>

#include "events/song_context.h"
#include "events/track_state.h"

namespace tarvo {

constexpr int GROUP_NESTING_LIMIT = MAX_GROUP_DEPTH + 1;  // groups open at once
constexpr int MAX_GROUP_VOICES = 16;                      // voices whose lengths are compared
constexpr int MAX_COLLECTED_NOTES = MAX_SOUNDING_NOTES;   // notes a tie after the group can reach
constexpr std::uint32_t GF_DEPTH_UNIT = 4;                // groupFlags holds the depth times this

struct VoiceGroup {
    // First, so that SongContext::current can point at the group as at a
    // track.
    TrackState state;
    SoundingNote collected[MAX_COLLECTED_NOTES] = {};  // still sounding when their voice ended
    std::uint8_t collectedCount = 0;
    std::int32_t voiceLengths[MAX_GROUP_VOICES] = {};
    // Voices ended so far; beyond MAX_GROUP_VOICES their lengths are not kept.
    std::int32_t voiceCount = 0;
};

// Groups open now, from groupFlags (0 outside every group).
int groupDepth(const SongContext& ctx);

// '[': error 53 when GROUP_NESTING_LIMIT groups are open already.
void openGroup(SongContext& ctx);
// ',' inside a group. A voice past MAX_GROUP_VOICES gives error 32 (once per
// group) and plays, but its length takes no part in the comparison.
void nextVoice(SongContext& ctx);
// ']': error 33 outside every group; error 44 with the list of the voice
// lengths when they differ. The state the group was opened from takes the
// notes still sounding in all voices, so that a tie reaches them.
void closeGroup(SongContext& ctx);
// Drops every open group without closing it and puts current back on the
// track they belong to; for a text that ends inside a group.
void freeOpenGroups(SongContext& ctx);

// Reports message `number` as an error or a warning, by `kind`,
// and lets printListing print the rest of it. With /EP the pause comes once,
// after the listing, not between the message line and the listing.
void reportWithListing(SongContext& ctx, DiagnosticKind kind, int number, const std::function<void()>& printListing);

}  // namespace tarvo
