// The MML for one event that is not a note: a short command where the
// language has one that writes exactly these bytes at the current time,
// otherwise an extended command; statements for the song-wide events that
// have one.
#pragma once

#include <string>

#include "decompile/smf_model.h"

namespace tarvo {

struct EventCommand {
    std::string text;        // empty when the event has no MML form
    std::string note;        // then why, for a comment in its place
};

// Inside a part: controllers, programs, bends, pressure, exclusive
// messages, meta events. atStart: the track's time is 0, where a program
// change written by @ lands exactly.
EventCommand partCommand(const SmfOther& event, bool atStart);

// A statement that writes the song-wide event at track 1's current time,
// or "" when it has none (then it goes into the conductor's part).
// utf8: the song's encoding, which a text must be valid in to be written
// as it is.
std::string songStatement(const SmfOther& event, bool atStart, bool utf8);

// An X statement for a text event of MML track number at time 0, or "".
std::string trackTextStatement(const SmfOther& event, int track, bool utf8);

}  // namespace tarvo
