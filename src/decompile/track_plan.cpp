#include "decompile/track_plan.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "base/limits.h"
#include "events/event_store.h"
#include "events/midi_bytes.h"
#include "part/chords.h"

namespace tarvo {

namespace {

constexpr int QUARTERS_PER_WHOLE = 4;
constexpr int DEFAULT_BEATS = 4;
// Past this many bars the rest of the song goes on its last line, so that a
// long song at a coarse resolution cannot make the song endless.
constexpr std::size_t MAX_BAR_LINES = 1000000;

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
            groups.back().notes.size() >= static_cast<std::size_t>(MAX_CHORD_NOTES)) {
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
        for (std::uint64_t time = at->first; time < until && bars.size() < MAX_BAR_LINES; time += at->second)
            bars.push_back(time);
    }
    return bars;
}


// The notes and events of each chunk and channel; a chunk's events that
// belong to no channel go with its first channel.
struct Sorted {
    std::map<Key, std::vector<const SmfNote*>> notes;
    std::map<Key, std::vector<const SmfOther*>> events;
    std::vector<Key> keys;  // in chunk and channel order
};

Sorted sortByChannel(const SmfModel& model, SongPlan& plan) {
    Sorted sorted;
    std::map<Key, std::vector<const SmfOther*>> events;
    for (const SmfNote& note : model.notes) {
        sorted.notes[{model.format == 0 ? 1 : note.chunk, note.channel}].push_back(&note);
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
    std::vector<Key> keys;
    for (const auto& [key, list] : sorted.notes) keys.push_back(key);
    for (const auto& [key, list] : events) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (const auto& [key, list] : events) {
        Key owner = key;
        auto first = std::find_if(keys.begin(), keys.end(),
                                  [&](const Key& k) { return k.first == key.first && k.second >= 0; });
        if (key.second < 0 && first != keys.end()) owner = *first;
        auto& into = sorted.events[owner];
        into.insert(into.end(), list.begin(), list.end());
    }
    for (const Key& key : keys)
        if (key.second >= 0 || sorted.notes.count(key) || sorted.events.count(key)) sorted.keys.push_back(key);
    return sorted;
}

// As many voices per channel as fit into the tracks there are: the same
// most for every channel, but never fewer than the groups a channel starts
// at one time. Empty when even those do not fit.
std::map<Key, std::vector<std::vector<NoteGroup>>> fitVoices(Sorted& sorted) {
    std::map<Key, std::vector<NoteGroup>> groupsOf;
    std::map<Key, std::size_t> least, full;
    std::map<Key, std::vector<std::vector<NoteGroup>>> voicesOf;
    std::size_t leastTotal = 0, most = 1;
    for (const Key& key : sorted.keys) {
        groupsOf[key] = groupNotes(sorted.notes[key]);
        std::map<std::uint64_t, std::size_t> starting;
        least[key] = 1;
        for (const NoteGroup& group : groupsOf[key]) least[key] = std::max(least[key], ++starting[group.start]);
        // Counting stops past the tracks there are, which keeps a file of
        // countless overlapping notes from taking countless voices.
        splitVoices(groupsOf[key], MML_TRACK_COUNT, voicesOf[key]);
        full[key] = voicesOf[key].size();
        leastTotal += least[key];
        most = std::max(most, full[key]);
    }
    const auto available = static_cast<std::size_t>(MML_TRACK_COUNT - 1);
    if (leastTotal > available) return {};
    const auto voicesFor = [&](const Key& key, std::size_t most) {
        return std::max(least[key], std::min(full[key], most));
    };
    const auto tracksFor = [&](std::size_t most) {
        std::size_t used = 0;
        for (const Key& key : sorted.keys) used += voicesFor(key, most);
        return used;
    };
    while (most > 1 && tracksFor(most) > available) --most;
    for (const Key& key : sorted.keys)
        if (voicesFor(key, most) < full[key]) splitVoices(groupsOf[key], voicesFor(key, most), voicesOf[key]);
    return voicesOf;
}

// The channel's own track number, or the one 16 above, or the first free.
int trackNumber(int channel, std::vector<bool>& taken) {
    int number = 0;
    const int own = channel + 1, second = channel + 1 + MIDI_CHANNELS;
    if (channel >= 0 && own != CONDUCTOR_TRACK && !taken[own]) number = own;
    else if (channel >= 0 && !taken[second]) number = second;
    for (int n = CONDUCTOR_TRACK + 1; n <= MML_TRACK_COUNT && number == 0; ++n)
        if (!taken[n]) number = n;
    if (number != 0) taken[number] = true;
    return number;
}

bool earlier(const SmfOther* a, const SmfOther* b) { return a->time < b->time; }

}  // namespace

// Plans the tracks: chunk by chunk, channel by channel, voice by voice.
SongPlan planTracks(const SmfModel& model) {
    SongPlan plan;
    Sorted sorted = sortByChannel(model, plan);
    if (plan.end > static_cast<std::uint64_t>(MAX_TRACK_TIME)) {
        plan.error = "the music lasts " + std::to_string(plan.end) + " ticks, longer than the " +
                     std::to_string(MAX_TRACK_TIME) + " steps a song can reach";
        return plan;
    }
    auto voicesOf = fitVoices(sorted);
    if (voicesOf.empty() && !sorted.keys.empty()) {
        plan.error = "the music needs more than " + std::to_string(MML_TRACK_COUNT - 1) +
                     " tracks (channels and notes that start together)";
        return plan;
    }
    std::vector<bool> taken(MML_TRACK_COUNT + 1, false);
    taken[CONDUCTOR_TRACK] = true;
    for (const Key& key : sorted.keys) {
        auto& voices = voicesOf[key];
        for (std::size_t v = 0; v < voices.size(); ++v) {
            PlannedTrack track{trackNumber(key.second, taken), key.first, key.second, static_cast<int>(v),
                               std::move(voices[v]), {}};
            if (track.number == 0) {
                plan.error = "the music needs more than " + std::to_string(MML_TRACK_COUNT - 1) + " tracks";
                return plan;
            }
            if (v == 0) track.events = sorted.events[key];
            std::stable_sort(track.events.begin(), track.events.end(), earlier);
            plan.tracks.push_back(std::move(track));
        }
    }
    std::stable_sort(plan.songEvents.begin(), plan.songEvents.end(), earlier);
    std::sort(plan.tracks.begin(), plan.tracks.end(),
              [](const PlannedTrack& a, const PlannedTrack& b) { return a.number < b.number; });
    plan.bars = barLines(model, plan.end);
    return plan;
}

}  // namespace tarvo
