#include "events/event_store.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/diagnostics.h"
#include "base/limits.h"
#include "base/messages.h"
#include "events/midi_bytes.h"
#include "events/source_map.h"
#include "platform/files.h"
#include "streams/paged_stream.h"

namespace tarvo {

namespace {

constexpr int PAGES_SIZE = INTERNAL_TRACK_COUNT * STORE_BLOCK_SIZE;
constexpr std::int32_t STORE_SIZE = STORE_BLOCK_COUNT * STORE_BLOCK_SIZE;

static_assert(MAX_TRACK_TIME == 0x0FFFFFFF, "every delta up to the latest time must fit four bytes");

std::int32_t blockOf(std::int32_t pos) { return pos / STORE_BLOCK_SIZE; }
std::int32_t blockStart(std::int32_t block) { return block * STORE_BLOCK_SIZE; }

[[noreturn]] void failWrite(Diagnostics& diagnostics) {
    diagnostics.error(ERR_CANNOT_WRITE_TEMP);
    diagnostics.terminate(EXIT_FATAL);
}

}  // namespace

EventStore::EventStore(Diagnostics& diagnostics, const std::string& workDir) : diagnostics(diagnostics) {
    std::fill(lastClaimed_, lastClaimed_ + INTERNAL_TRACK_COUNT, -1);
    owners = new (std::nothrow) std::uint8_t[STORE_BLOCK_COUNT];
    pages = new (std::nothrow) std::uint8_t[PAGES_SIZE]();
    if (owners == nullptr || pages == nullptr || !blockFile_.make()) {
        // Leave nothing half made: ready() stays false and the destructor
        // has nothing to free.
        delete[] owners;
        delete[] pages;
        owners = nullptr;
        pages = nullptr;
        diagnostics.error(ERR_OUT_OF_MEMORY);
        return;
    }
    std::memset(owners, FREE_BLOCK, STORE_BLOCK_COUNT);
    fd = createTempFile(workDir, EVENT_STORE_FILE_PREFIX, path);
    if (fd < 0) diagnostics.error(ERR_CANNOT_CREATE_TEMP);
}

bool EventStore::BlockPlaces::make() {
    places_ = new (std::nothrow) std::int32_t[STORE_BLOCK_COUNT];
    return places_ != nullptr;
}

void EventStore::BlockPlaces::setUpTo(std::int32_t block) {
    constexpr std::int32_t PER_PAGE = 4096 / sizeof(std::int32_t);
    const std::int32_t end = std::min(STORE_BLOCK_COUNT, (block / PER_PAGE + 1) * PER_PAGE);
    std::fill(places_ + set_, places_ + end, NOT_WRITTEN);
    set_ = end;
}

// The file's name went at creation, so closing it is what deletes it.
EventStore::~EventStore() {
    delete[] owners;
    delete[] pages;
    for (Group& group : groups_) delete[] group.bytes;
    for (ReadAhead& ahead : readAhead_) delete[] ahead.bytes;
    if (fd >= 0) closeFile(fd);
}

std::int32_t EventStore::claimBlock(int track, std::int32_t pos) {
    if (owners == nullptr || pos < 0) return -1;
    for (std::int32_t b = blockOf(pos); b < STORE_BLOCK_COUNT; ++b) {
        if (owners[b] == FREE_BLOCK || owners[b] == track) {
            owners[b] = static_cast<std::uint8_t>(track);
            trackUsed[track] = 1;
            if (track >= 0 && track < INTERNAL_TRACK_COUNT) lastClaimed_[track] = std::max(lastClaimed_[track], b);
            return blockStart(b);
        }
    }
    return -1;
}

std::int32_t EventStore::findBlock(int track, std::int32_t pos) const {
    if (owners == nullptr || pos < 0 || track < 0 || track >= INTERNAL_TRACK_COUNT) return -1;
    for (std::int32_t b = blockOf(pos); b <= lastClaimed_[track]; ++b) {
        if (owners[b] == track) return blockStart(b);
    }
    return -1;
}

std::uint8_t* EventStore::blockInGroup(std::int32_t block) {
    const std::int32_t where = blockFile_[block];
    if (where > IN_GROUP) return nullptr;
    const int held = IN_GROUP - where;
    Group& group = groups_[held / GROUP_BLOCKS];
    const int slot = held % GROUP_BLOCKS;
    return group.bytes != nullptr && slot < group.count ? group.bytes + slot * STORE_BLOCK_SIZE : nullptr;
}

// The group's blocks go to the end of the file, one after the other.
void EventStore::writeGroup(Group& group) {
    if (group.count == 0) return;
    const long size = static_cast<long>(group.count) * STORE_BLOCK_SIZE;
    if (!writeAtOffset(fd, fileEnd_, group.bytes, static_cast<std::size_t>(size))) failWrite(diagnostics);
    for (int slot = 0; slot < group.count; ++slot)
        blockFile_[group.block[slot]] = static_cast<std::int32_t>(fileEnd_ + static_cast<long>(slot) * STORE_BLOCK_SIZE);
    fileEnd_ += size;
    group.count = 0;
}

void EventStore::writePage(int track, std::int32_t pos) {
    if (pos < 0 || !ready()) return;
    const std::int32_t block = blockOf(pos);
    if (block >= STORE_BLOCK_COUNT) return;
    forgetReadAhead();
    if (std::uint8_t* gathered = blockInGroup(block)) {
        std::memcpy(gathered, page(track), STORE_BLOCK_SIZE);
        return;
    }
    if (blockFile_[block] >= 0) {
        if (!writeAtOffset(fd, blockFile_[block], page(track), STORE_BLOCK_SIZE)) failWrite(diagnostics);
        return;
    }
    if (track < 0 || track >= INTERNAL_TRACK_COUNT) return;
    Group& group = groups_[track];
    if (group.bytes == nullptr) {
        group.bytes = new (std::nothrow) std::uint8_t[GROUP_BLOCKS * STORE_BLOCK_SIZE];
        if (group.bytes == nullptr) {
            diagnostics.error(ERR_OUT_OF_MEMORY);
            diagnostics.terminate(EXIT_FATAL);
        }
    }
    if (group.count == GROUP_BLOCKS) writeGroup(group);
    std::memcpy(group.bytes + group.count * STORE_BLOCK_SIZE, page(track), STORE_BLOCK_SIZE);
    group.block[group.count] = block;
    blockFile_[block] = IN_GROUP - (track * GROUP_BLOCKS + group.count);
    ++group.count;
    gathering_ = true;
}

// Whatever was read ahead may no longer be what the file holds.
void EventStore::forgetReadAhead() {
    if (!readingAhead_) return;
    for (ReadAhead& ahead : readAhead_) ahead.start = -1;
    readingAhead_ = false;
}

void EventStore::finishWriting() {
    if (!gathering_ || !ready()) return;
    gathering_ = false;
    for (Group& group : groups_) {
        writeGroup(group);
        delete[] group.bytes;
        group.bytes = nullptr;
    }
}

// Reads the track's next blocks from offset on: those of its group, which
// lie one after the other.
bool EventStore::readFromFile(int track, long offset) {
    ReadAhead& ahead = readAhead_[track];
    if (ahead.bytes == nullptr) {
        ahead.bytes = new (std::nothrow) std::uint8_t[GROUP_BLOCKS * STORE_BLOCK_SIZE];
        if (ahead.bytes == nullptr) return false;
    }
    // Nothing lies past what the store wrote: a read there would only
    // come back empty.
    const long wanted = std::min<long>(GROUP_BLOCKS * STORE_BLOCK_SIZE, fileEnd_ - offset);
    long got = wanted > 0 ? readAtOffset(fd, offset, ahead.bytes, static_cast<std::size_t>(wanted)) : 0;
    if (got < 0) got = 0;
    ahead.start = offset;
    ahead.size = got;
    readingAhead_ = true;
    return true;
}

void EventStore::readPage(int track, std::int32_t pos) {
    if (pos < 0 || !ready()) return;
    finishWriting();
    std::uint8_t* into = page(track);
    const std::int32_t block = blockOf(pos);
    const long offset = block < STORE_BLOCK_COUNT ? blockFile_[block] : NOT_WRITTEN;
    // A block never written reads as the file's hole would: zero.
    if (offset < 0) {
        std::memset(into, 0, STORE_BLOCK_SIZE);
        return;
    }
    ReadAhead& ahead = readAhead_[track];
    const bool held = ahead.start >= 0 && offset >= ahead.start && offset < ahead.start + GROUP_BLOCKS * STORE_BLOCK_SIZE;
    if (!held && !readFromFile(track, offset)) {
        long got = readAtOffset(fd, offset, into, STORE_BLOCK_SIZE);
        if (got < 0) got = 0;
        if (got < STORE_BLOCK_SIZE) std::memset(into + got, 0, STORE_BLOCK_SIZE - got);
        return;
    }
    // Read errors are not ours to report, but a short read must not leave
    // the previous block's bytes looking like this one's.
    const long at = offset - ahead.start;
    const long got = std::clamp<long>(ahead.size - at, 0, STORE_BLOCK_SIZE);
    std::memcpy(into, ahead.bytes + at, static_cast<std::size_t>(got));
    if (got < STORE_BLOCK_SIZE) std::memset(into + got, 0, STORE_BLOCK_SIZE - got);
}

long EventStore::appendBytes(const std::uint8_t* bytes, long size) {
    if (!ready() || size <= 0) return -1;
    finishWriting();
    const long offset = fileEnd_;
    if (!writeAtOffset(fd, offset, bytes, static_cast<std::size_t>(size))) failWrite(diagnostics);
    fileEnd_ += size;
    return offset;
}

long EventStore::readBytes(long offset, std::uint8_t* into, long size) {
    if (!ready() || offset < 0 || size <= 0) return 0;
    const long got = readAtOffset(fd, offset, into, static_cast<std::size_t>(size));
    return got < 0 ? 0 : got;
}

void EventStore::writeByte(std::int32_t pos, std::uint8_t byte) {
    if (pos < 0 || pos >= STORE_SIZE || !ready()) return;
    const std::int32_t block = blockOf(pos);
    forgetReadAhead();
    if (std::uint8_t* gathered = blockInGroup(block)) {
        gathered[pos % STORE_BLOCK_SIZE] = byte;
        return;
    }
    // A block not yet written holds nothing to patch (its bytes are in
    // its track's page).
    if (blockFile_[block] < 0) return;
    if (!writeAtOffset(fd, blockFile_[block] + pos % STORE_BLOCK_SIZE, &byte, 1)) failWrite(diagnostics);
}

void TrackWriter::putByte(std::uint8_t byte) {
    if (writePos % STORE_BLOCK_SIZE == 0) {
        flush();
        writePos = store->claimBlock(internalTrack, writePos);
        if (writePos < 0) store->diagnostics.stopTooMuchData();
    }
    // The slot comes from writePos rather than from cursor: a copied writer
    // (voice groups copy whole track states) can never step off its page.
    const int offset = writePos % STORE_BLOCK_SIZE;
    pageBuffer[offset] = byte;
    cursor = pageBuffer + offset + 1;
    ++writePos;
    store->trackEnd[internalTrack] = writePos;
    ++store->bytesStored;
}

void TrackWriter::flush() {
    if (store != nullptr) store->writePage(internalTrack, writePos - 1);
}

void TrackWriter::writeAnyEvent(std::int32_t delta, std::uint8_t* bytes, int count) {
    // A negative length can move a track back before its last event; the
    // record then goes at that event's time.
    if (delta < 0) delta = 0;
    // The callers end the run before a time passes the latest one; this
    // holds it for every record, whatever way its delta came about (a
    // track that @T could not move back keeps its lead), so that no delta
    // read back, or merged into the file, can need more than four bytes.
    if (delta > MAX_TRACK_TIME - endTime) store->diagnostics.stopTooMuchData();
    endTime += delta;
    writePrefix();
    if (count > 0) {
        if (bytes[0] < STATUS_SYSTEM) bytes[0] = static_cast<std::uint8_t>((bytes[0] & STATUS_KIND_MASK) | channel);
        // A data byte with bit 7 set would read as a new status to every reader
        // of the file; such values (a program 0 counted from 1, a controller
        // value of 200) are held at the largest data byte.
        if (bytes[0] >= STATUS_BIT && bytes[0] < STATUS_SYSTEM)
            for (int i = 1; i < count; ++i)
                if (bytes[i] > DATA_BYTE_MAX) bytes[i] = DATA_BYTE_MAX;
    }
    const int deltaSize = varLenSize(delta);
    // A short record that ends inside the current block goes in at once;
    // byte by byte, none of it would have reached a block's start.
    const int offset = writePos % STORE_BLOCK_SIZE;
    if (count >= 0 && count <= SHORT_EVENT_BYTES && offset > 0 && offset + deltaSize + count <= STORE_BLOCK_SIZE) {
        std::uint8_t* at = pageBuffer + offset;
        at += putVarLen(delta, at);
        for (int i = 0; i < count; ++i) *at++ = bytes[i];
        const int size = deltaSize + count;
        cursor = at;
        if (count > 0) lastEventPos = writePos + deltaSize;
        writePos += size;
        store->trackEnd[internalTrack] = writePos;
        store->bytesStored += size;
        return;
    }
    std::uint8_t record[VLQ_MAX_BYTES];
    const int size = putVarLen(delta, record);
    for (int i = 0; i < size; ++i) putByte(record[i]);
    if (count <= 0) return;
    // putByte claims a new block before it stores, so the status byte's
    // position is known only once it is in.
    putByte(bytes[0]);
    lastEventPos = writePos - 1;
    for (int i = 1; i < count; ++i) putByte(bytes[i]);
}

void TrackWriter::patchByte(std::int32_t pos, std::uint8_t byte) {
    // Only bytes this track has written: a stale reference must not reach
    // into another track's blocks.
    if (pos < 0 || pos >= writePos || store->owners[blockOf(pos)] != internalTrack) return;
    if (blockOf(pos) == blockOf(writePos - 1)) {
        pageBuffer[pos % STORE_BLOCK_SIZE] = byte;
    } else {
        store->writeByte(pos, byte);
    }
}

}  // namespace tarvo
