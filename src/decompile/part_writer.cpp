#include "decompile/part_writer.h"

#include <algorithm>

#include "decompile/event_commands.h"
#include "decompile/parameters.h"
#include "events/midi_bytes.h"

namespace tarvo {

namespace {

constexpr int OCTAVE_INITIAL = 4;
constexpr int VELOCITY_INITIAL = 100;
constexpr const char* NOTE_NAMES[OCTAVE_KEYS] = {"C", "C#", "D", "D#", "E", "F",
                                                 "F#", "G", "G#", "A", "A#", "B"};
constexpr const char* COMMENT = "::";

class PartWriter {
  public:
    PartWriter(const PlannedTrack& track, const std::vector<std::uint64_t>& bars, const LengthWriter& lengths,
               const PartSetup& setup)
        : track_(track), bars_(bars), lengths_(lengths), setup_(setup), tokens_(setup.tokens),
          parameters_(findParameterWrites(track.events)) {}

    PartLines write();

  private:
    void eventsAt(std::uint64_t at, std::size_t& next);
    void span(std::uint64_t at, std::uint64_t next, std::size_t& group, const NoteGroup*& sounding);
    void sounding(const NoteGroup& group, bool onset, std::uint64_t span, std::uint64_t sound, bool continues);
    void emitSound(const NoteGroup& group, bool onset, const std::vector<LengthPiece>& pieces,
                   const std::string& gate);
    void rest(std::uint64_t span);
    void event(const SmfOther& event, bool atStart);
    std::string lengthText(const std::vector<LengthPiece>& pieces, const char* tie);
    std::string octaveMove(int key);
    void endLine();
    std::int64_t soundOf(const std::vector<LengthPiece>& pieces, int gate) const;

    const PlannedTrack& track_;
    const std::vector<std::uint64_t>& bars_;
    const LengthWriter& lengths_;
    const PartSetup& setup_;
    std::vector<std::string> tokens_;
    const ParameterWrites parameters_;
    PartLines out_;
    int gate_ = GATE_INITIAL;
    int octave_ = OCTAVE_INITIAL;
    int velocity_ = VELOCITY_INITIAL;
    std::size_t barNumber_ = 1;
    bool wroteChannelEvent_ = false;  // @ lands before every event of its time
};

// Walks the track from change to change: the start of each note or chord,
// each other event and each bar line; between two of them a note, a tie
// of the note still sounding, or a rest.
PartLines PartWriter::write() {
    std::vector<std::uint64_t> times;
    std::uint64_t end = 0;
    for (const NoteGroup& group : track_.groups) {
        times.push_back(group.start);
        end = std::max({end, group.end, group.start + 1});
    }
    for (const SmfOther* event : track_.events) {
        if (parameters_.covered.count(event)) continue;  // written with the data entry
        times.push_back(event->time);
        end = std::max(end, event->time);
    }
    for (std::uint64_t bar : bars_)
        if (bar < end) times.push_back(bar);
    times.push_back(end);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::size_t group = 0, event = 0, bar = 0;
    const NoteGroup* sounding = nullptr;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const std::uint64_t at = times[i];
        for (; bar < bars_.size() && bars_[bar] <= at; ++bar) {
            if (bars_[bar] != at) continue;
            if (bar > 0) endLine();
            barNumber_ = bar + 1;
        }
        eventsAt(at, event);
        if (i + 1 < times.size()) span(at, times[i + 1], group, sounding);
    }
    endLine();
    return out_;
}

// The events of this time, in file order; the parts of a parameter write
// go with its data entry.
void PartWriter::eventsAt(std::uint64_t at, std::size_t& next) {
    const auto& events = track_.events;
    for (; next < events.size() && (events[next]->time == at || parameters_.covered.count(events[next])); ++next) {
        const SmfOther& e = *events[next];
        if (setup_.skipped.count(&e) || parameters_.covered.count(&e)) continue;
        const auto parameter = parameters_.commands.find(&e);
        if (parameter != parameters_.commands.end()) tokens_.push_back(parameter->second);
        else event(e, at == 0 && !wroteChannelEvent_);
        wroteChannelEvent_ = wroteChannelEvent_ || e.status < STATUS_SYSTEM;
    }
}

// From one change to the next: a note or chord that starts, the note still
// sounding, or a rest.
void PartWriter::span(std::uint64_t at, std::uint64_t next, std::size_t& group, const NoteGroup*& sounding) {
    const auto& groups = track_.groups;
    if (group < groups.size() && groups[group].start == at) {
        const NoteGroup& g = groups[group++];
        if (group < groups.size() && groups[group].start < g.end) {
            // The next note comes before this one ends: its gate runs on.
            emitSound(g, true, {lengths_.single(next - at)},
                      gateText(GATE_STEPS_BASE + static_cast<int>(g.end - g.start)));
            sounding = nullptr;
        } else {
            sounding = &g;
            this->sounding(g, true, next - at, std::min(g.end, next) - at, g.end > next);
        }
    } else if (sounding != nullptr && sounding->end > at) {
        this->sounding(*sounding, false, next - at, std::min(sounding->end, next) - at, sounding->end > next);
    } else {
        rest(next - at);
    }
}

void PartWriter::endLine() {
    if (tokens_.empty()) return;
    std::string line = LINE_INDENT;
    for (const std::string& token : tokens_) line += token + " ";
    line += std::string(" ") + COMMENT + " bar " + std::to_string(barNumber_);
    out_.lines.push_back(line);
    tokens_.clear();
}

std::int64_t PartWriter::soundOf(const std::vector<LengthPiece>& pieces, int gate) const {
    std::int64_t prefix = 0;
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) prefix += static_cast<std::int64_t>(pieces[i].steps);
    return prefix + gateSteps(pieces.back().steps, gate);
}

// A note's gate is only heard on its last piece: the ones before are tied
// on. The track's gate stays where it reproduces the note, over the whole
// span or over a shorter note value and a rest; else the Q that does, else
// the note's own gate in steps, else the note is written as long as it
// sounds and a rest follows.
void PartWriter::sounding(const NoteGroup& group, bool onset, std::uint64_t span, std::uint64_t sound,
                          bool continues) {
    const std::vector<LengthPiece> pieces = lengths_.pieces(span);
    const auto want = static_cast<std::int64_t>(sound);
    if (continues || soundOf(pieces, gate_) == want) return emitSound(group, onset, pieces, "");
    for (const LengthPiece& value : lengths_.values()) {
        if (value.steps >= span || gateSteps(value.steps, gate_) != want) continue;
        emitSound(group, onset, {value}, "");
        return rest(span - value.steps);
    }
    for (int eighths = GATE_EIGHTHS; eighths >= 0; --eighths) {
        if (soundOf(pieces, eighths * GATE_EIGHTH) != want) continue;
        gate_ = eighths * GATE_EIGHTH;
        tokens_.push_back(gateText(gate_));
        return emitSound(group, onset, pieces, "");
    }
    if (onset && (gate_ != GATE_FULL || sound == 0)) {
        return emitSound(group, onset, {lengths_.single(span)}, gateText(GATE_STEPS_BASE + static_cast<int>(sound)));
    }
    const std::vector<LengthPiece> sounded = lengths_.pieces(sound);
    if (soundOf(sounded, gate_) != want) {
        gate_ = GATE_FULL;
        tokens_.push_back(gateText(gate_));
    }
    emitSound(group, onset, sounded, "");
    rest(span - sound);
}

void PartWriter::emitSound(const NoteGroup& group, bool onset, const std::vector<LengthPiece>& pieces,
                           const std::string& gate) {
    if (!onset) {
        tokens_.push_back(lengthText(pieces, "^"));
        return;
    }
    const int velocity = group.notes.front()->velocity;
    if (velocity != velocity_) {
        velocity_ = velocity;
        tokens_.push_back("V" + std::to_string(velocity));
    }
    const bool chord = group.notes.size() > 1;
    std::string text = chord ? "\\(" : "";
    for (const SmfNote* note : group.notes) {
        text += octaveMove(note->key) + NOTE_NAMES[note->key % OCTAVE_KEYS];
        std::string modifiers = note->velocity != velocity_ ? "V" + std::to_string(note->velocity) : "";
        if (!gate.empty()) modifiers += (modifiers.empty() ? "" : " ") + gate;
        if (!modifiers.empty()) text += "(" + modifiers + ")";
    }
    if (chord) text += ")";
    tokens_.push_back(text + lengthText(pieces, ""));
}

void PartWriter::rest(std::uint64_t span) {
    for (const LengthPiece& piece : lengths_.pieces(span)) tokens_.push_back("R" + lengthText({piece}, ""));
}

void PartWriter::event(const SmfOther& event, bool atStart) {
    const EventCommand command = partCommand(event, atStart);
    if (!command.text.empty()) {
        tokens_.push_back(command.text);
        return;
    }
    ++out_.unwritten;
    tokens_.push_back(std::string(COMMENT) + " not written: " + command.note + " " + COMMENT);
}

// The pieces tied, each after the first behind a '^'; a piece of the
// default length needs no number.
std::string PartWriter::lengthText(const std::vector<LengthPiece>& pieces, const char* tie) {
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        ++out_.lengthUse[pieces[i].text];
        text += i == 0 ? tie : "^";
        if (pieces[i].text != setup_.defaultLength) text += pieces[i].text;
    }
    return text;
}

// '<' or '>' for a step of one octave, else O.
std::string PartWriter::octaveMove(int key) {
    const int octave = key / OCTAVE_KEYS - 1;
    const int from = octave_;
    octave_ = octave;
    if (octave == from) return "";
    if (octave == from + 1) return ">";
    if (octave == from - 1) return "<";
    return "O" + std::to_string(octave);
}

}  // namespace

PartLines writePart(const PlannedTrack& track, const std::vector<std::uint64_t>& bars,
                    const LengthWriter& lengths, const PartSetup& setup) {
    return PartWriter(track, bars, lengths, setup).write();
}

}  // namespace tarvo
