#include "smf/source_spool.h"

#include "events/midi_bytes.h"

namespace tarvo {

namespace {
constexpr int VARLEN_SHIFT = 7;
constexpr std::uint64_t TRACK_ENDED = 0;  // in place of an event's size
}  // namespace

void SourceSpool::putVarLen(Stream& stream, std::uint64_t value) {
    std::uint8_t bytes[10];
    int count = 0;
    do {
        bytes[count++] = static_cast<std::uint8_t>(value & VLQ_BITS);
        value >>= VARLEN_SHIFT;
    } while (value != 0);
    // Most significant group first, every one but the last marked.
    while (count > 1) stream.gathered.push_back(static_cast<std::uint8_t>(bytes[--count] | VLQ_MORE));
    stream.gathered.push_back(bytes[0]);
}

// The merge hands records over in time order; should one come earlier, it
// is kept at the time of the one before.
void SourceSpool::putTime(Stream& stream, std::int64_t time) {
    if (time < stream.lastTime) time = stream.lastTime;
    putVarLen(stream, static_cast<std::uint64_t>(time - stream.lastTime));
    stream.lastTime = time;
}

void SourceSpool::writePiece(Stream& stream) {
    if (stream.gathered.empty()) return;
    const long size = static_cast<long>(stream.gathered.size());
    stream.pieceOffsets.push_back(store_.appendBytes(stream.gathered.data(), size));
    stream.pieceSizes.push_back(static_cast<int>(size));
    stream.gathered.clear();
}

void SourceSpool::addEvent(int source, std::int64_t time, const std::uint8_t* bytes, int size) {
    if (!kept(source) || size < 0) return;
    Stream& stream = streams_[source];
    putTime(stream, time);
    putVarLen(stream, static_cast<std::uint64_t>(size) + 1);
    stream.gathered.insert(stream.gathered.end(), bytes, bytes + size);
    if (stream.gathered.size() >= PIECE_SIZE) writePiece(stream);
}

void SourceSpool::addTrackEnd(int source, std::int64_t time) {
    if (!kept(source)) return;
    Stream& stream = streams_[source];
    putTime(stream, time);
    putVarLen(stream, TRACK_ENDED);
    if (stream.gathered.size() >= PIECE_SIZE) writePiece(stream);
}

void SourceSpool::finishWriting() {
    for (Stream& stream : streams_) {
        writePiece(stream);
        stream.gathered.shrink_to_fit();
    }
}

void SourceSpool::startReading(int source) {
    reading_ = kept(source) ? &streams_[source] : nullptr;
    piece_ = 0;
    buffer_.clear();
    at_ = 0;
    time_ = 0;
}

int SourceSpool::readByteFromNextPiece() {
    while (at_ >= buffer_.size()) {
        if (reading_ == nullptr || piece_ >= reading_->pieceOffsets.size()) return -1;
        buffer_.resize(static_cast<std::size_t>(reading_->pieceSizes[piece_]));
        const long got = store_.readBytes(reading_->pieceOffsets[piece_], buffer_.data(),
                                          static_cast<long>(buffer_.size()));
        buffer_.resize(static_cast<std::size_t>(got));
        at_ = 0;
        ++piece_;
    }
    return buffer_[at_++];
}

bool SourceSpool::readVarLen(std::uint64_t& value) {
    value = 0;
    for (;;) {
        const int byte = readByte();
        if (byte < 0) return false;
        value = (value << VARLEN_SHIFT) | static_cast<std::uint64_t>(byte & VLQ_BITS);
        if ((byte & VLQ_MORE) == 0) return true;
    }
}

bool SourceSpool::next(Entry& entry) {
    std::uint64_t delta = 0, size = 0;
    if (!readVarLen(delta) || !readVarLen(size)) return false;
    time_ += static_cast<std::int64_t>(delta);
    entry.time = time_;
    entry.trackEnded = size == TRACK_ENDED;
    entry.bytes.resize(size > 0 ? size - 1 : 0);
    for (std::uint8_t& into : entry.bytes) {
        const int byte = readByte();
        if (byte < 0) return false;
        into = static_cast<std::uint8_t>(byte);
    }
    return true;
}

}  // namespace tarvo
