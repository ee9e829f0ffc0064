// Reads a Standard MIDI File and lists its events as text, one line per
// event, so that files can be compared by eye and in tests:
//
//   header format 1 tracks 2 division 48
//   track 1
//     0 FF 2F 00 EndOfTrack
//   track 2
//     0 90 3C 64 NoteOn ch1 60 100
//     42 [90] 3C 00 NoteOn ch1 60 0
//
// Each line holds the absolute time in ticks, the event bytes as stored
// (a status byte taken over by running status stands in brackets) and a
// decoded name. Every read is bounds-checked; a broken file gives the
// listing up to the fault and an "error: ..." line.
#pragma once

#include <string>
#include <string_view>

#include "events/byte_cursor.h"

namespace tarvo {

struct SmfDump {
    std::string listing;  // ends with the "error: ..." line when the file is broken
    std::string error;    // empty when the whole file was read
    bool ok() const { return error.empty(); }
};

SmfDump dumpSmf(std::string_view file);

}  // namespace tarvo
