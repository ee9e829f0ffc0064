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
// decoded name; the listing is UTF-8, text events decoded from CP932 unless
// they are valid UTF-8 already. Every read is bounds-checked; a broken file gives the
// listing up to the fault and an "error: ..." line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "events/byte_cursor.h"

namespace tarvo {

struct SmfDump {
    std::string listing;  // ends with the "error: ..." line when the file is broken
    std::string error;    // empty when the whole file was read
    bool ok() const { return error.empty(); }
};

// One event as the reader met it, for tools that draw a file rather than
// list it. data views into the file: a channel event's data bytes, or the
// data of a meta or sysex event.
struct SmfEvent {
    int track = 0;           // counted from 1, in file order
    std::uint64_t time = 0;  // absolute, in ticks
    std::uint8_t status = 0; // running status resolved
    std::uint8_t metaType = 0;
    std::string_view data;
};

class SmfEventSink {
  public:
    virtual ~SmfEventSink() = default;
    virtual void division(std::uint16_t division) = 0;
    virtual void event(const SmfEvent& event) = 0;
    // A sink that takes the listing line by line gets each event's line
    // (bytes and name, without the time) right after the event, and the
    // dump keeps no listing of its own, so a large file costs no memory.
    virtual bool takesListing() const { return false; }
    virtual void eventLine(std::string_view /*line*/) {}
};

// The sink, when given, hears every event up to the first fault.
SmfDump dumpSmf(std::string_view file, SmfEventSink* sink = nullptr);

// A text event's bytes in UTF-8, decoded as the listing decodes them,
// without its quoting: control codes and bytes of no whole character
// become \xNN, so the result is always valid UTF-8 with no control code.
std::string textAsUtf8(std::string_view text);

// A number rounded to two decimals without the zeros that end it, as the
// listing shows a tempo in bpm: "120", "90.5", "-0" for a tiny negative one.
std::string decimalText(double value);

}  // namespace tarvo
