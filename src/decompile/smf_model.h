// A MIDI file read into what the converter works on: the events of each
// track chunk with absolute times, and the notes paired from their note-on
// and note-off events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo {

// A note of one channel: from its note-on to the note-off that ends it.
struct SmfNote {
    int chunk = 0;  // counted from 1
    int channel = 0;  // 0..15
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    int key = 0;
    int velocity = 0;
};

// Every other event: a channel message (status with its channel), a meta
// event (status FF and its type) or an exclusive message (F0, F7).
struct SmfOther {
    int chunk = 0;
    std::uint64_t time = 0;
    std::uint8_t status = 0;
    std::uint8_t metaType = 0;
    std::string data;
};

struct SmfModel {
    int format = 0;
    int division = 0;
    int chunks = 0;
    std::vector<SmfNote> notes;     // in the order of their note-ons, chunk by chunk
    std::vector<SmfOther> others;   // in file order, chunk by chunk
    int noteOffVelocities = 0;      // note-offs with a velocity, which MML cannot write
    int unendedNotes = 0;           // note-ons no note-off ended, closed at the chunk's end
    std::string error;              // empty when the file could be read
};

// The largest file read; a bigger one is refused before it is read whole.
constexpr std::uint64_t SMF_MODEL_MAX_BYTES = 32ull * 1024 * 1024;

SmfModel readSmfModel(std::string_view file);

}  // namespace tarvo
