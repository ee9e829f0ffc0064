// A tiny MIDI file writer for the converter's tests: events at absolute
// times, written as "90 3C 64" (text in single quotes for its own bytes).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarvo::test {

struct TimedEvent {
    std::uint32_t time;
    std::string bytes;  // as hex() reads them
};

inline std::string variableLength(std::uint32_t value) {
    std::string bytes(1, static_cast<char>(value & 0x7F));
    while ((value >>= 7) > 0) bytes.insert(bytes.begin(), static_cast<char>((value & 0x7F) | 0x80));
    return bytes;
}

// One track chunk: the events in time (stable), then End of Track.
inline std::string trackChunk(std::vector<TimedEvent> events) {
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.time < b.time; });
    std::string body;
    std::uint32_t at = 0;
    for (const TimedEvent& event : events) {
        body += variableLength(event.time - at) + hex(event.bytes);
        at = event.time;
    }
    body += hex("00 FF 2F 00");
    return "MTrk" + u32(body.size()) + body;
}

inline std::string midiFile(int format, int division, const std::vector<std::string>& chunks) {
    std::string header = "MThd" + u32(6);
    header += static_cast<char>(0);
    header += static_cast<char>(format);
    header += static_cast<char>(chunks.size() >> 8);
    header += static_cast<char>(chunks.size() & 0xFF);
    header += static_cast<char>(division >> 8);
    header += static_cast<char>(division & 0xFF);
    for (const std::string& chunk : chunks) header += chunk;
    return header;
}

// A note as its note-on and the note-on of velocity 0 that ends it.
inline void addNote(std::vector<TimedEvent>& events, std::uint32_t start, std::uint32_t length, int channel,
                    int key, int velocity) {
    char on[16], off[16];
    std::snprintf(on, sizeof on, "%02X %02X %02X", 0x90 | channel, key, velocity);
    std::snprintf(off, sizeof off, "%02X %02X 00", 0x90 | channel, key);
    events.push_back({start, on});
    events.push_back({start + length, off});
}

}  // namespace tarvo::test
