// One MML track's part: its notes, chords, rests and events in time, one
// line per bar, with the octave, velocity and gate changes they need.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "decompile/lengths.h"
#include "decompile/track_plan.h"

namespace tarvo {

// Before every line inside a part statement, the conductor's as a track's.
constexpr const char* LINE_INDENT = "  ";

struct PartLines {
    std::vector<std::string> lines;  // each ends with its bar's comment
    std::map<std::string, int> lengthUse;  // how often each length was written
    int unwritten = 0;
};

struct PartSetup {
    std::vector<std::string> tokens;  // written first: channel, default length
    std::string defaultLength;        // a length that is left out, "" for none
    std::set<const SmfOther*> skipped;  // events written by statements already
};

PartLines writePart(const PlannedTrack& track, const std::vector<std::uint64_t>& bars,
                    const LengthWriter& lengths, const PartSetup& setup);

}  // namespace tarvo
