#include "decompile/track_plan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "events/midi_bytes.h"

namespace tarvo {

namespace {

constexpr int QUARTERS_PER_WHOLE = 4;
constexpr int DEFAULT_BEATS = 4;

using Key = std::pair<int, int>;  // chunk, channel (-1 for none)

bool isSongWide(const SmfModel& model, const SmfOther& event) {
    return event.status >= STATUS_SYSTEM && (model.format == 0 || event.chunk == 1);
}

// Notes of one channel that start and end together become one group, up to
// the notes a chord can hold.
std::vector<NoteGroup> groupNotes(std::vector<const SmfNote*> notes) {
    std::stable_sort(notes.begin(), notes.end(), [](const SmfNote* a, const SmfNote* b) {
        if (a->start != b->start) return a->start < b->start;
        if (a->end != b->end) return a->end < b->end;
        return a->key < b->key;
    });
    std::vector<NoteGroup> groups;
    for (const SmfNote* note : notes) {
        if (groups.empty() || groups.back().start != note->start || groups.back().end != note->end ||
            groups.back().notes.size() >= static_cast<std::size_t>(CHORD_MAX_NOTES)) {
            groups.push_back(NoteGroup{note->start, note->end, {}});
        }
        groups.back().notes.push_back(note);
    }
    return groups;
}

// Each group goes to the first voice that is silent when it starts; a
// voice never has two groups starting at one time. Beyond the most voices
// allowed, a group goes to the voice that falls silent first, and the note
// it overlaps is written with a gate longer than its length.
bool splitVoices(const std::vector<NoteGroup>& groups, std::size_t most, std::vector<std::vector<NoteGroup>>& voices) {
    voices.clear();
    for (const NoteGroup& group : groups) {
        auto fits = [&](const std::vector<NoteGroup>& voice) {
            return voice.back().end <= group.start && voice.back().start < group.start;
        };
        auto voice = std::find_if(voices.begin(), voices.end(), fits);
        if (voice == voices.end() && voices.size() >= most) {
            for (auto v = voices.begin(); v != voices.end(); ++v) {
                if (v->back().start < group.start && (voice == voices.end() || v->back().end < voice->back().end))
                    voice = v;
            }
            if (voice == voices.end()) return false;
        }
        if (voice != voices.end()) {
            voice->push_back(group);
        } else {
            voices.emplace_back();
            voices.back().push_back(group);
        }
    }
    if (voices.empty()) voices.emplace_back();
    return true;
}

// Bar lines by the time signatures, 4/4 until the first; a signature that
// comes inside a bar starts a new one there.
std::vector<std::uint64_t> barLines(const SmfModel& model, std::uint64_t end) {
    std::map<std::uint64_t, std::uint64_t> lengths;  // from this time on, bars of this length
    const std::uint64_t whole = static_cast<std::uint64_t>(model.division) * QUARTERS_PER_WHOLE;
    lengths[0] = whole * DEFAULT_BEATS / QUARTERS_PER_WHOLE;
    for (const SmfOther& event : model.others) {
        if (event.status != STATUS_META || event.metaType != META_TIME_SIGNATURE || event.data.size() < 2) continue;
        const std::uint64_t beats = static_cast<std::uint8_t>(event.data[0]);
        const int power = static_cast<std::uint8_t>(event.data[1]);
        const std::uint64_t length = power < 32 ? beats * whole / (1ull << power) : 0;
        lengths[event.time] = length > 0 ? length : whole;
    }
    std::vector<std::uint64_t> bars;
    for (auto at = lengths.begin(); at != lengths.end(); ++at) {
        const auto next = std::next(at);
        const std::uint64_t until = next == lengths.end() ? std::max(end, at->first + 1) : next->first;
        for (std::uint64_t time = at->first; time < until; time += at->second) bars.push_back(time);
    }
    return bars;
}

}  // namespace

// Plans the tracks: chunk by chunk, channel by channel, voice by voice,
// each on its channel's own track number where that is free.
SongPlan planTracks(const SmfModel& model) {
    SongPlan plan;
    std::map<Key, std::vector<const SmfNote*>> notes;
    std::map<Key, std::vector<const SmfOther*>> events;
    for (const SmfNote& note : model.notes) {
        notes[{model.format == 0 ? 1 : note.chunk, note.channel}].push_back(&note);
        plan.end = std::max(plan.end, note.end);
    }
    for (const SmfOther& event : model.others) {
        plan.end = std::max(plan.end, event.time);
        if (isSongWide(model, event)) {
            plan.songEvents.push_back(&event);
            continue;
        }
        const int chunk = model.format == 0 ? 1 : event.chunk;
        const int channel = event.status < STATUS_SYSTEM ? event.status & CHANNEL_MASK : -1;
        events[{chunk, channel}].push_back(&event);
    }
    // The events of a chunk that are no channel's go with its first channel.
    std::map<Key, std::vector<const SmfOther*>> placed;
    std::vector<Key> keys;
    for (const auto& [key, list] : notes) keys.push_back(key);
    for (const auto& [key, list] : events) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const auto& [key, list] : events) {
        Key owner = key;
        if (key.second < 0) {
            auto first = std::find_if(keys.begin(), keys.end(),
                                      [&](const Key& k) { return k.first == key.first && k.second >= 0; });
            if (first != keys.end()) owner = *first;
        }
        auto& into = placed[owner];
        into.insert(into.end(), list.begin(), list.end());
    }
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&](const Key& key) { return key.second < 0 && !notes.count(key) && !placed.count(key); }),
               keys.end());
    // As many voices per channel as fit into the tracks there are; a
    // channel needs at least as many as it has groups starting together.
    std::map<Key, std::vector<NoteGroup>> groupsOf;
    std::map<Key, std::size_t> least, full;
    std::size_t leastTotal = 0;
    std::map<Key, std::vector<std::vector<NoteGroup>>> voicesOf;
    for (const Key& key : keys) {
        groupsOf[key] = groupNotes(notes[key]);
        std::map<std::uint64_t, std::size_t> starting;
        least[key] = 1;
        for (const NoteGroup& group : groupsOf[key]) least[key] = std::max(least[key], ++starting[group.start]);
        splitVoices(groupsOf[key], SIZE_MAX, voicesOf[key]);
        full[key] = voicesOf[key].size();
        leastTotal += least[key];
    }
    const auto tracksFor = [&](std::size_t most) {
        std::size_t used = 0;
        for (const Key& key : keys) used += std::max(least[key], std::min(full[key], most));
        return used;
    };
    const auto available = static_cast<std::size_t>(MML_TRACKS - 1);
    if (leastTotal > available) {
        plan.error = "the music needs more than " + std::to_string(available) +
                     " tracks (channels and notes that start together)";
        return plan;
    }
    std::size_t most = 1;
    for (const auto& [key, count] : full) most = std::max(most, count);
    while (most > 1 && tracksFor(most) > available) --most;
    for (const Key& key : keys) {
        const std::size_t voices = std::max(least[key], std::min(full[key], most));
        if (voices < full[key]) splitVoices(groupsOf[key], voices, voicesOf[key]);
    }
    std::vector<bool> taken(MML_TRACKS + 1, false);
    taken[CONDUCTOR_TRACK] = true;
    for (const Key& key : keys) {
        auto& voices = voicesOf[key];
        for (std::size_t v = 0; v < voices.size(); ++v) {
            PlannedTrack track;
            track.chunk = key.first;
            track.channel = key.second;
            track.voice = static_cast<int>(v);
            track.groups = std::move(voices[v]);
            if (v == 0 && placed.count(key)) track.events = placed[key];
            std::stable_sort(track.events.begin(), track.events.end(),
                             [](const SmfOther* a, const SmfOther* b) { return a->time < b->time; });
            const int own = key.second + 1, second = key.second + 1 + MIDI_CHANNELS;
            if (key.second >= 0 && own != CONDUCTOR_TRACK && !taken[own]) track.number = own;
            else if (key.second >= 0 && !taken[second]) track.number = second;
            else {
                for (int n = CONDUCTOR_TRACK + 1; n <= MML_TRACKS && track.number == 0; ++n)
                    if (!taken[n]) track.number = n;
            }
            if (track.number == 0) {
                plan.error = "the music needs more than " + std::to_string(MML_TRACKS - 1) + " tracks";
                return plan;
            }
            taken[track.number] = true;
            plan.tracks.push_back(std::move(track));
        }
    }
    std::stable_sort(plan.songEvents.begin(), plan.songEvents.end(),
                     [](const SmfOther* a, const SmfOther* b) { return a->time < b->time; });
    std::sort(plan.tracks.begin(), plan.tracks.end(),
              [](const PlannedTrack& a, const PlannedTrack& b) { return a.number < b.number; });
    plan.bars = barLines(model, plan.end);
    return plan;
}

}  // namespace tarvo
