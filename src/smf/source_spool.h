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
// size of the event plus 1 and its bytes. The streams are gathered in
// memory and written to the event store's file a piece at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "events/event_store.h"

namespace tarvo {

class SourceSpool {
  public:
    static constexpr int PIECE_SIZE = 16 * 1024;

    struct Entry {
        bool trackEnded = false;
        std::int64_t time = 0;  // absolute, in steps
        std::vector<std::uint8_t> bytes;
    };

    explicit SourceSpool(EventStore& store) : store_(store) {}

    // Sources are MML tracks 1..MML_TRACK_COUNT; others are not kept.
    void addEvent(int source, std::int64_t time, const std::uint8_t* bytes, int size);
    void addTrackEnd(int source, std::int64_t time);
    // Writes what is still gathered; reading may begin.
    void finishWriting();

    // Reading one source's entries in order.
    void startReading(int source);
    bool next(Entry& entry);

  private:
    struct Stream {
        std::vector<std::uint8_t> gathered;
        std::vector<long> pieceOffsets;
        std::vector<int> pieceSizes;
        std::int64_t lastTime = 0;
    };
    static bool kept(int source) { return source >= 1 && source <= MML_TRACK_COUNT; }
    void putVarLen(Stream& stream, std::uint64_t value);
    void putTime(Stream& stream, std::int64_t time);
    void writePiece(Stream& stream);
    int readByte() {
        if (at_ < buffer_.size()) return buffer_[at_++];
        return readByteFromNextPiece();
    }
    int readByteFromNextPiece();
    bool readVarLen(std::uint64_t& value);

    EventStore& store_;
    Stream streams_[MML_TRACK_COUNT + 1];
    // The reader.
    Stream* reading_ = nullptr;
    std::size_t piece_ = 0;
    std::vector<std::uint8_t> buffer_;
    std::size_t at_ = 0;
    std::int64_t time_ = 0;
};

}  // namespace tarvo
