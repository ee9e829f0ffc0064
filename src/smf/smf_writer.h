// Pass 3: the internal tracks are merged by time into a Standard MIDI File.
//
// Format 0 is one chunk with every event. Format 1 is one chunk for the
// song-level events and one per MML track whose own internal track holds
// data; each chunk keeps the records of its source from the internal
// tracks, merged by time. Events at the same time come in the order of
// their internal tracks, lowest first.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "events/event_store.h"
#include "events/midi_bytes.h"
#include "events/source_map.h"
#include "streams/paged_stream.h"

namespace tarvo {

class Diagnostics;
class SourceSpool;
struct Settings;

// A note-on as the file holds it, and the source position that made it.
struct WrittenNote {
    int chunk = 0;  // counted from 1
    std::int64_t time = 0;
    std::uint8_t channel = 0;
    std::uint8_t key = 0;
    SourcePoint point;
};

class SmfWriter {
  public:
    // Writes the file from `store` (none: an empty song) and destroys the
    // store, and with it its temporary file, when the writer goes.
    // With memoryOutput the file is made in the work directory, read back
    // into it and never put in place of the output.
    SmfWriter(Diagnostics& diagnostics, const Settings& settings, std::unique_ptr<EventStore> store,
              std::string* memoryOutput = nullptr);
    ~SmfWriter();
    SmfWriter(const SmfWriter&) = delete;
    SmfWriter& operator=(const SmfWriter&) = delete;

    // Writes the output file. False when the file could not be created,
    // written or put in place (the failure has been reported).
    bool run();
    // With a store that kept a source map: every note-on written goes to
    // `notes`, in the order of the file.
    void collectNotes(std::vector<WrittenNote>* notes) { notes_ = notes; }

  private:
    // The merge of one chunk: per internal track the absolute time of its
    // next record and that record's source. The earliest record comes
    // next, at equal times the one of the lower internal track; the
    // internal tracks still read wait in a binary heap in that order, so
    // that each choice takes a few comparisons rather than a look at every
    // internal track.
    struct Merge {
        std::int64_t next[INTERNAL_TRACK_COUNT] = {};
        std::int32_t source[INTERNAL_TRACK_COUNT] = {};
        int heap[INTERNAL_TRACK_COUNT] = {};
        int heapCount = 0;
        std::int64_t written = 0;     // absolute time of the last event written
        std::int32_t carried = 0;     // steps from the last event written to the last record handled
        std::int32_t finalDelta = 0;  // delta of End of Track in format 1
    };

    void findTracks();
    void writeHeader(int format, int tracks, int division);
    int beginTrack();
    void endTrack(int lengthPosition);
    void writeTrack(int number);
    bool mergesTrack(int t) const;
    void startMerge(Merge& merge);
    void mergeWithSpool(Merge& merge);
    bool copyPlainRecords(Merge& merge, int own, std::int64_t before);
    bool copyShortRecords(Merge& merge);
    void handleRecord(Merge& merge);
    void finishInternalTrack(Merge& merge);
    bool readEvent(int status, bool& dropped);
    bool peekStatus();
    bool trackExhausted(int t) const;
    bool copyBytes(std::int32_t count);
    bool copyVarLen();

    // The next byte of the current internal track, -1 at its end. Inside
    // a block the byte is taken inline.
    int readByte() {
        const int t = currentTrack;
        if (readPtr[t] < readLimit[t]) {
            ++readPos[t];
            return *readPtr[t]++;
        }
        return readByteSlow();
    }
    int readByteSlow();
    // The next record's status, which may have been read ahead.
    int readStatus() {
        const int t = currentTrack;
        if (peeked_[t] == NO_PEEKED_STATUS) return readByte();
        const int status = peeked_[t];
        peeked_[t] = NO_PEEKED_STATUS;
        return status;
    }
    std::int32_t readEventHeader();
    std::int32_t readVarLen();
    void writeDelta(std::int32_t value);
    // Only where the chunk keeps the event. A delta of one byte and a
    // channel event of two or three bytes go straight into the output's
    // page.
    void writeTimedEvent(std::int32_t delta, const std::uint8_t* bytes, int count) {
        if (static_cast<std::uint32_t>(delta) < VLQ_MORE && (count == 2 || count == 3)) {
            if (std::uint8_t* at = out->reserve(1 + count)) {
                at[0] = static_cast<std::uint8_t>(delta);
                at[1] = bytes[0];
                at[2] = bytes[1];
                if (count == 3) at[3] = bytes[2];
                out->position += 1 + count;
                return;
            }
        }
        writeLongTimedEvent(delta, bytes, count);
    }
    void writeLongTimedEvent(std::int32_t delta, const std::uint8_t* bytes, int count);
    void outByte(int byte);
    bool passesFilter() const;
    void writeRaw(int byte) {
        // The output is a plain stream: its inline writer is the whole story.
        out->writeAt(out->position, byte & 0xFF);
        ++out->position;
    }
    void writeU16BE(int value);
    void writeU32BE(long value);
    void patchLengths();

    Diagnostics& diagnostics_;
    const Settings& settings_;
    std::string* memoryOutput_;
    std::unique_ptr<EventStore> store;
    std::unique_ptr<PagedStream> out;
    // Each chunk's length and where it goes: written in place while that
    // lies in the output's current page, else into the file once it was
    // committed, so that nothing of the output is read back.
    struct LengthPatch {
        int position = 0;
        std::uint32_t length = 0;
    };
    std::vector<LengthPatch> lengthPatches_;
    std::int32_t readPos[INTERNAL_TRACK_COUNT] = {};
    std::int32_t startPos[INTERNAL_TRACK_COUNT] = {};
    std::int32_t trackCount = 1;
    std::int32_t currentTrack = 0;
    std::int32_t sourceTrack = 0;
    std::int32_t selectedTrack = -1;
    std::uint8_t* readPtr[INTERNAL_TRACK_COUNT] = {};
    // Where the bytes that readByte may take inline end: the block's end or
    // the track's, whichever comes first.
    std::uint8_t* readLimit[INTERNAL_TRACK_COUNT] = {};
    std::uint8_t* pageBase[INTERNAL_TRACK_COUNT] = {};
    // The status of each internal track's next record, when it was read
    // ahead to see that a counted length ended on a record's boundary
    // (startMerge clears them for each chunk).
    static constexpr std::int16_t NO_PEEKED_STATUS = -1;
    std::int16_t peeked_[INTERNAL_TRACK_COUNT] = {};
    // The event being copied: written only once it was read in full, so a
    // record cut short never leaves half an event in the file.
    std::vector<std::uint8_t> event;  // a system exclusive or meta event
    std::uint8_t fixedEvent_[1 + 2] = {};  // any other: a status and at most two data bytes
    const std::uint8_t* eventData_ = fixedEvent_;
    int eventSize_ = 0;
    // While a format 1 file is written: what the song-level chunk set
    // aside for the others.
    SourceSpool* spool_ = nullptr;
    // The source map's side of pass 3, idle unless notes_ is set.
    void noteWritten(std::int64_t time, const std::uint8_t* bytes, SourcePoint point);
    SourcePoint takeSpooledPoint();
    std::vector<WrittenNote>* notes_ = nullptr;
    SourceMapTable* sourceMap_ = nullptr;
    int chunk_ = 0;
    // Store positions of the statuses read ahead.
    std::int32_t peekedPos_[INTERNAL_TRACK_COUNT] = {};
    // The source positions of note-ons of extra tracks that the spool holds
    // for the chunk of each MML track, in the spool's order.
    std::deque<SourcePoint> spooledPoints_[MML_TRACK_COUNT + 1];
};

}  // namespace tarvo
