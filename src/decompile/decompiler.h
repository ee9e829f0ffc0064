// MIDI file in, MML song out: reads the file, plans its tracks and writes
// them, so that compiling the song gives the file's music back.
#pragma once

#include <string>
#include <string_view>

#include "decompile/mml_writer.h"

namespace tarvo {

struct Decompiled {
    std::string mml;
    std::string error;         // why the file cannot be converted; then no song
    int unwritten = 0;         // events left as comments
    int noteOffVelocities = 0;  // note-offs whose velocity MML cannot keep
    bool ok() const { return error.empty(); }
};

Decompiled decompileSmf(std::string_view file, const MmlOptions& options);

}  // namespace tarvo
