// Draws a Standard MIDI File as a piano roll in SVG: one row per key of
// the range the notes use, time running to the right in ticks, bars from
// the time signatures (4/4 until the first), tempo changes marked along
// the top, notes as bars coloured by channel with the velocity as opacity,
// each with a tooltip, and the track names in a legend below.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

struct PianoRoll {
    std::string svg;    // empty when the file is broken
    std::string error;  // the listing's error text, empty when the whole file was read
    bool ok() const { return error.empty(); }
};

PianoRoll drawPianoRoll(std::string_view file);

// Key 60 is C4, as O4 C is in the songs.
std::string keyName(int key);

}  // namespace tarvo
