// What the song-level chunk of a format 1 file sets aside for the chunks
// that follow: the events of each MML track that lie in the extra tracks,
// in the order of the merge, and where an extra track ended after one of
// that track's records.
//
// The extra tracks are shared by every MML track, so without this each
// chunk would read all of them again to pick out its own records: a song
// of 32 tracks would read them 33 times. The song-level chunk reads them
// anyway; what it keeps is read once more, by the chunk it belongs to.
//
// Each MML track's entries are a byte stream: the time since its previous
// entry (variable-length), then 0 for the end of an extra track or the
// size of the event plus 1 and its bytes. The streams stay in memory while
// all of them together are small; beyond that a stream goes to the event
// store's file a piece at a time, each piece ending on an entry's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "events/event_store.h"

namespace tarvo {

class SourceSpool {
  public:
    static constexpr int PIECE_SIZE = 16 * 1024;
    static constexpr std::size_t LARGEST_PIECE = 4 * PIECE_SIZE;
    // What all streams may hold in memory before the full ones go to the
    // file: the spool of a song of tens of thousands of notes never
    // touches the file.
    static constexpr std::size_t MEMORY_CAP = 256 * 1024;

    // An entry as the reader hands it over: its bytes stay valid until the
    // next call of next.
    struct Entry {
        bool trackEnded = false;
        std::int64_t time = 0;  // absolute, in steps
        const std::uint8_t* bytes = nullptr;
        int size = 0;
    };

    explicit SourceSpool(EventStore& store, std::size_t memoryCap = MEMORY_CAP)
        : store_(store), memoryCap_(memoryCap) {}

    // Sources are MML tracks 1..MML_TRACK_COUNT; others are not kept.
    // The usual entry, a channel event of two or three bytes soon after the
    // one before, is written in place.
    void addEvent(int source, std::int64_t time, const std::uint8_t* bytes, int size) {
        if (kept(source) && (size == SHORT_EVENT_BYTES || size == SHORT_EVENT_BYTES - 1)) {
            Stream& stream = streams_[source];
            const std::int64_t steps = time - stream.lastTime;
            // A time of two bytes is written in place as well.
            if (steps >= 0 && steps < SHORT_STEPS * SHORT_STEPS &&
                stream.capacity - stream.used >= SHORT_ENTRY_SIZE + 1) {
                std::uint8_t* at = stream.bytes.get() + stream.used;
                if (steps >= SHORT_STEPS) *at++ = static_cast<std::uint8_t>((steps >> 7) | SHORT_STEPS);
                at[0] = static_cast<std::uint8_t>(steps & (SHORT_STEPS - 1));
                at[1] = static_cast<std::uint8_t>(size + 1);
                at[2] = bytes[0];
                at[3] = bytes[1];
                if (size == SHORT_EVENT_BYTES) at[4] = bytes[2];
                stream.lastTime = time;
                added(stream, at + 2 + size);
                return;
            }
        }
        addLongEvent(source, time, bytes, size);
    }
    void addTrackEnd(int source, std::int64_t time);
    // Reading one source's entries in order, once every one was added.
    void startReading(int source);
    bool next(Entry& entry) {
        // The usual entry: its time and size take a byte each.
        if (end_ - at_ >= static_cast<std::ptrdiff_t>(SHORT_ENTRY_SIZE) && at_[0] < SHORT_STEPS &&
            (at_[1] == SHORT_EVENT_BYTES + 1 || at_[1] == SHORT_EVENT_BYTES)) {
            time_ += at_[0];
            entry.time = time_;
            entry.trackEnded = false;
            entry.size = at_[1] - 1;
            entry.bytes = at_ + 2;
            at_ += 2 + entry.size;
            return true;
        }
        if (at_ >= end_ && !nextSegment()) return false;
        return takeEntry(entry);
    }

  private:
    // The largest variable-length quantity of 64 bits.
    static constexpr int VARLEN64_MAX_BYTES = 10;
    // An entry whose time and size take a byte each and whose event is a
    // status and at most two data bytes.
    static constexpr std::int64_t SHORT_STEPS = VLQ_TWO_BYTES;
    static constexpr std::size_t SHORT_ENTRY_SIZE = 2 + SHORT_EVENT_BYTES;
    struct Stream {
        // The gathered bytes are bytes[0, used) of `capacity`.
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t capacity = 0;
        std::size_t used = 0;
        std::vector<long> pieceOffsets;
        std::vector<int> pieceSizes;
        std::int64_t lastTime = 0;
    };
    static bool kept(int source) { return source >= 1 && source <= MML_TRACK_COUNT; }
    // Room for `size` more bytes after the used ones.
    static std::uint8_t* room(Stream& stream, std::size_t size);
    static std::uint8_t* putVarLen(std::uint8_t* at, std::uint64_t value);
    // The time since the stream's previous entry.
    static std::uint64_t stepsSince(Stream& stream, std::int64_t time);
    void addLongEvent(int source, std::int64_t time, const std::uint8_t* bytes, int size);
    void added(Stream& stream, std::uint8_t* end) {
        const std::size_t used = static_cast<std::size_t>(end - stream.bytes.get());
        inMemory_ += used - stream.used;
        stream.used = used;
        if (stream.used >= PIECE_SIZE && inMemory_ > memoryCap_) writePiece(stream);
    }
    static std::size_t entryEnd(const std::uint8_t* bytes, std::size_t at, std::size_t end);
    void writePiece(Stream& stream);
    bool nextSegment();
    bool takeEntry(Entry& entry);
    bool readVarLen(std::uint64_t& value);

    EventStore& store_;
    const std::size_t memoryCap_;
    Stream streams_[MML_TRACK_COUNT + 1];
    std::size_t inMemory_ = 0;  // bytes gathered by all streams
    // The reader: the bytes of the piece or of the memory being read.
    Stream* reading_ = nullptr;
    std::size_t piece_ = 0;
    bool memoryRead_ = false;
    std::vector<std::uint8_t> buffer_;
    const std::uint8_t* at_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    std::int64_t time_ = 0;
};

}  // namespace tarvo
