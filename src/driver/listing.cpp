/*
 * Turns the bytes of a MIDI file into a text listing with bar positions and source places. The
 * bytes go through dumpSmf twice: BarClock first gathers the division and time signatures, then
 * ListingWriter prints against that finished clock. The writer needs event() before eventLine()
 * for the same event, because the first stores the time, track, channel and key that the second
 * prints.
 */
#include "driver/listing.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "events/midi_bytes.h"
#include "smf/smf_dump.h"

namespace tarvo {

namespace {

constexpr int DEFAULT_BEAT_UNIT = 4;
// The file gives the beat unit as a power of two, so 6 admits units up to 64 and bounds the shift.
constexpr int MAX_BEAT_UNIT_POWER = 6;

using Signature = BarClock::Signature;

class SignatureReader : public SmfEventSink {
  public:
    void division(std::uint16_t value) override { division_ = value; }
    void event(const SmfEvent& e) override {
        if (e.status == STATUS_META && e.metaType == META_TIME_SIGNATURE && e.data.size() >= 2) {
            const int power = static_cast<std::uint8_t>(e.data[1]);
            // Zero beats would become a divisor in BarClock::at, so such a signature is dropped
            // and the one before it stays in force. Data bytes 6 and 3 give 6/8.
            if (power <= MAX_BEAT_UNIT_POWER && e.data[0] != 0)
                signatures.push_back({e.time, static_cast<std::uint8_t>(e.data[0]), 1 << power});
        }
    }
    bool takesListing() const override { return true; }
    std::uint16_t division_ = 0;
    std::vector<Signature> signatures;
};

// The event's name and values: the dump's line after the bytes.
std::string_view eventText(std::string_view line) {
    // Skips leading words that look like bytes, two hex digits or a bracketed pair: "90 3C 64 on"
    // gives "on". A line of nothing but bytes gives an empty text.
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        const std::string_view word = line.substr(at, end - at);
        const bool isByte = (word.size() == 2 || (word.size() == 4 && word[0] == '[')) &&
                            word.find_first_not_of("0123456789ABCDEF[]") == std::string_view::npos;
        if (!isByte) return line.substr(at);
        at = end + 1;
    }
    return {};
}

// Writes each event's line as the dump reads it, with the source place of
// a sounding note-on, the map's entries taken in the file's order.
class ListingWriter : public SmfEventSink {
  public:
    ListingWriter(std::ostream& out, const BarClock& bars, const std::vector<SourceMapEntry>& sourceMap)
        : out_(out), bars_(bars), sourceMap_(sourceMap) {}
    void division(std::uint16_t) override {}
    void event(const SmfEvent& e) override {
        track_ = e.track;
        time_ = e.time;
        channel_ = -1;
        soundingNoteOn_ = false;
        if (e.status >= STATUS_BIT && e.status < STATUS_SYSTEM) {
            channel_ = e.status & CHANNEL_MASK;
            if (e.data.size() == 2) {
                const std::uint8_t message[] = {e.status, static_cast<std::uint8_t>(e.data[0]),
                                                static_cast<std::uint8_t>(e.data[1])};
                soundingNoteOn_ = isSoundingNoteOn(message, sizeof message);
            }
            if (!e.data.empty()) key_ = static_cast<std::uint8_t>(e.data[0]);
        }
    }
    bool takesListing() const override { return true; }
    void eventLine(std::string_view line) override {
        out_ << time_ << ' ' << bars_.at(time_) << " track " << track_
             << " ch " << (channel_ < 0 ? std::string("-") : std::to_string(channel_ + 1)) << ' ' << eventText(line);
        if (soundingNoteOn_ && mapped_ < sourceMap_.size()) {
            const SourceMapEntry& place = sourceMap_[mapped_];
            // The map advances only on a match, so a note-on that differs prints no place and
            // leaves the entry waiting for a later one.
            if (place.chunk == track_ && static_cast<std::uint64_t>(place.time) == time_ && place.key == key_) {
                ++mapped_;
                // An entry with no line is still used up, which keeps the following notes in step.
                if (place.line > 0) out_ << ' ' << place.file << ':' << place.line << ':' << place.column;
            }
        }
        out_ << '\n';
    }

  private:
    std::ostream& out_;
    const BarClock& bars_;
    const std::vector<SourceMapEntry>& sourceMap_;
    std::size_t mapped_ = 0;
    int track_ = 0;
    std::uint64_t time_ = 0;
    int channel_ = -1;
    int key_ = 0;
    bool soundingNoteOn_ = false;
};

}  // namespace

BarClock::BarClock(const std::string& midi) {
    SignatureReader reader;
    dumpSmf(midi, &reader);
    division_ = reader.division_;
    signatures_ = std::move(reader.signatures);
    // BarClock::at stops at the first later signature, so they must be in time order. Stability
    // lets the last of several at one time win.
    std::stable_sort(signatures_.begin(), signatures_.end(),
                     [](const Signature& a, const Signature& b) { return a.time < b.time; });
}

std::string BarClock::at(std::uint64_t time) const {
    if (division_ == 0 || (division_ & DIVISION_SMPTE_BIT) != 0) return "-";
    Signature current;
    std::uint64_t barStart = 0;
    std::uint64_t bar = 1;
    for (const Signature& next : signatures_) {
        if (next.time > time) break;
        const std::uint64_t barLength = std::uint64_t{division_} * DEFAULT_BEAT_UNIT * current.beats / current.unit;
        if (barLength == 0) return "-";  // a beat shorter than a step
        const std::uint64_t whole = (next.time - barStart) / barLength;
        // A bar cut short counts as a bar: at division 48 in 4/4 a bar is 192 steps, so a
        // signature at 240 starts bar 3.
        bar += whole + ((next.time - barStart) % barLength != 0 ? 1 : 0);
        barStart = next.time;
        current = next;
    }
    const std::uint64_t beatLength = std::uint64_t{division_} * DEFAULT_BEAT_UNIT / current.unit;
    if (beatLength == 0) return "-";
    // At division 48 in 4/4, time 250 is 5 beats and 10 steps, giving "2:2:10".
    const std::uint64_t beats = (time - barStart) / beatLength;
    return std::to_string(bar + beats / current.beats) + ":" + std::to_string(beats % current.beats + 1) + ":" +
           std::to_string((time - barStart) % beatLength);
}

void writeEventListing(std::ostream& out, const std::string& midi, const std::vector<SourceMapEntry>& sourceMap) {
    const BarClock bars(midi);
    ListingWriter writer(out, bars, sourceMap);
    const SmfDump dump = dumpSmf(midi, &writer);
    // The error follows whatever lines were already written.
    if (!dump.ok()) out << "error: " << dump.error << '\n';
}

}  // namespace tarvo
