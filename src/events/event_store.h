// The event store: pass 2's 128 internal tracks in one temporary file.
//
// The file is cut into 256-byte blocks that the tracks claim as they grow;
// the ownership table is the only chain, so a track's byte stream is the
// blocks it owns in ascending order, up to its trackEnd. Tracks 0..95 are
// the extra tracks shared by all MML tracks (each record starts with an
// owner byte); 96+n is the own track of MML track n.
//
// Where a block lies in the file is the store's own affair: each track's
// blocks are gathered in memory and written a group at a time, and read
// back a group at a time, so that a large song costs one system call per
// group rather than per block. The table of blocks, and so when the store
// is full, is the same as if each block lay at its own position.
//
// Record: [owner byte, extra tracks only] delta (variable-length) event,
// where an event whose first byte is 0x00-0x0F is a voided 3-byte event and
// 0x10-0x1F is the end marker of an own track.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "base/limits.h"
#include "events/midi_bytes.h"

namespace tarvo {

class Diagnostics;
class SourceMapTable;

constexpr int STORE_BLOCK_COUNT = 40000 / LIMIT_DIVISOR;  // smaller only in the fuzz build
constexpr int STORE_BLOCK_SIZE = 256;
constexpr int INTERNAL_TRACK_COUNT = 128;
constexpr int EXTRA_TRACK_COUNT = 96;
constexpr int FIRST_OWN_TRACK = 96;
constexpr int MML_TRACK_COUNT = 32;
constexpr std::uint8_t FREE_BLOCK = 255;
// Blocks of one track gathered before they go to the file, and read back
// at once.
constexpr int GROUP_BLOCKS = 64;

// First bytes of the two internal event kinds.
constexpr std::uint8_t VOIDED_EVENT = 0x00;
constexpr std::uint8_t END_MARKER = 0x10;

// The events that a writer stores in one piece: a status and its data,
// after an owner byte and a one-byte delta.
constexpr int SHORT_EVENT_BYTES = 3;
constexpr int LONGEST_SHORT_RECORD = 2 + SHORT_EVENT_BYTES;

class EventStore {
  public:
    // Makes the store file in workDir. Reports error 6 when the buffers
    // cannot be had and error 5 when the file cannot be made; ready() then
    // says false and nothing may touch the store.
    EventStore(Diagnostics& diagnostics, const std::string& workDir);
    virtual ~EventStore();
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    // Where a full store or a refused write is reported; its writers report
    // there too.
    Diagnostics& diagnostics;

    bool ready() const { return fd >= 0 && owners != nullptr && pages != nullptr; }

    // Store position of a block now owned by track, at or after the block
    // holding pos, or -1 when none is free.
    std::int32_t claimBlock(int track, std::int32_t pos);
    // Store position of the first block owned by track at or after the
    // block holding pos, or -1.
    std::int32_t findBlock(int track, std::int32_t pos) const;
    void writePage(int track, std::int32_t pos);  // page of track -> block of pos
    void readPage(int track, std::int32_t pos);   // block of pos -> page of track
    void writeByte(std::int32_t pos, std::uint8_t byte);  // into the block of pos, where it lies
    // Puts every gathered block in the file and frees their buffers; the
    // first readPage does it too. Reports error 16 and ends the run when
    // that fails.
    void finishWriting();
    std::uint8_t* page(int track) { return pages + track * STORE_BLOCK_SIZE; }
    // Room after the blocks for what pass 3 sets aside: bytes appended
    // there (their offset is returned) and read back. Appending reports
    // error 16 and ends the run when the file cannot take them.
    long appendBytes(const std::uint8_t* bytes, long size);
    long readBytes(long offset, std::uint8_t* into, long size);

    int fd = -1;
    std::uint8_t* owners = nullptr;  // STORE_BLOCK_COUNT entries
    std::uint8_t* pages = nullptr;   // INTERNAL_TRACK_COUNT pages of STORE_BLOCK_SIZE
    std::int32_t trackEnd[INTERNAL_TRACK_COUNT] = {};
    std::uint8_t trackUsed[INTERNAL_TRACK_COUNT] = {};
    std::int64_t bytesStored = 0;  // by all writers, for the work limit of pass 2
    std::string path;
    // Where the note-ons came from, when the run asked for it.
    std::unique_ptr<SourceMapTable> sourceMap;

  private:
    // Per block: its offset in the file, NOT_WRITTEN, or the group and slot
    // that hold it (IN_GROUP - (track * GROUP_BLOCKS + slot)).
    static constexpr std::int32_t NOT_WRITTEN = -1;
    static constexpr std::int32_t IN_GROUP = -2;
    struct Group {
        std::uint8_t* bytes = nullptr;  // GROUP_BLOCKS blocks
        std::int32_t block[GROUP_BLOCKS];  // the first count are set
        int count = 0;
    };
    // A track's blocks as last read from the file.
    struct ReadAhead {
        std::uint8_t* bytes = nullptr;
        long start = -1;  // file offset of bytes[0]
        long size = 0;
    };
    std::uint8_t* blockInGroup(std::int32_t block);
    void writeGroup(Group& group);
    bool readFromFile(int track, long offset);
    void forgetReadAhead();

    // The place of every block, set to NOT_WRITTEN a page at a time as
    // far as blocks are looked at: a small song leaves most of the table
    // untouched, so the system never has to make its pages.
    class BlockPlaces {
      public:
        BlockPlaces() = default;
        BlockPlaces(const BlockPlaces&) = delete;
        BlockPlaces& operator=(const BlockPlaces&) = delete;
        ~BlockPlaces() { delete[] places_; }
        bool make();  // false when the memory cannot be had
        std::int32_t& operator[](std::int32_t block) {
            if (block >= set_) setUpTo(block);
            return places_[block];
        }

      private:
        void setUpTo(std::int32_t block);
        std::int32_t* places_ = nullptr;  // STORE_BLOCK_COUNT entries
        std::int32_t set_ = 0;            // entries before this one are set
    };
    BlockPlaces blockFile_;
    // Per track the highest block it claimed, -1 for none: no block after
    // it can be the track's, so a search stops there.
    std::int32_t lastClaimed_[INTERNAL_TRACK_COUNT];
    Group groups_[INTERNAL_TRACK_COUNT];
    ReadAhead readAhead_[INTERNAL_TRACK_COUNT];
    long fileEnd_ = 0;
    bool gathering_ = false;   // some group holds blocks
    bool readingAhead_ = false;  // some read-ahead holds bytes
};

// Appends records to one internal track.
class TrackWriter {
  public:
    // The owner byte of the extra tracks: trackIndex + 1. The own tracks
    // of the MML tracks (ownerByte false) have nothing there.
    void writePrefix() {
        if (ownerByte) putByte(static_cast<std::uint8_t>(trackIndex + 1));
    }

    // Reports error 14 and ends the run when the store is full.
    void putByte(std::uint8_t byte);
    void flush();
    // Writes one record. A first byte below 0xF0 gets this writer's channel,
    // in the caller's buffer too. A record that would lie past
    // MAX_TRACK_TIME ends the run with error 14. Nearly every record is a
    // three-byte event a short time after the last, well inside the current
    // block: that one goes in here, in one piece, and every other through
    // writeAnyEvent, which stores the same bytes.
    void writeEvent(std::int32_t delta, std::uint8_t* bytes, int count) {
        // Everything is read before anything is stored: a store through a
        // byte pointer could be to any of the members.
        // Positions are never negative, so the offset in the block is the
        // low bits.
        const std::int32_t pos = writePos;
        const int offset = pos & (STORE_BLOCK_SIZE - 1);
        if (count != SHORT_EVENT_BYTES || static_cast<std::uint32_t>(delta) >= VLQ_TWO_BYTES || pos <= 0 || offset == 0 ||
            offset > STORE_BLOCK_SIZE - LONGEST_SHORT_RECORD || delta > MAX_TRACK_TIME - endTime) {
            writeAnyEvent(delta, bytes, count);
            return;
        }
        std::uint8_t status = bytes[0];
        std::uint8_t data1 = bytes[1];
        std::uint8_t data2 = bytes[2];
        if (status < STATUS_SYSTEM) {
            status = static_cast<std::uint8_t>((status & STATUS_KIND_MASK) | channel);
            if (status >= STATUS_BIT) {
                data1 = std::min(data1, DATA_BYTE_MAX);
                data2 = std::min(data2, DATA_BYTE_MAX);
            }
        }
        // Without an owner byte the delta goes where that byte would be.
        const int head = ownerByte ? 2 : 1;
        const int size = head + SHORT_EVENT_BYTES;
        const auto owner = static_cast<std::uint8_t>(trackIndex + 1);
        std::uint8_t* at = pageBuffer + offset;
        EventStore& into = *store;
        endTime += delta;
        lastEventPos = pos + head;
        writePos = pos + size;
        cursor = at + size;
        into.trackEnd[internalTrack] = pos + size;
        into.bytesStored += size;
        bytes[0] = status;
        bytes[1] = data1;
        bytes[2] = data2;
        at[0] = owner;
        at[head - 1] = static_cast<std::uint8_t>(delta);
        at[head] = status;
        at[head + 1] = data1;
        at[head + 2] = data2;
    }
    // writeEvent of any record, wherever it falls.
    void writeAnyEvent(std::int32_t delta, std::uint8_t* bytes, int count);
    void patchByte(std::int32_t pos, std::uint8_t byte);

    std::int32_t time = 0;
    std::uint8_t* cursor = nullptr;
    std::uint8_t* pageBuffer = nullptr;
    std::int32_t writePos = 0;
    std::int32_t lastEventPos = 0;
    EventStore* store = nullptr;
    std::int32_t internalTrack = 0;
    std::int32_t trackIndex = 0;
    std::uint8_t channel = 0;
    bool ownerByte = true;     // an extra track's records start with their owner
    std::int32_t endTime = 0;  // absolute time of the last record written
};

}  // namespace tarvo
