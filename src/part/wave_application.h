// '\W': drives a MIDI message with a waveform, once from now on, or ('\WR')
// again with every note of the track; '\WR#' drops the track's
// reservations. Only the arguments are read here; the playback writes the
// events.
#pragma once

namespace tarvo {

class SongContext;

// Called by the part dispatcher after "\W".
void waveformCommand(SongContext& ctx);

}  // namespace tarvo
