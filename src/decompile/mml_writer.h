// Writes the planned song as MML text: the statements of the song-wide
// events on the conductor track, then each track's part statement with one
// line per bar.
#pragma once

#include <string>

#include "decompile/smf_model.h"
#include "decompile/track_plan.h"

namespace tarvo {

struct MmlOptions {
    bool utf8 = false;        // the song's texts in UTF-8, else in Shift-JIS
    std::string sourceName;   // named in the song's first comment
};

struct MmlSong {
    std::string text;
    int unwritten = 0;  // events left as comments
};

MmlSong writeMml(const SmfModel& model, const SongPlan& plan, const MmlOptions& options);

}  // namespace tarvo
