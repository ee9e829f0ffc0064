#include "driver/listing.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "events/midi_bytes.h"
#include "smf/smf_dump.h"

namespace tarvo {

namespace {

constexpr int DEFAULT_BEATS = 4;
constexpr int DEFAULT_BEAT_UNIT = 4;
constexpr std::uint8_t META_TIME_SIGNATURE_TYPE = 0x58;
constexpr std::uint16_t SMPTE_DIVISION_BIT = 0x8000;
constexpr int MAX_BEAT_UNIT_POWER = 6;

struct Signature {
    std::uint64_t time = 0;
    int beats = DEFAULT_BEATS;
    int unit = DEFAULT_BEAT_UNIT;
};

// What the listing needs of each event besides the dump's own line.
struct ListedEvent {
    int track = 0;
    std::uint64_t time = 0;
    int channel = -1;
    bool soundingNoteOn = false;
    int key = 0;
};

class Collector : public SmfEventSink {
  public:
    void division(std::uint16_t value) override { division_ = value; }
    void event(const SmfEvent& e) override {
        ListedEvent listed{e.track, e.time};
        if (e.status >= STATUS_BIT && e.status < STATUS_SYSTEM) {
            listed.channel = e.status & CHANNEL_MASK;
            listed.soundingNoteOn = (e.status & STATUS_KIND_MASK) == STATUS_NOTE_ON && e.data.size() == 2 &&
                                    e.data[1] != 0;
            if (!e.data.empty()) listed.key = static_cast<std::uint8_t>(e.data[0]);
        }
        if (e.status == STATUS_META && e.metaType == META_TIME_SIGNATURE_TYPE && e.data.size() >= 2) {
            const int power = static_cast<std::uint8_t>(e.data[1]);
            if (power <= MAX_BEAT_UNIT_POWER && e.data[0] != 0)
                signatures.push_back({e.time, static_cast<std::uint8_t>(e.data[0]), 1 << power});
        }
        events.push_back(listed);
    }
    std::uint16_t division_ = 0;
    std::vector<ListedEvent> events;
    std::vector<Signature> signatures;
};

// Bars and beats counted from 1, steps from 0. A signature that comes in
// mid-bar starts a bar of its own.
std::string barsBeatsSteps(std::uint64_t time, std::uint16_t division, const std::vector<Signature>& signatures) {
    if (division == 0 || (division & SMPTE_DIVISION_BIT) != 0) return "-";
    Signature current;
    std::uint64_t barStart = 0;
    std::uint64_t bar = 1;
    for (const Signature& next : signatures) {
        if (next.time > time) break;
        const std::uint64_t barLength = std::uint64_t{division} * DEFAULT_BEAT_UNIT * current.beats / current.unit;
        const std::uint64_t whole = (next.time - barStart) / barLength;
        bar += whole + ((next.time - barStart) % barLength != 0 ? 1 : 0);
        barStart = next.time;
        current = next;
    }
    const std::uint64_t beatLength = std::uint64_t{division} * DEFAULT_BEAT_UNIT / current.unit;
    const std::uint64_t beats = (time - barStart) / beatLength;
    return std::to_string(bar + beats / current.beats) + ":" + std::to_string(beats % current.beats + 1) + ":" +
           std::to_string((time - barStart) % beatLength);
}

// The event's name and values: the dump's line after its time and bytes.
std::string eventText(const std::string& line) {
    std::istringstream words(line);
    std::string word;
    words >> word;  // the time
    std::string text;
    bool inName = false;
    while (words >> word) {
        const bool isByte = (word.size() == 2 || (word.size() == 4 && word[0] == '[')) &&
                            word.find_first_not_of("0123456789ABCDEF[]") == std::string::npos;
        if (!inName && isByte) continue;
        inName = true;
        const std::size_t at = line.find(word);
        text = line.substr(at);
        break;
    }
    return text;
}

}  // namespace

void writeEventListing(std::ostream& out, const std::string& midi, const std::vector<SourceMapEntry>& sourceMap) {
    Collector collector;
    const SmfDump dump = dumpSmf(midi, &collector);
    std::stable_sort(collector.signatures.begin(), collector.signatures.end(),
                     [](const Signature& a, const Signature& b) { return a.time < b.time; });
    std::istringstream lines(dump.listing);
    std::string line;
    std::size_t index = 0;
    std::size_t mapped = 0;
    while (std::getline(lines, line)) {
        if (line.size() < 2 || line[0] != ' ' || index >= collector.events.size()) continue;
        const ListedEvent& e = collector.events[index++];
        std::string channel = e.channel < 0 ? "-" : std::to_string(e.channel + 1);
        out << e.time << ' ' << barsBeatsSteps(e.time, collector.division_, collector.signatures) << " track "
            << e.track << " ch " << channel << ' ' << eventText(line);
        if (e.soundingNoteOn && mapped < sourceMap.size()) {
            const SourceMapEntry& place = sourceMap[mapped];
            if (place.chunk == e.track && static_cast<std::uint64_t>(place.time) == e.time && place.key == e.key) {
                ++mapped;
                if (place.line > 0)
                    out << ' ' << place.file << ':' << place.line << ':' << place.column;
            }
        }
        out << '\n';
    }
    if (!dump.ok()) out << "error: " << dump.error << '\n';
}

}  // namespace tarvo
