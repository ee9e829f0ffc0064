/*
 * Runs three stages in order, reading the bytes into a model, planning its tracks and writing the
 * song, and returns at the first stage that reports an error, so a failed result carries no song
 * text.
 */
#include "decompile/decompiler.h"

#include "decompile/smf_model.h"
#include "decompile/track_plan.h"

namespace tarvo {

Decompiled decompileSmf(std::string_view file, const MmlOptions& options) {
    Decompiled result;
    const SmfModel model = readSmfModel(file);
    if (!model.error.empty()) {
        result.error = model.error;
        return result;
    }
    const SongPlan plan = planTracks(model);
    if (!plan.error.empty()) {
        result.error = plan.error;
        return result;
    }
    MmlSong song = writeMml(model, plan, options);
    result.mml = std::move(song.text);
    result.unwritten = song.unwritten;
    result.noteOffVelocities = model.noteOffVelocities;
    return result;
}

}  // namespace tarvo
