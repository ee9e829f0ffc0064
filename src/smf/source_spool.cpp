#include "smf/source_spool.h"

#include <algorithm>
#include <utility>

#include "events/midi_bytes.h"

namespace tarvo {

namespace {
constexpr int VARLEN_SHIFT = 7;
constexpr std::uint64_t TRACK_ENDED = 0;  // in place of an event's size
constexpr std::size_t FIRST_ROOM = 4096;
}  // namespace

std::uint8_t* SourceSpool::room(Stream& stream, std::size_t size) {
    if (stream.capacity - stream.used < size) {
        const std::size_t capacity = std::max({stream.capacity * 2, stream.used + size, FIRST_ROOM});
        // Left unfilled: only what is copied in is ever read.
        auto bytes = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[capacity]);
        std::copy(stream.bytes.get(), stream.bytes.get() + stream.used, bytes.get());
        stream.bytes = std::move(bytes);
        stream.capacity = capacity;
    }
    return stream.bytes.get() + stream.used;
}

std::uint8_t* SourceSpool::putVarLen(std::uint8_t* at, std::uint64_t value) {
    if (value <= VLQ_BITS) {
        *at = static_cast<std::uint8_t>(value);
        return at + 1;
    }
    std::uint8_t groups[VARLEN64_MAX_BYTES];
    int count = 0;
    do {
        groups[count++] = static_cast<std::uint8_t>(value & VLQ_BITS);
        value >>= VARLEN_SHIFT;
    } while (value != 0);
    // Most significant group first, every one but the last marked.
    while (count > 1) *at++ = static_cast<std::uint8_t>(groups[--count] | VLQ_MORE);
    *at++ = groups[0];
    return at;
}

// The merge hands records over in time order; should one come earlier, it
// is kept at the time of the one before.
std::uint64_t SourceSpool::stepsSince(Stream& stream, std::int64_t time) {
    if (time < stream.lastTime) time = stream.lastTime;
    const std::uint64_t steps = static_cast<std::uint64_t>(time - stream.lastTime);
    stream.lastTime = time;
    return steps;
}

// Where the entry that starts at `at` ends; the bytes are the spool's own.
std::size_t SourceSpool::entryEnd(const std::uint8_t* bytes, std::size_t at, std::size_t end) {
    while (at < end && (bytes[at] & VLQ_MORE) != 0) ++at;  // the time
    std::uint64_t size = 0;
    while (++at < end) {
        size = (size << VARLEN_SHIFT) | (bytes[at] & VLQ_BITS);
        if ((bytes[at] & VLQ_MORE) == 0) break;
    }
    ++at;
    if (size > 1) at += static_cast<std::size_t>(size - 1);
    return at < end ? at : end;
}

// The gathered bytes go to the file at once; the reader takes them back a
// piece of at most about LARGEST_PIECE at a time, each ending on an entry's
// end, so that its buffer stays small whatever the stream had gathered.
// The room of a stream that grew large is given back.
void SourceSpool::writePiece(Stream& stream) {
    if (stream.used == 0) return;
    const std::uint8_t* const bytes = stream.bytes.get();
    const long offset = store_.appendBytes(bytes, static_cast<long>(stream.used));
    for (std::size_t from = 0, at = 0; at < stream.used; from = at) {
        if (stream.used - from <= LARGEST_PIECE) {
            at = stream.used;
        } else {
            while (at < stream.used && at - from < LARGEST_PIECE) at = entryEnd(bytes, at, stream.used);
        }
        stream.pieceOffsets.push_back(offset < 0 ? offset : offset + static_cast<long>(from));
        stream.pieceSizes.push_back(static_cast<int>(at - from));
    }
    inMemory_ -= stream.used;
    stream.used = 0;
    if (stream.capacity > 2 * LARGEST_PIECE) {
        stream.bytes = std::unique_ptr<std::uint8_t[]>(new std::uint8_t[LARGEST_PIECE]);
        stream.capacity = LARGEST_PIECE;
    }
}

void SourceSpool::addLongEvent(int source, std::int64_t time, const std::uint8_t* bytes, int size) {
    if (!kept(source) || size < 0) return;
    Stream& stream = streams_[source];
    const std::uint64_t steps = stepsSince(stream, time);
    std::uint8_t* at = room(stream, 2 * VARLEN64_MAX_BYTES + static_cast<std::size_t>(size));
    at = putVarLen(at, steps);
    at = putVarLen(at, static_cast<std::uint64_t>(size) + 1);
    std::copy(bytes, bytes + size, at);
    added(stream, at + size);
}

void SourceSpool::addTrackEnd(int source, std::int64_t time) {
    if (!kept(source)) return;
    Stream& stream = streams_[source];
    const std::uint64_t steps = stepsSince(stream, time);
    std::uint8_t* at = room(stream, 2 * VARLEN64_MAX_BYTES);
    at = putVarLen(at, steps);
    added(stream, putVarLen(at, TRACK_ENDED));
}

void SourceSpool::startReading(int source) {
    reading_ = kept(source) ? &streams_[source] : nullptr;
    piece_ = 0;
    memoryRead_ = false;
    at_ = end_ = nullptr;
    time_ = 0;
}

// The pieces in the file come first, then what stayed in memory. No entry
// crosses from one to the next.
bool SourceSpool::nextSegment() {
    while (at_ >= end_) {
        if (reading_ == nullptr) return false;
        if (piece_ < reading_->pieceOffsets.size()) {
            buffer_.resize(static_cast<std::size_t>(reading_->pieceSizes[piece_]));
            const long got = store_.readBytes(reading_->pieceOffsets[piece_], buffer_.data(),
                                              static_cast<long>(buffer_.size()));
            at_ = buffer_.data();
            end_ = at_ + got;
            ++piece_;
        } else if (!memoryRead_) {
            memoryRead_ = true;
            at_ = reading_->bytes.get();
            end_ = at_ + reading_->used;
        } else {
            return false;
        }
    }
    return true;
}

bool SourceSpool::readVarLen(std::uint64_t& value) {
    value = 0;
    while (at_ < end_) {
        const int byte = *at_++;
        value = (value << VARLEN_SHIFT) | static_cast<std::uint64_t>(byte & VLQ_BITS);
        if ((byte & VLQ_MORE) == 0) return true;
    }
    return false;
}

bool SourceSpool::takeEntry(Entry& entry) {
    std::uint64_t delta = 0, size = 0;
    if (!readVarLen(delta) || !readVarLen(size)) return false;
    time_ += static_cast<std::int64_t>(delta);
    entry.time = time_;
    entry.trackEnded = size == TRACK_ENDED;
    const std::uint64_t count = size > 0 ? size - 1 : 0;
    if (count > static_cast<std::uint64_t>(end_ - at_)) return false;
    entry.bytes = at_;
    entry.size = static_cast<int>(count);
    at_ += count;
    return true;
}

}  // namespace tarvo
