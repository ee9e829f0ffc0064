// Which MML track plays what: the song-wide events go to a conductor
// track, each channel of each chunk to a track of its own, and notes of a
// channel that overlap without starting and ending together to further
// tracks on the same channel, one per voice.
#pragma once

#include <cstdint>
#include <vector>

#include "decompile/smf_model.h"

namespace tarvo {

constexpr int CONDUCTOR_TRACK = 1;
constexpr int MIDI_CHANNELS = 16;

// Notes that start and end together: one note or a chord.
struct NoteGroup {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::vector<const SmfNote*> notes;  // by key
};

struct PlannedTrack {
    int number = 0;   // the MML track, 2..32
    int chunk = 0;
    int channel = -1;  // -1: a chunk that holds no channel event
    int voice = 0;     // 0 takes the chunk's other events too
    std::vector<NoteGroup> groups;        // in time, none overlapping
    std::vector<const SmfOther*> events;  // in file order
};

struct SongPlan {
    std::vector<const SmfOther*> songEvents;  // the conductor's, in time
    std::vector<PlannedTrack> tracks;         // by track number
    std::vector<std::uint64_t> bars;          // the time each bar starts at
    std::uint64_t end = 0;                    // the last event's time
    std::string error;
};

SongPlan planTracks(const SmfModel& model);

}  // namespace tarvo
