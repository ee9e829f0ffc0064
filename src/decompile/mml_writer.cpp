/*
 * Builds the song text from top to bottom: a C line, an O statement if settings differ from the
 * defaults, the conductor, then each planned track. Every step appends to the same MmlSong, so the
 * order of calls is the order of the text, and events without an MML form add to its unwritten
 * count. The conductor and the tracks share one LengthWriter made for the file's division.
 */
#include "decompile/mml_writer.h"

#include <algorithm>

#include "base/settings.h"
#include "decompile/event_commands.h"
#include "decompile/lengths.h"
#include "decompile/part_writer.h"

namespace tarvo {

namespace {

constexpr const char* INITIAL_DEFAULT_LENGTH = "4";

// The bar a time falls in, counted from 1.
std::size_t barOf(const std::vector<std::uint64_t>& bars, std::uint64_t time) {
    // Counts the bars that start at or before the time, so bars must be sorted. With starts 0, 192
    // and 384, time 191 is in bar 1 and time 192 in bar 2.
    return static_cast<std::size_t>(std::upper_bound(bars.begin(), bars.end(), time) - bars.begin());
}

// The conductor: track 1 rests from one song-wide event to the next. The
// events that have a statement are written between part statements, where
// track 1 stands at their time; the others inside a part.
class ConductorWriter {
  public:
    ConductorWriter(const SongPlan& plan, const LengthWriter& lengths, const MmlOptions& options, MmlSong& song)
        : plan_(plan), lengths_(lengths), options_(options), song_(song) {}

    void write() {
        for (const SmfOther* event : plan_.songEvents) {
            const std::string statement = songStatement(*event, event->time == 0, options_.utf8);
            if (!statement.empty()) {
                // At an unchanged time no part is opened, which would otherwise leave an empty one
                // before the statement.
                if (event->time > time_) moveTo(event->time);
                closePart();
                song_.text += statement + "\n";
                continue;
            }
            moveTo(event->time);
            const EventCommand command = partCommand(*event, false);
            if (command.text.empty()) ++song_.unwritten;
            line_ += (command.text.empty() ? ":: not written: " + command.note + " ::" : command.text) + " ";
        }
        closePart();
    }

  private:
    // Opens a part if none is open, even when the time stays the same, since the caller may be
    // about to add a command. Times must not go backwards: the difference is unsigned and would
    // wrap.
    void moveTo(std::uint64_t time) {
        if (!open_) {
            song_.text += "P:";
            open_ = true;
        }
        if (time == time_) return;
        // The finished line prints bar_, so it has to go out before bar_ moves on. Events at one
        // time share a line.
        endLine();
        // A rest takes a single length: a gap of 101 steps that is no note value becomes R101/.
        line_ = "R" + lengths_.single(time - time_).text + " ";
        time_ = time;
        bar_ = barOf(plan_.bars, time);
    }
    void endLine() {
        if (line_.empty()) return;
        song_.text += "\n" + std::string(LINE_INDENT) + line_ + " :: to bar " + std::to_string(bar_);
        line_.clear();
    }
    void closePart() {
        if (!open_) return;
        endLine();
        song_.text += "\n" + std::string(LINE_INDENT) + ";\n";
        open_ = false;
    }

    const SongPlan& plan_;
    const LengthWriter& lengths_;
    const MmlOptions& options_;
    MmlSong& song_;
    // Where track 1 stands. It outlives closePart, so the next part rests only for the time since
    // then.
    std::uint64_t time_ = 0;
    std::size_t bar_ = 1;
    bool open_ = false;
    std::string line_;
};

// The most used length becomes the default; the first writing of the part
// only counts them.
std::string chooseDefaultLength(const PlannedTrack& track, const SongPlan& plan, const LengthWriter& lengths,
                                const PartSetup& setup) {
    const PartLines counted = writePart(track, plan.bars, lengths, setup);
    std::string best;
    int uses = 0;
    for (const auto& [text, count] : counted.lengthUse) {
        // Lengths in steps cannot become the default, and on a tie the first one met stays. With
        // no note value used, the result is empty and no L is written.
        if (count > uses && text.find('/') == std::string::npos) {
            best = text;
            uses = count;
        }
    }
    return best;
}

void writeTrack(const PlannedTrack& track, const SongPlan& plan, const LengthWriter& lengths,
                const MmlOptions& options, MmlSong& song) {
    PartSetup setup;
    // Only the first voice writes the channel's texts, so further voices do not repeat them.
    if (track.voice == 0) {
        for (const SmfOther* event : track.events) {
            const std::string statement = trackTextStatement(*event, track.number, options.utf8);
            if (statement.empty()) continue;
            song.text += statement + "\n";
            // Already written as a statement; the part must leave it out or it would sound twice
            // in the file.
            setup.skipped.insert(event);
        }
    }
    song.text += "P: \\T" + std::to_string(track.number);
    if (track.channel >= 0) {
        song.text += "  :: channel " + std::to_string(track.channel + 1);
        if (track.voice > 0) song.text += ", voice " + std::to_string(track.voice + 1);
        // A track number implies a channel, and *Ch is needed only where the two differ. Track 17
        // already falls on channel 1, while track 3 on channel 10 needs *Ch(10).
        if ((track.number - 1) % MIDI_CHANNELS != track.channel)
            setup.tokens.push_back("*Ch(" + std::to_string(track.channel + 1) + ")");
    }
    song.text += "\n";
    const std::string length = chooseDefaultLength(track, plan, lengths, setup);
    setup.defaultLength = length;
    if (!length.empty() && length != INITIAL_DEFAULT_LENGTH) setup.tokens.push_back("L" + length);
    const PartLines part = writePart(track, plan.bars, lengths, setup);
    for (const std::string& line : part.lines) song.text += line + "\n";
    song.text += std::string(LINE_INDENT) + ";\n";
    // Only the second writing adds its count; adding the trial's as well would double it.
    song.unwritten += part.unwritten;
}

}  // namespace

MmlSong writeMml(const SmfModel& model, const SongPlan& plan, const MmlOptions& options) {
    MmlSong song;
    song.text = "C: " + options.sourceName + ", format " + std::to_string(model.format) + ", " +
                std::to_string(model.chunks) + " tracks, resolution " + std::to_string(model.division) +
                ", made by smf2mml;\n";
    std::string settings;
    // A format 0 file with division 480 gives "O: /D480 /F0;", while format 1 at 48 needs no
    // statement.
    if (model.division != DEFAULT_RESOLUTION) settings += " /D" + std::to_string(model.division);
    if (model.format == 0) settings += " /F0";
    if (!settings.empty()) song.text += "O:" + settings + ";\n";
    const LengthWriter lengths(model.division);
    ConductorWriter(plan, lengths, options, song).write();
    for (const PlannedTrack& track : plan.tracks) writeTrack(track, plan, lengths, options, song);
    return song;
}

}  // namespace tarvo
