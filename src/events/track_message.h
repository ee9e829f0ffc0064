// The one rule for raw bytes that a song hands to the event store (free
// messages, waveform patterns, exclusive commands, the Zel mode's SSG
// initialisation, imported events): they must be exactly one event that a
// Standard MIDI File track can hold. Anything else leaves a file that
// readers misparse from that event on.
#pragma once

#include <cstdint>

namespace tarvo {

// True when the count bytes at bytes are exactly one track event:
// - a channel message 80..EF of its own length, every data byte below 80;
// - F0 or F7, a complete length of at most 4 bytes and exactly that much
//   data, all of it below 80 except a closing F7;
// - FF, a type below 80 other than End of Track (pass 3 ends every track
//   itself), a complete length of at most 4 bytes and exactly that much
//   data; the types with a fixed layout (tempo, signatures, ...) with
//   their own length, and a key signature naming a key.
// The other system bytes F1..FE (F7 aside) have no place in a track.
bool isOneTrackMessage(const std::uint8_t* bytes, int count);
// For such an event, the bytes of its head that give it its shape: the
// status, a meta type, a length field; 0 for bytes that are no such event.
// A byte after the head may be replaced by another data byte (below 80)
// and the event keeps its shape; only a key signature's values are
// checked beyond that.
int trackMessageHead(const std::uint8_t* bytes, int count);

}  // namespace tarvo
