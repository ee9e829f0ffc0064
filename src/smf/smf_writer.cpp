#include "smf/smf_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "base/settings.h"
#include "platform/files.h"
#include "events/midi_bytes.h"
#include "events/track_message.h"
#include "smf/source_spool.h"
#include "streams/paged_stream.h"

namespace tarvo {

namespace {

// The largest delta a variable-length quantity of 4 bytes can hold.
constexpr std::int32_t MAX_DELTA = (1 << 28) - 1;
// A channel event and the longest delta after it.
constexpr int SHORT_RECORD_LOOKAHEAD = SHORT_EVENT_BYTES + VLQ_MAX_BYTES;

// Data bytes after a status byte of fixed size, as the store holds them.
int fixedDataLength(int status) {
    // Channel events by kind, 0x80 to 0xE0: only program and channel
    // pressure have one data byte.
    static constexpr std::int8_t CHANNEL_DATA[] = {2, 2, 2, 2, 1, 1, 2};
    if (status >= STATUS_BIT && status < STATUS_SYSTEM) return CHANNEL_DATA[(status >> 4) - (STATUS_BIT >> 4)];
    if (status >= STATUS_SYSTEM) {
        if (status == STATUS_MTC_QUARTER_FRAME || status == STATUS_SONG_SELECT) return 1;
        return status == STATUS_SONG_POSITION ? 2 : 0;
    }
    switch (status & STATUS_KIND_MASK) {
        case VOIDED_EVENT:
        case STATUS_NOTE_OFF:
        case STATUS_NOTE_ON:
        case STATUS_POLY_PRESSURE:
        case STATUS_CONTROL_CHANGE:
        case STATUS_PITCH_BEND: return 2;
        case STATUS_PROGRAM_CHANGE:
        case STATUS_CHANNEL_PRESSURE: return 1;
        default: return 0;  // end marker, and 0x20-0x7F which pass 2 never writes
    }
}

// Voided events and end markers only keep their time.
bool isDroppedKind(int status) {
    int kind = status & STATUS_KIND_MASK;
    return kind == VOIDED_EVENT || kind == END_MARKER;
}

// First bytes that pass 2 never writes: met in place of a status, they show
// that the reading has left the records' steps.
bool isUnwrittenKind(int status) { return status > (END_MARKER | CHANNEL_MASK) && status < STATUS_BIT; }

// A record that the short ways of the merge take straight from the page: a
// voided event, or a channel event whose data bytes are all below 0x80 as
// pass 2 writes every one, followed by the header of the record after it.
struct ShortRecord {
    bool voided = false;
    int count = 0;         // bytes of the event
    int size = 0;          // of the event and the header after it
    int nextSource = 0;    // the owner byte of that header, on an extra track
    std::int32_t delta = 0;
};

// Reads such a record at `at`, where more than SHORT_RECORD_LOOKAHEAD bytes
// lie, and one more for an owner byte. False for any other, which is left
// to handleRecord (and what is no well-formed record ends its track there).
inline bool readShortRecord(const std::uint8_t* at, bool withOwner, ShortRecord& record) {
    // Data bytes by the status's high nibble; 0 for what the short way leaves alone.
    static constexpr std::int8_t DATA[16] = {2, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 1, 1, 2, 0};
    const int status = at[0];
    const int data = DATA[status >> 4];
    if (data == 0) return false;
    record.voided = (status & STATUS_KIND_MASK) == VOIDED_EVENT;
    if (!record.voided && ((at[1] | (data > 1 ? at[2] : 0)) & STATUS_BIT) != 0) return false;
    record.count = 1 + data;
    int size = record.count;
    if (withOwner) {
        record.nextSource = at[size++];
        // No writer has an owner byte past the last MML track.
        if (record.nextSource > MML_TRACK_COUNT) return false;
    }
    // Mostly a delta of one byte.
    if ((at[size] & VLQ_MORE) == 0) {
        record.delta = at[size];
        record.size = size + 1;
        return true;
    }
    std::int32_t delta = 0;
    const int deltaStart = size;
    do {
        delta = (delta << 7) | (at[size] & VLQ_BITS);
    } while ((at[size++] & VLQ_MORE) != 0 && size - deltaStart < VLQ_MAX_BYTES);
    if ((at[size - 1] & VLQ_MORE) != 0) return false;
    record.size = size;
    record.delta = delta;
    return true;
}

bool hasCountedLength(int status) {
    return status == STATUS_SYSEX || status == STATUS_SYSEX_CONTINUATION || status == STATUS_META;
}

// Steps between two records; no store that pass 2 writes has more than
// MAX_DELTA between any two.
std::int32_t stepsBetween(std::int64_t from, std::int64_t to) {
    const std::int64_t steps = to - from;
    return steps > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                            : static_cast<std::int32_t>(steps);
}

// The heap of the merge: the internal track whose next record comes first,
// at equal times the lower one.
bool comesFirst(const std::int64_t* next, int a, int b) { return next[a] < next[b] || (next[a] == next[b] && a < b); }

void siftUp(int* heap, int i, const std::int64_t* next) {
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (!comesFirst(next, heap[i], heap[parent])) return;
        std::swap(heap[i], heap[parent]);
        i = parent;
    }
}

// The head moves down into the hole its earlier child leaves, without swaps.
void siftDown(int* heap, int count, const std::int64_t* next) {
    if (count < 2) return;
    const int moving = heap[0];
    int i = 0;
    for (int child = 1; child < count; child = 2 * i + 1) {
        if (child + 1 < count && comesFirst(next, heap[child + 1], heap[child])) ++child;
        if (!comesFirst(next, heap[child], moving)) break;
        heap[i] = heap[child];
        i = child;
    }
    heap[i] = moving;
}

}  // namespace

SmfWriter::SmfWriter(Diagnostics& diagnostics, const Settings& settings, std::unique_ptr<EventStore> store,
                     std::string* memoryOutput)
    : diagnostics_(diagnostics),
      settings_(settings),
      memoryOutput_(memoryOutput),
      store(std::move(store)),
      out(memoryOutput != nullptr
              ? std::make_unique<PagedStream>(diagnostics, OUTPUT_COPY_FILE_PREFIX, settings.workDir)
              : std::make_unique<PagedStream>(&diagnostics)) {}

// The store, and its temporary file, go before the output stream.
SmfWriter::~SmfWriter() { store.reset(); }

bool SmfWriter::run() {
    diagnostics_.progressLine(PROGRESS_WRITING, settings_.outputName.c_str());
    if (memoryOutput_ != nullptr ? out->fd < 0 : out->createOutput(settings_.outputName) != 0) return false;
    findTracks();
    if (notes_ != nullptr && store != nullptr && store->ready()) sourceMap_ = store->sourceMap.get();
    if (settings_.smfFormat != 0) {
        writeHeader(1, trackCount, settings_.resolution);
        selectedTrack = 0;
        std::optional<SourceSpool> spool;
        if (store != nullptr && store->ready()) spool_ = &spool.emplace(*store);
        writeTrack(1);
        int number = 1;
        for (selectedTrack = 1; selectedTrack <= MML_TRACK_COUNT; ++selectedTrack) {
            if (startPos[FIRST_OWN_TRACK - 1 + selectedTrack] >= 0) writeTrack(++number);
        }
        spool_ = nullptr;
    } else {
        writeHeader(0, 1, settings_.resolution);
        selectedTrack = -1;
        writeTrack(1);
    }
    out->commit();
    patchLengths();
    if (memoryOutput_ != nullptr) {
        if (!out->readAll(*memoryOutput_)) {
            diagnostics_.error(ERR_CANNOT_WRITE_TEMP);
            return false;
        }
    } else if (!out->publishOutput()) {
        return false;
    }
    diagnostics_.progressLine(PROGRESS_DONE);
    return true;
}

// Without a usable store (pass 2 never made one) every internal track is
// empty and the song is a single End of Track.
void SmfWriter::findTracks() {
    bool usable = store != nullptr && store->ready();
    trackCount = 1;
    for (int t = 0; t < INTERNAL_TRACK_COUNT; ++t) {
        startPos[t] = -1;
        pageBase[t] = usable ? store->page(t) : nullptr;
        if (!usable || store->trackUsed[t] == 0) continue;
        startPos[t] = store->findBlock(t, 0);
        if (t >= FIRST_OWN_TRACK && startPos[t] >= 0) ++trackCount;
    }
}

void SmfWriter::writeHeader(int format, int tracks, int division) {
    diagnostics_.progressLine(PROGRESS_HEADER, format, tracks);
    for (int i = 0; i < CHUNK_ID_LENGTH; ++i) writeRaw(HEADER_CHUNK_ID[i]);
    writeU32BE(HEADER_DATA_LENGTH);
    writeRaw(0);
    writeRaw(format);
    writeRaw(0);
    writeRaw(tracks);
    writeU16BE(division);
}

int SmfWriter::beginTrack() {
    for (int i = 0; i < CHUNK_ID_LENGTH; ++i) writeRaw(TRACK_CHUNK_ID[i]);
    int lengthPosition = out->tell();
    out->skip(CHUNK_LENGTH_SIZE);
    return lengthPosition;
}

void SmfWriter::endTrack(int lengthPosition) {
    int end = out->tell();
    long length = static_cast<long>(end) - lengthPosition - CHUNK_LENGTH_SIZE;
    if (out->currentPageAt(lengthPosition) != nullptr &&
        out->currentPageAt(lengthPosition + CHUNK_LENGTH_SIZE - 1) != nullptr) {
        out->seek(lengthPosition);
        writeU32BE(length);
        out->seek(end);
    } else {
        lengthPatches_.push_back({lengthPosition, static_cast<std::uint32_t>(length)});
    }
    diagnostics_.progress("(%ld bytes)\n", length);
}

// A length that cannot go in is a write of the output that failed, as when
// a page of it could not be written back.
void SmfWriter::patchLengths() {
    for (const LengthPatch& patch : lengthPatches_) {
        std::uint8_t bytes[CHUNK_LENGTH_SIZE];
        for (int i = 0; i < CHUNK_LENGTH_SIZE; ++i)
            bytes[i] = static_cast<std::uint8_t>(patch.length >> (8 * (CHUNK_LENGTH_SIZE - 1 - i)));
        if (!writeAtOffset(out->fd, patch.position, bytes, sizeof bytes)) {
            diagnostics_.error(ERR_CANNOT_WRITE_TEMP);
            diagnostics_.terminate(memoryOutput_ != nullptr ? EXIT_FATAL : EXIT_OUTPUT_FAILED);
        }
    }
    lengthPatches_.clear();
}

void SmfWriter::writeTrack(int number) {
    diagnostics_.progressLine(PROGRESS_TRACK, number);
    chunk_ = number;
    for (int t = 0; t < INTERNAL_TRACK_COUNT; ++t) readPtr[t] = readLimit[t] = pageBase[t];
    int lengthPosition = beginTrack();
    Merge merge;
    startMerge(merge);
    if (selectedTrack > 0 && spool_ != nullptr) {
        mergeWithSpool(merge);
    } else {
        while (merge.heapCount > 0)
            if (!copyShortRecords(merge)) handleRecord(merge);
    }
    // Format 0 ends at the last record of any internal track, so the song
    // lasts until the latest track end; a format 1 chunk ends where its own
    // track's end marker put it, or right after its last event.
    std::int32_t delta = merge.carried;
    if (selectedTrack >= 0) {
        delta = merge.finalDelta;
        sourceTrack = selectedTrack;
    }
    writeDelta(delta);
    outByte(STATUS_META);
    outByte(META_END_OF_TRACK);
    outByte(0);
    endTrack(lengthPosition);
}

// The internal tracks whose records the chunk merges. An MML track's own
// internal track holds records of that track alone, so only its own chunk
// reads it. The song-level chunk of format 1 reads every extra track; the
// chunks after it take their records of the extra tracks from the spool.
bool SmfWriter::mergesTrack(int t) const {
    if (selectedTrack < 0) return true;
    if (t >= FIRST_OWN_TRACK) return t - (FIRST_OWN_TRACK - 1) == selectedTrack;
    return selectedTrack == 0 || spool_ == nullptr;
}

void SmfWriter::startMerge(Merge& merge) {
    for (int t = 0; t < INTERNAL_TRACK_COUNT; ++t) {
        readPos[t] = startPos[t];
        peeked_[t] = NO_PEEKED_STATUS;
        if (readPos[t] < 0 || !mergesTrack(t)) continue;
        currentTrack = t;
        std::int32_t first = readEventHeader();
        if (first < 0) continue;
        merge.next[t] = first;
        merge.source[t] = sourceTrack;
        merge.heap[merge.heapCount] = t;
        siftUp(merge.heap, merge.heapCount++, merge.next);
    }
}

void SmfWriter::handleRecord(Merge& merge) {
    int c = merge.heap[0];
    std::int32_t d = stepsBetween(merge.written, merge.next[c]);
    currentTrack = c;
    sourceTrack = merge.source[c];
    const std::int32_t source = sourceTrack;
    bool dropped = false;
    const bool peeked = peeked_[c] != NO_PEEKED_STATUS;
    const int status = readStatus();
    const std::int32_t statusPos = peeked ? peekedPos_[c] : readPos[c] - 1;
    bool complete = readEvent(status, dropped);
    // A record cut short, or one whose counted length took in bytes of the
    // records after it, ends its internal track: nothing after it can be
    // read in step any more. So the start of the next record is read, and
    // for a counted length its status too, before the event is written.
    const bool counted = hasCountedLength(status);
    const bool lastRecord = counted && complete && trackExhausted(c);
    std::int32_t next = complete ? readEventHeader() : -1;
    if (next >= 0 && counted && !peekStatus()) next = -1;
    if (complete && counted && next < 0 && !lastRecord) complete = false;
    const std::int32_t nextSource = next >= 0 ? sourceTrack : source;
    sourceTrack = source;
    bool written = complete && !dropped && passesFilter();
    const bool spooled = complete && !dropped && !written && spool_ != nullptr && c < FIRST_OWN_TRACK;
    if (spooled) spool_->addEvent(sourceTrack, merge.next[c], eventData_, eventSize_);
    if (notes_ != nullptr && (written || spooled) && isSoundingNoteOn(eventData_, eventSize_)) {
        const SourcePoint point = sourceMap_ != nullptr ? sourceMap_->take(c, statusPos) : SourcePoint{};
        if (written) {
            noteWritten(merge.next[c], eventData_, point);
        } else if (sourceTrack >= 1 && sourceTrack <= MML_TRACK_COUNT) {
            spooledPoints_[sourceTrack].push_back(point);
        }
    }
    if (written) {
        writeTimedEvent(d, eventData_, eventSize_);
        merge.written = merge.next[c];
        merge.carried = 0;
    } else {
        // Whatever was passed over still takes its time.
        merge.carried = d;
    }
    sourceTrack = nextSource;
    merge.source[c] = sourceTrack;
    if (next < 0) {
        finishInternalTrack(merge);
        return;
    }
    merge.next[c] += next;
    siftDown(merge.heap, merge.heapCount, merge.next);
}

void SmfWriter::finishInternalTrack(Merge& merge) {
    int c = merge.heap[0];
    if (selectedTrack == 0 && spool_ != nullptr && c < FIRST_OWN_TRACK) spool_->addTrackEnd(sourceTrack, merge.next[c]);
    if (selectedTrack >= 0 && sourceTrack == selectedTrack) {
        // Only the own track's end marker gives the chunk a time beyond its
        // last event; the song level has no own track.
        bool ownTrack = selectedTrack > 0 && c == FIRST_OWN_TRACK - 1 + selectedTrack;
        merge.finalDelta = ownTrack ? merge.carried : 0;
    }
    merge.heap[0] = merge.heap[--merge.heapCount];
    siftDown(merge.heap, merge.heapCount, merge.next);
}

// A chunk after the song-level one: its own internal track merged with its
// records of the extra tracks, as the spool kept them. Those come first at
// equal times, as every extra track precedes the own tracks.
void SmfWriter::mergeWithSpool(Merge& merge) {
    const int own = FIRST_OWN_TRACK - 1 + selectedTrack;
    spool_->startReading(selectedTrack);
    SourceSpool::Entry entry;
    bool spooled = spool_->next(entry);
    while (spooled || merge.heapCount > 0) {
        if (merge.heapCount > 0 && !(spooled && entry.time <= merge.next[own])) {
            const std::int64_t before = spooled ? entry.time : std::numeric_limits<std::int64_t>::max();
            if (!copyPlainRecords(merge, own, before)) handleRecord(merge);
            continue;
        }
        // The entries up to the own track's next record, in one go.
        const std::int64_t until = merge.heapCount > 0 ? merge.next[own] : std::numeric_limits<std::int64_t>::max();
        sourceTrack = selectedTrack;
        // Kept here while the bytes are written, which might otherwise change it.
        std::int64_t written = merge.written;
        do {
            if (entry.trackEnded) {
                merge.finalDelta = 0;  // as when such an extra track ends in the merge
            } else {
                writeTimedEvent(stepsBetween(written, entry.time), entry.bytes, entry.size);
                if (notes_ != nullptr && isSoundingNoteOn(entry.bytes, entry.size))
                    noteWritten(entry.time, entry.bytes, takeSpooledPoint());
                written = entry.time;
                merge.carried = 0;
            }
            spooled = spool_->next(entry);
        } while (spooled && entry.time <= until);
        merge.written = written;
    }
}

// handleRecord for a run of the own track's channel events that come before
// `before` and lie, each with the header of the record after it, inside the
// block being read: those are copied with their new deltas straight from
// the page. False when the first record is not such a one.
bool SmfWriter::copyPlainRecords(Merge& merge, int own, std::int64_t before) {
    // The source map looks at each note-on's store position on the full way.
    if (peeked_[own] != NO_PEEKED_STATUS || notes_ != nullptr) return false;
    const std::uint8_t* at = readPtr[own];
    const std::uint8_t* const start = at;
    // Records are taken only where their lookahead lies in the block.
    const std::uint8_t* const last = at + std::max<std::ptrdiff_t>(readLimit[own] - at - SHORT_RECORD_LOOKAHEAD, 0);
    // Kept here while the bytes are copied, which might otherwise change them.
    std::int64_t next = merge.next[own];
    std::int64_t written = merge.written;
    std::int32_t carried = merge.carried;
    ShortRecord record;
    while (at < last && next < before) {
        // A record copied in place leaves no more bytes in the output than
        // it takes from the block, so the rest of the output's current page
        // bounds the records that need no look at its end.
        const int room = STREAM_PAGE_SIZE - (out->position & (STREAM_PAGE_SIZE - 1));
        std::uint8_t* const intoStart = out->reserve(room);
        std::uint8_t* into = intoStart;
        const std::ptrdiff_t inPage = intoStart != nullptr ? room - SHORT_EVENT_BYTES : 0;
        const std::uint8_t* const pageLast = at + std::max<std::ptrdiff_t>(std::min(last - at, inPage), 0);
        bool plain = true;
        while (at < pageLast && next < before) {
            if (!readShortRecord(at, false, record)) {
                plain = false;
                break;
            }
            if (record.voided) {
                carried = stepsBetween(written, next);  // whatever was passed over still takes its time
            } else {
                const std::int64_t steps = next - written;
                if (steps < 0 || steps >= VLQ_MORE) break;  // a delta of several bytes goes the long way
                into[0] = static_cast<std::uint8_t>(steps);
                into[1] = at[0];
                into[2] = at[1];
                if (record.count > 2) into[3] = at[2];
                into += 1 + record.count;
                written = next;
                carried = 0;
            }
            next += record.delta;
            at += record.size;
        }
        out->position += static_cast<int>(into - intoStart);
        if (!plain || at >= last || next >= before) break;
        // One record the long way: its delta, or the page's end.
        if (!readShortRecord(at, false, record)) break;
        if (record.voided) {
            carried = stepsBetween(written, next);
        } else {
            writeTimedEvent(stepsBetween(written, next), at, record.count);
            written = next;
            carried = 0;
        }
        next += record.delta;
        at += record.size;
    }
    if (at == start) return false;
    merge.next[own] = next;
    merge.written = written;
    merge.carried = carried;
    readPos[own] += static_cast<std::int32_t>(at - start);
    readPtr[own] = const_cast<std::uint8_t*>(at);
    sourceTrack = selectedTrack;
    return true;
}

// handleRecord for runs of short records at the head of the merge: they
// are copied, or spooled, straight from the page, each run for as long as
// its internal track stays first. False when the next record is none.
bool SmfWriter::copyShortRecords(Merge& merge) {
    // The source map looks at each note-on's store position on the full way.
    if (notes_ != nullptr) return false;
    bool copied = false;
    while (merge.heapCount > 0) {
        const int c = merge.heap[0];
        if (peeked_[c] != NO_PEEKED_STATUS) break;
        // The track stays first while its next record comes before the
        // runner-up's, or at the same time when it is the lower one. No
        // time comes near the largest, so one past it is a bound too.
        std::int64_t bound = std::numeric_limits<std::int64_t>::max();
        if (merge.heapCount > 1) {
            int runner = merge.heap[1];
            if (merge.heapCount > 2 && comesFirst(merge.next, merge.heap[2], runner)) runner = merge.heap[2];
            bound = merge.next[runner];
            if (c < runner && bound < std::numeric_limits<std::int64_t>::max()) ++bound;
        }
        const bool extra = c < FIRST_OWN_TRACK;
        SourceSpool* const spool = extra ? spool_ : nullptr;
        const std::int32_t ownSource = c - (FIRST_OWN_TRACK - 1);
        const std::uint8_t* at = readPtr[c];
        const std::uint8_t* const end = readLimit[c];
        const std::uint8_t* const start = at;
        std::int64_t time = merge.next[c];
        std::int32_t source = merge.source[c];
        // Kept here while the bytes are written, which might otherwise change them.
        std::int64_t written = merge.written;
        const std::int32_t selected = selectedTrack;
        // The time of the last record passed over since the last one written.
        bool passedOver = false;
        std::int64_t passedAt = 0;
        ShortRecord record;
        while (time < bound && end - at > 1 + SHORT_RECORD_LOOKAHEAD && readShortRecord(at, extra, record)) {
            if (!record.voided && (selected == -1 || selected == source)) {
                sourceTrack = source;
                writeTimedEvent(stepsBetween(written, time), at, record.count);
                written = time;
                passedOver = false;
            } else {
                if (!record.voided && spool != nullptr) spool->addEvent(source, time, at, record.count);
                passedOver = true;
                passedAt = time;
            }
            source = extra ? record.nextSource : ownSource;
            at += record.size;
            time += record.delta;
        }
        if (at == start) break;
        // Whatever was passed over still takes its time.
        merge.carried = passedOver ? stepsBetween(written, passedAt) : 0;
        merge.written = written;
        sourceTrack = source;
        merge.source[c] = source;
        readPos[c] += static_cast<std::int32_t>(at - start);
        readPtr[c] = const_cast<std::uint8_t*>(at);
        merge.next[c] = time;
        siftDown(merge.heap, merge.heapCount, merge.next);
        copied = true;
    }
    return copied;
}

// Reads the event that starts with status into `event`, in file form.
// False when the record was cut short or is none that pass 2 writes, so
// that the records are no longer read in step. An event that a track of the
// file cannot hold is dropped, keeping its time.
bool SmfWriter::readEvent(int status, bool& dropped) {
    dropped = false;
    eventSize_ = 0;
    if (status < 0 || isUnwrittenKind(status)) return false;
    if (hasCountedLength(status)) {
        event.clear();
        event.push_back(static_cast<std::uint8_t>(status));
        const bool complete = status == STATUS_META ? copyBytes(1) && copyVarLen() : copyVarLen();
        eventData_ = event.data();
        eventSize_ = static_cast<int>(event.size());
        // The rule the compiler's message checks keep; it refuses a stored
        // End of Track too, which is pass 3's to write at the chunk's end.
        dropped = complete && !isOneTrackMessage(event.data(), static_cast<int>(event.size()));
        return complete;
    }
    // A system message of fixed size keeps the records in step.
    dropped = isDroppedKind(status) || status >= STATUS_SYSTEM;
    // Every other event has a fixed size and is read straight into place.
    eventData_ = fixedEvent_;
    fixedEvent_[eventSize_++] = static_cast<std::uint8_t>(status);
    for (int count = fixedDataLength(status); count > 0; --count) {
        const int byte = readByte();
        if (byte < 0) return false;
        fixedEvent_[eventSize_++] = static_cast<std::uint8_t>(byte);
    }
    // Pass 2 holds every data byte of a channel message below 0x80.
    if (status >= STATUS_BIT && !dropped)
        for (int i = 1; i < eventSize_; ++i)
            if ((fixedEvent_[i] & STATUS_BIT) != 0) return false;
    return true;
}

// Reads the status of the current internal track's next record ahead of
// its turn; false when there is none or it is no status that pass 2 writes.
bool SmfWriter::peekStatus() {
    const int status = readByte();
    if (status < 0 || isUnwrittenKind(status)) return false;
    peeked_[currentTrack] = static_cast<std::int16_t>(status);
    peekedPos_[currentTrack] = readPos[currentTrack] - 1;
    return true;
}

bool SmfWriter::trackExhausted(int t) const {
    return store == nullptr || readPos[t] < 0 || readPos[t] >= store->trackEnd[t];
}

bool SmfWriter::copyBytes(std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) {
        int byte = readByte();
        if (byte < 0) return false;
        event.push_back(static_cast<std::uint8_t>(byte));
    }
    return true;
}

// A length and the bytes it counts; the length is written anew in the
// shortest form.
bool SmfWriter::copyVarLen() {
    std::int32_t count = readVarLen();
    if (count < 0) return false;
    std::uint8_t length[VLQ_MAX_BYTES];
    event.insert(event.end(), length, length + putVarLen(count, length));
    return copyBytes(count);
}

int SmfWriter::readByteSlow() {
    int t = currentTrack;
    readLimit[t] = readPtr[t];
    if (readPos[t] < 0 || pageBase[t] == nullptr) return -1;
    if (readPos[t] % STORE_BLOCK_SIZE == 0) {
        readPos[t] = store->findBlock(t, readPos[t]);
        if (readPos[t] < 0) return -1;
        readPtr[t] = readLimit[t] = pageBase[t];
        store->readPage(t, readPos[t]);
    }
    if (readPos[t] >= store->trackEnd[t]) return -1;
    if (readPtr[t] < pageBase[t] || readPtr[t] >= pageBase[t] + STORE_BLOCK_SIZE) return -1;
    // The bytes after this one that the same checks would let through.
    const std::int32_t inBlock = STORE_BLOCK_SIZE - 1 - readPos[t] % STORE_BLOCK_SIZE;
    const std::int32_t inTrack = store->trackEnd[t] - readPos[t] - 1;
    const std::int32_t inPage = static_cast<std::int32_t>(pageBase[t] + STORE_BLOCK_SIZE - readPtr[t] - 1);
    readLimit[t] = readPtr[t] + 1 + std::min({inBlock, inTrack, inPage});
    ++readPos[t];
    return *readPtr[t]++;
}

std::int32_t SmfWriter::readEventHeader() {
    std::int32_t source = currentTrack - (FIRST_OWN_TRACK - 1);
    if (currentTrack < FIRST_OWN_TRACK) {
        source = readByte();
        // No writer has an owner byte past the last MML track.
        if (source < 0 || source > MML_TRACK_COUNT) return -1;
    }
    std::int32_t delta = readVarLen();
    if (delta < 0) return -1;
    sourceTrack = source;
    return delta;
}

std::int32_t SmfWriter::readVarLen() {
    std::int32_t value = 0;
    for (int i = 0; i < VLQ_MAX_BYTES; ++i) {
        int byte = readByte();
        if (byte < 0) return -1;
        value = (value << 7) | (byte & VLQ_BITS);
        if ((byte & VLQ_MORE) == 0) return value;
    }
    return -1;  // longer than any quantity pass 2 writes
}

// Times that no variable-length quantity holds cannot come from pass 2;
// they are clamped rather than cut into a wrong delta.
void SmfWriter::writeDelta(std::int32_t value) {
    if (!passesFilter()) return;
    if (value < 0) value = 0;
    if (value > MAX_DELTA) value = MAX_DELTA;
    std::uint8_t bytes[VLQ_MAX_BYTES];
    out->write(bytes, putVarLen(value, bytes));
}

// A delta and its event; a short event goes into the output's page in one
// piece when it fits there.
void SmfWriter::writeLongTimedEvent(std::int32_t delta, const std::uint8_t* bytes, int count) {
    if (delta < 0) delta = 0;
    if (delta > MAX_DELTA) delta = MAX_DELTA;
    const int deltaSize = varLenSize(delta);
    std::uint8_t* at = count <= static_cast<int>(sizeof fixedEvent_) ? out->reserve(deltaSize + count) : nullptr;
    if (at == nullptr) {
        writeDelta(delta);
        out->write(bytes, count);
        return;
    }
    at += putVarLen(delta, at);
    for (int i = 0; i < count; ++i) at[i] = bytes[i];
    out->position += deltaSize + count;
}

void SmfWriter::noteWritten(std::int64_t time, const std::uint8_t* bytes, SourcePoint point) {
    notes_->push_back({chunk_, time, static_cast<std::uint8_t>(bytes[0] & CHANNEL_MASK), bytes[1], point});
}

// The spool hands a chunk its note-ons in the order it took them in.
SourcePoint SmfWriter::takeSpooledPoint() {
    std::deque<SourcePoint>& points = spooledPoints_[selectedTrack];
    if (points.empty()) return {};
    const SourcePoint point = points.front();
    points.pop_front();
    return point;
}

bool SmfWriter::passesFilter() const { return selectedTrack == -1 || selectedTrack == sourceTrack; }

void SmfWriter::outByte(int byte) {
    if (passesFilter()) writeRaw(byte);
}


void SmfWriter::writeU16BE(int value) {
    writeRaw(value >> 8);
    writeRaw(value);
}

void SmfWriter::writeU32BE(long value) {
    for (int shift = 24; shift >= 0; shift -= 8) writeRaw(static_cast<int>(value >> shift));
}

}  // namespace tarvo
