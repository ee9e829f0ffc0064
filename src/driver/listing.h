// The event listing of a written MIDI file, with the place in the song of
// every note-on: one line per event,
//
//   TIME BAR:BEAT:STEP track N ch C EVENT [FILE:LINE:COLUMN]
//
// where the bars follow the file's time signatures (4/4 until the first),
// C is "-" for events of no channel, and EVENT is named as smfdump names it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <tarvo/compiler.h>

namespace tarvo {

// Written a line at a time: the listing of a large song is larger still.
void writeEventListing(std::ostream& out, const std::string& midi, const std::vector<SourceMapEntry>& sourceMap);

}  // namespace tarvo
