#include "events/voice_group.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/messages.h"
#include "platform/console.h"

namespace tarvo {

namespace {

// Old songs rely on 32-bit wrap-around; C++20 converts out-of-range values
// modulo 2^32, so this never overflows.
std::int32_t wrap32(std::int64_t value) { return static_cast<std::int32_t>(value); }

void setDepth(SongContext& ctx, int depth) {
    ctx.groupFlags = (ctx.groupFlags & ~GF_DEPTH_MASK) | (static_cast<std::uint32_t>(depth) * GF_DEPTH_UNIT);
}

// The track the open groups belong to. The outermost group's copy knows it
// even when current has moved (a statement that began inside a group left
// open by the one before starts on track 1).
int ownTrackIndex(const SongContext& ctx) {
    const int index = ctx.groupStack[0] != nullptr ? ctx.groupStack[0]->state.trackIndex : ctx.current->trackIndex;
    return index >= 0 && index < MML_TRACK_COUNT ? index : 0;
}

// The state the innermost of `depth` open groups was opened from.
TrackState& parentState(SongContext& ctx, int depth) {
    if (depth >= 2 && ctx.groupStack[depth - 2] != nullptr) return ctx.groupStack[depth - 2]->state;
    return ctx.tracks[ownTrackIndex(ctx)];
}

void recordVoiceLength(SongContext& ctx, VoiceGroup& group, std::int32_t length) {
    if (group.voiceCount < MAX_GROUP_VOICES) {
        group.voiceLengths[group.voiceCount] = length;
    } else if (group.voiceCount == MAX_GROUP_VOICES) {
        ctx.diagnostics.error(ERR_TOO_MANY);
    }
    if (group.voiceCount < INT32_MAX) ++group.voiceCount;
}

// Notes beyond the limit keep the note-offs they wrote; only a tie can no
// longer reach them.
void gatherNotes(SongContext& ctx, VoiceGroup& group, const TrackState& voice) {
    const int count = std::min<int>(voice.noteCount, MAX_SOUNDING_NOTES);
    for (int i = 0; i < count; ++i) {
        if (group.collectedCount >= MAX_COLLECTED_NOTES) {
            ctx.diagnostics.warning(WARN_TOO_MANY_NOTES);
            return;
        }
        group.collected[group.collectedCount++] = voice.notes[i];
    }
}

void printVoiceLengths(SongContext& ctx, const VoiceGroup& group, int count) {
    for (int i = 0; i < count; ++i) {
        if (i > 0) ctx.diagnostics.progress(" / ");
        ctx.diagnostics.progress("%ld", static_cast<long>(group.voiceLengths[i]));
    }
    ctx.diagnostics.progress("\n");
}

void checkVoiceLengths(SongContext& ctx, const VoiceGroup& group) {
    const int count = std::min(group.voiceCount, MAX_GROUP_VOICES);
    bool differ = false;
    for (int i = 1; i < count; ++i) differ = differ || group.voiceLengths[i] != group.voiceLengths[i - 1];
    if (!differ) return;
    reportWithListing(ctx, DiagnosticKind::Error, ERR_DIVISION_STEPS, [&] { printVoiceLengths(ctx, group, count); });
}

// The parent goes on at the end of the first voice, whatever the others
// did, holding the notes that every voice left sounding.
void handOver(SongContext& ctx, const VoiceGroup& group, TrackState& parent) {
    const int count = std::min<int>(group.collectedCount, MAX_SOUNDING_NOTES);
    std::copy(group.collected, group.collected + count, parent.notes);
    parent.noteCount = static_cast<std::uint8_t>(count);
    const std::int32_t first = group.voiceCount > 0 ? group.voiceLengths[0] : 0;
    advanceTrack(ctx.diagnostics, parent, first);
}

}  // namespace

int groupDepth(const SongContext& ctx) {
    const int depth = static_cast<int>((ctx.groupFlags & GF_DEPTH_MASK) / GF_DEPTH_UNIT);
    return std::min(depth, GROUP_NESTING_LIMIT);
}

void openGroup(SongContext& ctx) {
    const int depth = groupDepth(ctx);
    if (depth >= GROUP_NESTING_LIMIT) {
        ctx.diagnostics.error(ERR_DIVISION_TOO_DEEP);
        return;
    }
    std::unique_ptr<VoiceGroup> group(new (std::nothrow) VoiceGroup);
    if (group == nullptr) {
        ctx.diagnostics.error(ERR_OUT_OF_MEMORY);
        return;
    }
    group->state = *ctx.current;
    ctx.currentGroup = group.get();
    ctx.current = &group->state;
    // Replaces one left there only when the depth bits were cleared behind our back.
    ctx.groupStack[depth] = std::move(group);
    setDepth(ctx, depth + 1);
}

void nextVoice(SongContext& ctx) {
    const int depth = groupDepth(ctx);
    if (depth == 0 || ctx.groupStack[depth - 1] == nullptr) return;
    VoiceGroup& group = *ctx.groupStack[depth - 1];
    const TrackState& parent = parentState(ctx, depth);
    const TrackState& voice = *ctx.current;
    recordVoiceLength(ctx, group, wrap32(static_cast<std::int64_t>(voice.time) - parent.time));
    gatherNotes(ctx, group, voice);
    group.state = parent;
}

void closeGroup(SongContext& ctx) {
    const int depth = groupDepth(ctx);
    if (depth == 0) {
        ctx.diagnostics.error(ERR_SYNTAX);
        return;
    }
    TrackState& parent = parentState(ctx, depth);
    if (ctx.groupStack[depth - 1] != nullptr) nextVoice(ctx);
    const std::unique_ptr<VoiceGroup> group = std::move(ctx.groupStack[depth - 1]);
    setDepth(ctx, depth - 1);
    ctx.current = &parent;
    ctx.currentGroup = depth >= 2 ? ctx.groupStack[depth - 2].get() : nullptr;
    if (group == nullptr) return;  // a depth without its group: nothing to hand over
    checkVoiceLengths(ctx, *group);
    handOver(ctx, *group, parent);
    // The pending time goes to the own track, which so also holds data and
    // gets a chunk of its own even when every event came from groups.
    if (depth == 1) ctx.writePlaceholder();
}

void freeOpenGroups(SongContext& ctx) {
    if (groupDepth(ctx) == 0 && ctx.groupStack[0] == nullptr) return;
    ctx.current = &ctx.tracks[ownTrackIndex(ctx)];
    for (std::unique_ptr<VoiceGroup>& group : ctx.groupStack) group.reset();
    ctx.currentGroup = nullptr;
    setDepth(ctx, 0);
}

void reportWithListing(SongContext& ctx, DiagnosticKind kind, int number, const std::function<void()>& printListing) {
    const unsigned pause = ctx.settings.optionFlags & FLAG_PAUSE_ON_MESSAGE;
    ctx.settings.optionFlags &= ~FLAG_PAUSE_ON_MESSAGE;
    if (kind == DiagnosticKind::Error) {
        ctx.diagnostics.error(number);
    } else {
        ctx.diagnostics.warning(number);
    }
    printListing();
    ctx.settings.optionFlags |= pause;
    if (pause != 0) waitForKeyPress();
}

}  // namespace tarvo
