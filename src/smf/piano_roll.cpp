/*
 * Turns a Standard MIDI File into an SVG picture of its notes over time. dumpSmf walks the file
 * and hands its events to a RollReader, whose finish must then run to end open notes and put
 * tempos and signatures in time order. SvgWriter fixes the key range and the pixel scale in its
 * constructor; its run then appends one layer after another to a shared body, later layers lying
 * over earlier ones. The legend comes last because it sets the height and may widen the picture,
 * and the enclosing svg element, which states both, is put around the body at the end.
 */
#include "smf/piano_roll.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "events/midi_bytes.h"
#include "smf/smf_dump.h"

namespace tarvo {

namespace {

// Layout, in pixels.
constexpr int KEY_ROW = 8;
// Also the roll's left edge: tick 0 is drawn at this x.
constexpr int LABEL_WIDTH = 36;
constexpr int TOP = 32;             // tempo marks, then bar numbers
constexpr int TEMPO_TEXT_Y = 11;
constexpr int BAR_TEXT_Y = 27;
constexpr int RIGHT_MARGIN = 12;
constexpr int LEGEND_GAP = 20;
constexpr int LEGEND_LINE = 16;
constexpr int SWATCH = 10;
constexpr int CHANNEL_ENTRY = 40;   // a swatch and "ch16"
constexpr int CHARACTER_WIDTH = 7;  // a guess, to size the picture for the legend
constexpr int KEY_MARGIN = 2;       // rows shown beyond the highest and lowest key played
constexpr int LABEL_CLEARANCE = 3;  // rows between a C label and an extra one

// A 3-minute song comes out a few thousand pixels wide; a short one is
// spread out, a very long one squeezed rather than made endless.
constexpr double TARGET_WIDTH = 3000;
constexpr double MIN_QUARTER = 6;
constexpr double MAX_QUARTER = 48;
constexpr double MAX_ROLL_WIDTH = 30000;
// Lines and numbers closer together than these distances are thinned out or left away.
constexpr double MIN_BAR_SPACING = 6;
constexpr double MIN_BEAT_SPACING = 8;
constexpr double MIN_BAR_NUMBER_SPACING = 28;
constexpr double MIN_TEMPO_TEXT_SPACING = 52;

constexpr int MIDDLE_C = 60;
constexpr int MIDDLE_C_OCTAVE = 4;
constexpr int FIRST_BAR = 1;
constexpr int QUARTERS_PER_WHOLE = 4;
constexpr int MAX_DENOMINATOR_POWER = 6;  // 1/64; anything further is taken as a broken signature
// Keeps the softest notes visible.
constexpr double MIN_OPACITY = 0.2;
constexpr double MAX_VELOCITY = DATA_BYTE_MAX;

// Indexed by channel 0 to 15, so it needs 16 entries; the legend takes its channel count from the
// size.
const char* const CHANNEL_COLOURS[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
                                       "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#393b79", "#637939",
                                       "#8c6d31", "#843c39", "#7b4173", "#3182bd"};

struct Note {
    int track;
    int channel;  // 0 to 15
    int key;
    int velocity;
    // In ticks. end equals start until a note-off or finish sets it.
    std::uint64_t start, end;
};

// A run of equal bars, lasting until the next Meter's start or the end of the song. barTicks and
// beatTicks are at least 1, as both are used as divisors and loop steps.
struct Meter {
    std::uint64_t start;
    std::uint64_t barTicks, beatTicks;
    // The printed number of the bar that begins at start.
    std::uint64_t firstBar;
};

struct TrackInfo {
    std::string name;
    // Separate from name, so that an empty track name still counts as one.
    bool named = false;
    std::uint16_t channels = 0;  // bit per channel with a note
};

// As the listing shows numbers, but a tiny negative one is no "-0" in the picture.
std::string number(double value) {
    std::string shown = decimalText(value);
    return shown == "-0" ? "0" : shown;
}

// Track names come from the file and may hold markup characters. Only ASCII bytes are replaced, so
// multi-byte UTF-8 characters pass through whole.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Counts code points by skipping UTF-8 continuation bytes (10xxxxxx): the three bytes E8 A1 A8
// count as one.
std::size_t characters(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The table starts at C: key 61 gives index 1, C#, which is black. key must not be negative.
bool isBlackKey(int key) {
    static constexpr bool black[OCTAVE_KEYS] = {false, true, false, true, false, false,
                                                true,  false, true, false, true, false};
    return black[key % OCTAVE_KEYS];
}

// Collects what the picture needs while the listing's reader walks the file.
class RollReader : public SmfEventSink {
  public:
    void division(std::uint16_t value) override;
    void event(const SmfEvent& e) override;
    void finish();

    // Kept at 1 or more, since times are divided by it.
    std::uint64_t ticksPerQuarter = 1;
    // The latest event of any kind in any track, not just the last note.
    std::uint64_t endTime = 0;
    // sounding_ refers to these by index, which survives the vector's growth; nothing may be
    // removed or reordered before finish.
    std::vector<Note> notes;
    std::vector<std::pair<std::uint64_t, std::uint32_t>> tempos;  // time, microseconds per quarter
    std::vector<std::tuple<std::uint64_t, int, int>> signatures;   // time, numerator, denominator power
    std::map<int, TrackInfo> tracks;

  private:
    void noteOff(int track, int channel, int key, std::uint64_t time);

    // Notes still sounding, by track, channel and key, oldest first.
    std::map<std::tuple<int, int, int>, std::vector<std::size_t>> sounding_;
    // The time of the latest event read in each track.
    std::map<int, std::uint64_t> trackEnds_;
};

// In SMPTE form the high byte is the negated frame rate and the low byte the ticks per frame:
// 0xE728 is 25 * 40 = 1000, so one second is drawn as a quarter.
void RollReader::division(std::uint16_t value) {
    // SMPTE time has no quarter notes; its ticks per second stand in for them.
    if (value & DIVISION_SMPTE_BIT)
        ticksPerQuarter = static_cast<std::uint64_t>(-static_cast<std::int8_t>(value >> 8)) * (value & 0xFF);
    else
        ticksPerQuarter = value;
    // A division of 0 would otherwise become a divisor.
    ticksPerQuarter = std::max<std::uint64_t>(ticksPerQuarter, 1);
}

// Ends the oldest note still sounding on that key. With starts at 0 and 240 and note-offs at 480
// and 720, the notes become 0-480 and 240-720. A note-off with nothing sounding is ignored.
void RollReader::noteOff(int track, int channel, int key, std::uint64_t time) {
    auto found = sounding_.find({track, channel, key});
    if (found == sounding_.end() || found->second.empty()) return;
    notes[found->second.front()].end = time;
    found->second.erase(found->second.begin());
}

void RollReader::event(const SmfEvent& e) {
    endTime = std::max(endTime, e.time);
    trackEnds_[e.track] = e.time;
    // Goes through uint8_t so that bytes from 0x80 up do not turn negative. It checks no bounds:
    // the meta cases test the size first, and note events must carry their data bytes.
    auto byte = [&](std::size_t i) { return static_cast<int>(static_cast<std::uint8_t>(e.data[i])); };
    const auto kind = static_cast<std::uint8_t>(e.status & STATUS_KIND_MASK);
    const int channel = e.status & CHANNEL_MASK;
    if (e.status < STATUS_SYSTEM && (kind == STATUS_NOTE_ON || kind == STATUS_NOTE_OFF)) {
        // A note-on with velocity 0 is a note-off by MIDI convention, so it takes the other
        // branch.
        if (kind == STATUS_NOTE_ON && byte(1) > 0) {
            // The size before push_back is the index the new note will get.
            sounding_[{e.track, channel, byte(0)}].push_back(notes.size());
            notes.push_back(Note{e.track, channel, byte(0), byte(1), e.time, e.time});
            tracks[e.track].channels |= static_cast<std::uint16_t>(1u << channel);
        } else {
            noteOff(e.track, channel, byte(0), e.time);
        }
        return;
    }
    if (e.status != STATUS_META) return;
    if (e.metaType == META_TEMPO && e.data.size() == static_cast<std::size_t>(META_TEMPO_DATA_LENGTH)) {
        // Big-endian: 07 A1 20 is 500000 microseconds per quarter, 120 bpm.
        tempos.emplace_back(e.time, static_cast<std::uint32_t>(byte(0) << 16 | byte(1) << 8 | byte(2)));
    } else if (e.metaType == META_TIME_SIGNATURE && e.data.size() == META_TIME_SIGNATURE_DATA_LENGTH) {
        // The denominator stays a power of two, as in the file: 6/8 is kept as 6 and 3.
        signatures.emplace_back(e.time, byte(0), byte(1));
    } else if (e.metaType == META_TRACK_NAME && !tracks[e.track].named) {
        // The first name wins; the test of named skips later ones.
        tracks[e.track].name = textAsUtf8(e.data);
        tracks[e.track].named = true;
    }
}

// A note never ended sounds to the end of its track.
void RollReader::finish() {
    // Lists that noteOff has emptied are passed over. The end time comes from the note's own
    // track, which may stop before the others.
    for (auto& [where, open] : sounding_)
        for (std::size_t i : open) notes[i].end = trackEnds_[std::get<0>(where)];
    // Tracks are read one after the other; the picture wants one time line.
    std::stable_sort(tempos.begin(), tempos.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Stable, so that of several signatures at one tick the last one read stays last and wins in
    // meters.
    std::stable_sort(signatures.begin(), signatures.end(),
                     [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    // At least one quarter, so that a file without any duration still gets a roll with some width.
    endTime = std::max(endTime, ticksPerQuarter);
}

// Bars from the time signatures; 4/4 until the first. A signature starts a bar.
std::vector<Meter> meters(const RollReader& roll) {
    const std::uint64_t quarter = roll.ticksPerQuarter;
    std::vector<Meter> out{{0, quarter * QUARTERS_PER_WHOLE, quarter, FIRST_BAR}};
    for (const auto& [time, numerator, power] : roll.signatures) {
        // A numerator of 0 would give bars of no length, which barLines could never step past.
        if (numerator == 0 || power > MAX_DENOMINATOR_POWER) continue;
        // The multiplication comes before the shift: with 480 ticks per quarter, power 3 gives
        // 1920 >> 3 = 240, an eighth. Very coarse divisions can shift down to 0, hence the minimum
        // of 1.
        std::uint64_t beat = std::max<std::uint64_t>(1, quarter * QUARTERS_PER_WHOLE >> power);
        Meter& last = out.back();
        // Rounded up, since a bar cut short by the change still counts. After 1920-tick bars from
        // tick 0, a change at 4800 gives 6719 / 1920 = 3, so the new meter starts at bar 4. Needs
        // the signatures in time order.
        std::uint64_t bars = (time - last.start + last.barTicks - 1) / last.barTicks;
        Meter next{time, beat * static_cast<std::uint64_t>(numerator), beat, last.firstBar + bars};
        // A signature at the same tick replaces the meter there, as one at tick 0 does with the
        // default 4/4. Otherwise push_back may move the vector, so last must not be used after it.
        if (time == last.start) next.firstBar = last.firstBar, last = next;
        else out.push_back(next);
    }
    return out;
}

// Steps back from the first meter that starts after time, so a time equal to a start belongs to
// the new meter. There is always one to step back to, because the first starts at 0.
const Meter& meterAt(const std::vector<Meter>& all, std::uint64_t time) {
    auto after = std::upper_bound(all.begin(), all.end(), time,
                                  [](std::uint64_t t, const Meter& m) { return t < m.start; });
    return *(after - 1);
}

// The smallest power of two that many bars apart are at least spacing apart.
std::uint64_t everyNth(double pixelsApart, double spacing) {
    // For bars 5 pixels apart and a spacing of 28, n goes 1, 2, 4, 8. pixelsApart must be above 0
    // or the loop would not end.
    std::uint64_t n = 1;
    while (pixelsApart * static_cast<double>(n) < spacing) n *= 2;
    return n;
}

// Keeps a reference to the RollReader, which must outlive it and be finished before it is
// constructed.
class SvgWriter {
  public:
    explicit SvgWriter(const RollReader& roll);
    std::string run();

  private:
    double x(std::uint64_t time) const { return LABEL_WIDTH + static_cast<double>(time) * scale_; }
    // The top of the key's row; higher keys lie further up. With high_ at 72, key 60 is at 32 + 12
    // * 8 = 128.
    int y(int key) const { return TOP + (high_ - key) * KEY_ROW; }
    // The top of the row below the lowest key is the bottom edge of the roll.
    int rollBottom() const { return y(low_ - 1); }
    void keyRows();
    void barLines();
    void drawNotes();
    void tempoMarks();
    void legend();
    std::string position(std::uint64_t time) const;

    const RollReader& roll_;
    std::vector<Meter> meters_;
    // The octave from middle C is shown when there are no notes.
    int low_ = MIDDLE_C, high_ = MIDDLE_C + OCTAVE_KEYS;
    double scale_ = 1;  // pixels per tick
    std::string body_;
    double width_ = 0;
    int height_ = 0;
};

SvgWriter::SvgWriter(const RollReader& roll) : roll_(roll), meters_(meters(roll)) {
    if (!roll.notes.empty()) {
        auto [lowest, highest] = std::minmax_element(roll.notes.begin(), roll.notes.end(),
                                                     [](const Note& a, const Note& b) { return a.key < b.key; });
        // Notes from 48 to 72 show rows 46 to 74; the margin stops at the ends of the MIDI key
        // range.
        low_ = std::max(0, lowest->key - KEY_MARGIN);
        high_ = std::min<int>(DATA_BYTE_MAX, highest->key + KEY_MARGIN);
    }
    const double quarters = static_cast<double>(roll.endTime) / static_cast<double>(roll.ticksPerQuarter);
    // 360 quarters get 3000 / 360 = 8.3 pixels each; 10 quarters would get 300 and are held to 48.
    double perQuarter = std::clamp(TARGET_WIDTH / quarters, MIN_QUARTER, MAX_QUARTER);
    // Applied after the clamp so that it can go below MIN_QUARTER: 10000 quarters at 6 pixels
    // would take 60000, so they get 3.
    perQuarter = std::min(perQuarter, MAX_ROLL_WIDTH / quarters);
    scale_ = perQuarter / static_cast<double>(roll.ticksPerQuarter);
    width_ = x(roll.endTime) + RIGHT_MARGIN;
}

// Bars and beats count from 1. In 4/4 with 480 ticks per quarter, tick 2400 is bar 2 beat 2.
std::string SvgWriter::position(std::uint64_t time) const {
    const Meter& m = meterAt(meters_, time);
    std::uint64_t bar = m.firstBar + (time - m.start) / m.barTicks;
    std::uint64_t beat = 1 + (time - m.start) % m.barTicks / m.beatTicks;
    return "bar " + std::to_string(bar) + " beat " + std::to_string(beat) + ", tick " + std::to_string(time);
}

void SvgWriter::keyRows() {
    const std::string left = std::to_string(LABEL_WIDTH), right = number(x(roll_.endTime));
    const std::string rowWidth = number(x(roll_.endTime) - LABEL_WIDTH);
    body_ += "<g class=\"keys\">\n";
    std::string marks;  // over the rows, so that the next row does not hide them
    for (int key = high_; key >= low_; --key) {
        const char* fill = isBlackKey(key) ? "#e8e8e8" : "#ffffff";
        body_ += "<rect x=\"" + left + "\" y=\"" + std::to_string(y(key)) + "\" width=\"" + rowWidth +
                 "\" height=\"" + std::to_string(KEY_ROW) + "\" fill=\"" + fill + "\"/>\n";
        // The octaves' boundaries, and their names beside each C.
        bool c = key % OCTAVE_KEYS == 0;
        // The top and bottom rows get a name too, unless it would crowd the label of a nearby C: G
        // (7) is labelled, D (2) and A# (10) are not.
        bool edge = (key == low_ || key == high_) && key % OCTAVE_KEYS >= LABEL_CLEARANCE &&
                    key % OCTAVE_KEYS <= OCTAVE_KEYS - LABEL_CLEARANCE;
        const std::string bottom = std::to_string(y(key) + KEY_ROW);
        // The line runs along the bottom of C's row, between it and the B below.
        if (c) {
            marks += "<line x1=\"" + left + "\" y1=\"" + bottom + "\" x2=\"" + right + "\" y2=\"" + bottom +
                     "\" stroke=\"#b0b0b0\"/>\n";
        }
        if (c || edge) {
            marks += "<text x=\"" + std::to_string(LABEL_WIDTH - 4) + "\" y=\"" + bottom +
                     "\" text-anchor=\"end\">" + keyName(key) + "</text>\n";
        }
    }
    body_ += marks + "</g>\n";
}

void SvgWriter::barLines() {
    const std::string top = std::to_string(TOP), bottom = std::to_string(rollBottom());
    auto line = [&](double at, const char* colour) {
        body_ += "<line x1=\"" + number(at) + "\" y1=\"" + top + "\" x2=\"" + number(at) + "\" y2=\"" + bottom +
                 "\" stroke=\"" + colour + "\"/>\n";
    };
    body_ += "<g class=\"bars\">\n";
    for (std::size_t i = 0; i < meters_.size(); ++i) {
        const Meter& m = meters_[i];
        const std::uint64_t end = i + 1 < meters_.size() ? meters_[i + 1].start : roll_.endTime;
        const double barPixels = static_cast<double>(m.barTicks) * scale_;
        const double beatPixels = static_cast<double>(m.beatTicks) * scale_;
        const std::uint64_t step = everyNth(barPixels, MIN_BAR_SPACING);
        // Both are powers of two, so numbered is a multiple of step and the loop does not skip
        // over the bars to be numbered. Bars 5 pixels apart get a line every 2 and a number every
        // 8.
        const std::uint64_t numbered = std::max(step, everyNth(barPixels, MIN_BAR_NUMBER_SPACING));
        for (std::uint64_t bar = 0; m.start + bar * m.barTicks < end; bar += step) {
            const std::uint64_t at = m.start + bar * m.barTicks;
            // Beats this wide mean bars at least as wide, so step is 1 here and no bar lacks its
            // beats. The limit at end keeps a bar cut short from drawing beats into the next
            // meter.
            if (beatPixels >= MIN_BEAT_SPACING)
                for (std::uint64_t beat = at + m.beatTicks; beat < std::min(end, at + m.barTicks); beat += m.beatTicks)
                    line(x(beat), "#e0e0e0");
            line(x(at), "#909090");
            if (bar % numbered == 0) {
                body_ += "<text x=\"" + number(x(at) + 2) + "\" y=\"" + std::to_string(BAR_TEXT_Y) + "\">" +
                         std::to_string(m.firstBar + bar) + "</text>\n";
            }
        }
    }
    // The loop stops before the end, so the closing line is drawn here.
    line(x(roll_.endTime), "#909090");
    body_ += "</g>\n";
}

void SvgWriter::drawNotes() {
    body_ += "<g class=\"notes\">\n";
    for (const Note& n : roll_.notes) {
        if (n.key < low_ || n.key > high_) continue;
        const char* colour = CHANNEL_COLOURS[n.channel];
        // Velocity 127 is fully opaque, 64 about 0.6.
        const double opacity = MIN_OPACITY + (1 - MIN_OPACITY) * n.velocity / MAX_VELOCITY;
        // Notes of no length, or squeezed below a pixel, still show.
        const double width = std::max(1.0, x(n.end) - x(n.start));
        // One pixel is left free above and below, so that notes on neighbouring keys stay apart.
        body_ += "<rect x=\"" + number(x(n.start)) + "\" y=\"" + std::to_string(y(n.key) + 1) + "\" width=\"" +
                 number(width) + "\" height=\"" + std::to_string(KEY_ROW - 2) + "\" fill=\"" + colour +
                 "\" fill-opacity=\"" + number(opacity) + "\" stroke=\"" + colour + "\" stroke-width=\"0.5\">";
        // Viewers show a title element as a tooltip. Channels are shown as 1 to 16.
        body_ += "<title>" + keyName(n.key) + " (" + std::to_string(n.key) + "), track " +
                 std::to_string(n.track) + " ch" + std::to_string(n.channel + 1) + ", velocity " +
                 std::to_string(n.velocity) + ", " + position(n.start) + ", length " +
                 std::to_string(n.end - n.start) + " ticks</title></rect>\n";
    }
    body_ += "</g>\n";
}

void SvgWriter::tempoMarks() {
    body_ += "<g class=\"tempo\" fill=\"#c03030\">\n";
    // Far enough left that the first tempo always gets its number.
    double lastText = -MIN_TEMPO_TEXT_SPACING;
    for (const auto& [time, us] : roll_.tempos) {
        const std::string at = number(x(time));
        body_ += "<line x1=\"" + at + "\" y1=\"" + std::to_string(TEMPO_TEXT_Y + 2) + "\" x2=\"" + at + "\" y2=\"" +
                 std::to_string(rollBottom()) + "\" stroke=\"#c03030\" stroke-dasharray=\"3 3\"/>\n";
        // Close changes, as in a ritardando, keep their lines but not every number.
        if (x(time) - lastText < MIN_TEMPO_TEXT_SPACING) continue;
        // Moves only when a number is written: of marks at x 100, 130 and 160, the first and third
        // are numbered. This relies on the tempos being in time order.
        lastText = x(time);
        // A tempo of 0 microseconds has no bpm and must not be divided by.
        const std::string bpm = us == 0 ? "?" : number(static_cast<double>(MICROSECONDS_PER_MINUTE) / us);
        body_ += "<text x=\"" + number(x(time) + 2) + "\" y=\"" + std::to_string(TEMPO_TEXT_Y) + "\">" + bpm +
                 " bpm</text>\n";
    }
    body_ += "</g>\n";
}

// A line per track with notes or a name: its channels' colours, its name.
void SvgWriter::legend() {
    body_ += "<g class=\"legend\">\n";
    // The baseline of the text; swatches are placed relative to it.
    int line = rollBottom() + LEGEND_GAP;
    for (const auto& [index, track] : roll_.tracks) {
        if (!track.named && track.channels == 0) continue;
        int at = LABEL_WIDTH;
        for (int channel = 0; channel < static_cast<int>(std::size(CHANNEL_COLOURS)); ++channel) {
            if ((track.channels >> channel & 1) == 0) continue;
            body_ += "<rect x=\"" + std::to_string(at) + "\" y=\"" + std::to_string(line - SWATCH + 1) +
                     "\" width=\"" + std::to_string(SWATCH) + "\" height=\"" + std::to_string(SWATCH) +
                     "\" fill=\"" + CHANNEL_COLOURS[channel] + "\"/>";
            body_ += "<text x=\"" + std::to_string(at + SWATCH + 3) + "\" y=\"" + std::to_string(line) + "\">ch" +
                     std::to_string(channel + 1) + "</text>\n";
            at += CHANNEL_ENTRY;
        }
        // Left unescaped here so that the width below counts the characters as shown, with "&" as
        // one.
        const std::string text = "track " + std::to_string(index) + (track.named ? ": " + track.name : "");
        body_ += "<text x=\"" + std::to_string(at) + "\" y=\"" + std::to_string(line) + "\">" + xmlEscaped(text) +
                 "</text>\n";
        // After two channel entries at is 116, and "track 1: Bass" adds 13 * 7, so the picture
        // must reach 207.
        width_ = std::max(width_, static_cast<double>(at) + CHARACTER_WIDTH * static_cast<double>(characters(text)));
        line += LEGEND_LINE;
    }
    body_ += "</g>\n";
    // line has already moved past the last entry, which leaves a margin below it.
    height_ = line;
}

// Meant to run once per writer, as each layer appends to body_. The size is read only after legend
// has settled it.
std::string SvgWriter::run() {
    keyRows();
    barLines();
    drawNotes();
    tempoMarks();
    legend();
    const std::string w = number(std::ceil(width_)), h = std::to_string(height_);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w +
           " " + h + "\" font-family=\"sans-serif\" font-size=\"10\">\n<rect width=\"100%\" height=\"100%\" "
           "fill=\"#ffffff\"/>\n" + body_ + "</svg>\n";
}

}  // namespace

// Key 60 is C4, so key 0 is C-1 and key 127 is G9. key must not be negative.
std::string keyName(int key) {
    static const char* const names[OCTAVE_KEYS] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const int octave = key / OCTAVE_KEYS - MIDDLE_C / OCTAVE_KEYS + MIDDLE_C_OCTAVE;
    return names[key % OCTAVE_KEYS] + std::to_string(octave);
}

PianoRoll drawPianoRoll(std::string_view file) {
    RollReader roll;
    // Only the outcome of the dump is used here; roll is filled during the call.
    SmfDump dump = dumpSmf(file, &roll);
    // A file that fails partway gives the error and an empty picture, not a drawing of the part
    // already read.
    if (!dump.ok()) return PianoRoll{"", dump.error};
    roll.finish();
    return PianoRoll{SvgWriter(roll).run(), ""};
}

}  // namespace tarvo
