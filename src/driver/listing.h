// The event listing of a written MIDI file, with the place in the song of
// every note-on: one line per event,
//
//   TIME BAR:BEAT:STEP track N ch C EVENT [FILE:LINE:COLUMN]
//
// where the bars follow the file's time signatures (4/4 until the first),
// C is "-" for events of no channel, and EVENT is named as smfdump names it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <tarvo/compiler.h>

namespace tarvo {

// The bars of a MIDI file: its division and time signatures.
class BarClock {
  public:
    explicit BarClock(const std::string& midi);
    // "BAR:BEAT:STEP", bars and beats from 1, steps from 0; "-" for a file
    // timed in SMPTE frames. A signature that comes in mid-bar starts a
    // bar of its own.
    std::string at(std::uint64_t time) const;

    struct Signature {
        std::uint64_t time = 0;
        int beats = 4;
        int unit = 4;
    };

  private:
    std::uint16_t division_ = 0;
    std::vector<Signature> signatures_;
};

// Written a line at a time: the listing of a large song is larger still.
void writeEventListing(std::ostream& out, const std::string& midi, const std::vector<SourceMapEntry>& sourceMap);

}  // namespace tarvo
