/*
 * Turns a MIDI file into one flat model: the reader passes its events to a sink, which builds
 * notes from note-ons and note-offs and keeps the rest as they come. Open notes wait in a queue
 * per channel and key until a note-off or the end of their chunk closes them. Format and division
 * are judged after the read, so a refused file can still leave notes and events in the model
 * beside the error.
 */
#include "decompile/smf_model.h"

#include <array>
#include <deque>
#include <map>

#include "events/midi_bytes.h"
#include "smf/smf_dump.h"

namespace tarvo {

namespace {

constexpr int CHANNELS = 16;
constexpr int KEYS = 128;
constexpr std::size_t HEADER_FORMAT_OFFSET = 8;
constexpr int FORMAT_SEVERAL_SONGS = 2;

// Pairs each note-off with the earliest note-on of its key still sounding,
// chunk by chunk, so that overlapping notes of one key keep their order.
class ModelSink : public SmfEventSink {
  public:
    explicit ModelSink(SmfModel& model) : model_(model) {}

    void division(std::uint16_t division) override { model_.division = division; }

    void event(const SmfEvent& event) override {
        // A new track number shows that the chunk before is over; the first event takes this path
        // too, with nothing open yet.
        if (event.track != chunk_) closeChunk(event.track);
        const auto kind = static_cast<std::uint8_t>(event.status & STATUS_KIND_MASK);
        const int channel = event.status & CHANNEL_MASK;
        if (event.status < STATUS_SYSTEM && (kind == STATUS_NOTE_ON || kind == STATUS_NOTE_OFF)) {
            const int key = static_cast<std::uint8_t>(event.data[0]);
            const int velocity = static_cast<std::uint8_t>(event.data[1]);
            // A note-on with velocity 0 counts as a note-off.
            if (kind == STATUS_NOTE_ON && velocity > 0) {
                // An index stays valid when the notes vector grows, where a pointer would not.
                sounding_[channel][key].push_back(model_.notes.size());
                model_.notes.push_back(SmfNote{event.track, channel, event.time, event.time, key, velocity});
            } else {
                if (kind == STATUS_NOTE_OFF && velocity > 0) ++model_.noteOffVelocities;
                auto& open = sounding_[channel][key];
                // Note-ons at 0 and 10 with note-offs at 20 and 30 give notes from 0 to 20 and 10
                // to 30. A note-off with no open note is dropped.
                if (!open.empty()) {
                    model_.notes[open.front()].end = event.time;
                    open.pop_front();
                }
            }
            return;
        }
        // The event itself is not kept; its time is where unended notes stop.
        if (event.status == STATUS_META && event.metaType == META_END_OF_TRACK) {
            chunkEnd_ = event.time;
            return;
        }
        model_.others.push_back(SmfOther{event.track, event.time, event.status, event.metaType,
                                         std::string(event.data)});
    }

    // Notes still sounding when their chunk ends last to its end.
    void closeChunk(int next) {
        for (auto& keys : sounding_) {
            for (auto& open : keys) {
                for (std::size_t index : open) {
                    model_.notes[index].end = chunkEnd_;
                    ++model_.unendedNotes;
                }
                open.clear();
            }
        }
        chunk_ = next;
        chunkEnd_ = 0;
        if (next > model_.chunks) model_.chunks = next;
    }

  private:
    SmfModel& model_;
    int chunk_ = 0;
    std::uint64_t chunkEnd_ = 0;
    std::array<std::array<std::deque<std::size_t>, KEYS>, CHANNELS> sounding_;
};

}  // namespace

// Reads the file with the bounds-checked reader; the model's error says
// why a file is refused: a fault of the reader, format 2, or time in SMPTE
// frames, which has no MML form.
SmfModel readSmfModel(std::string_view file) {
    SmfModel model;
    if (file.size() > SMF_MODEL_MAX_BYTES) {
        model.error = "file too large (" + std::to_string(file.size()) + " bytes; at most " +
                      std::to_string(SMF_MODEL_MAX_BYTES) + ")";
        return model;
    }
    ModelSink sink(model);
    SmfDump dump = dumpSmf(file, &sink);
    // No later event closes the last chunk, so it is done here; passing 0 leaves the chunk count
    // as it is.
    sink.closeChunk(0);
    // This check comes before the header bytes are indexed, as a file the reader refused may be
    // too short for them.
    if (!dump.ok()) {
        model.error = dump.error;
        return model;
    }
    // The high byte comes first: bytes 0 and 1 give format 1.
    model.format = static_cast<std::uint8_t>(file[HEADER_FORMAT_OFFSET]) << 8 |
                   static_cast<std::uint8_t>(file[HEADER_FORMAT_OFFSET + 1]);
    if (model.format == FORMAT_SEVERAL_SONGS) {
        model.error = "format 2 (independent songs) cannot be converted";
    } else if (model.format > FORMAT_SEVERAL_SONGS) {
        model.error = "unknown format " + std::to_string(model.format);
    } else if (model.division & DIVISION_SMPTE_BIT) {
        model.error = "time in SMPTE frames cannot be converted";
    } else if (model.division == 0) {
        model.error = "division 0";
    }
    return model;
}

}  // namespace tarvo
