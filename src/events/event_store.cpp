#include "events/event_store.h"

#include <cstring>
#include <new>

#include "driver/diagnostics.h"
#include "driver/global_state.h"
#include "driver/limits.h"
#include "driver/messages.h"
#include "platform/files.h"
#include "smf/midi_bytes.h"
#include "streams/paged_stream.h"

namespace tarvo {

namespace {

constexpr int PAGES_SIZE = INTERNAL_TRACK_COUNT * STORE_BLOCK_SIZE;
constexpr std::int32_t STORE_SIZE = STORE_BLOCK_COUNT * STORE_BLOCK_SIZE;

// Smallest deltas that need two, three and four bytes.
constexpr std::int32_t VLQ_TWO_BYTES = 0x80;
constexpr std::int32_t VLQ_THREE_BYTES = 0x4000;
constexpr std::int32_t VLQ_FOUR_BYTES = 0x200000;
static_assert(MAX_TRACK_TIME == 0x0FFFFFFF, "every delta up to the latest time must fit four bytes");

std::int32_t blockOf(std::int32_t pos) { return pos / STORE_BLOCK_SIZE; }
std::int32_t blockStart(std::int32_t block) { return block * STORE_BLOCK_SIZE; }

[[noreturn]] void failWrite() {
    reportError(ERR_CANNOT_WRITE_TEMP);
    terminateRun(EXIT_FATAL);
}

}  // namespace

EventStore::EventStore(const std::string& workDir) {
    owners = new (std::nothrow) std::uint8_t[STORE_BLOCK_COUNT];
    pages = new (std::nothrow) std::uint8_t[PAGES_SIZE]();
    if (owners == nullptr || pages == nullptr) {
        // Leave nothing half made: ready() stays false and the destructor
        // has nothing to free.
        delete[] owners;
        delete[] pages;
        owners = nullptr;
        pages = nullptr;
        reportError(ERR_OUT_OF_MEMORY);
        return;
    }
    std::memset(owners, FREE_BLOCK, STORE_BLOCK_COUNT);
    fd = createTempFile(workDir, EVENT_STORE_FILE_PREFIX, path);
    if (fd < 0) reportError(ERR_CANNOT_CREATE_TEMP);
}

// The file's name went at creation, so closing it is what deletes it.
EventStore::~EventStore() {
    delete[] owners;
    delete[] pages;
    if (fd >= 0) closeFile(fd);
}

std::int32_t EventStore::claimBlock(int track, std::int32_t pos) {
    if (owners == nullptr || pos < 0) return -1;
    for (std::int32_t b = blockOf(pos); b < STORE_BLOCK_COUNT; ++b) {
        if (owners[b] == FREE_BLOCK || owners[b] == track) {
            owners[b] = static_cast<std::uint8_t>(track);
            trackUsed[track] = 1;
            return blockStart(b);
        }
    }
    return -1;
}

std::int32_t EventStore::findBlock(int track, std::int32_t pos) const {
    if (owners == nullptr || pos < 0) return -1;
    for (std::int32_t b = blockOf(pos); b < STORE_BLOCK_COUNT; ++b) {
        if (owners[b] == track) return blockStart(b);
    }
    return -1;
}

void EventStore::writePage(int track, std::int32_t pos) {
    if (pos < 0 || !ready()) return;
    if (!writeAtOffset(fd, blockStart(blockOf(pos)), page(track), STORE_BLOCK_SIZE)) failWrite();
}

void EventStore::readPage(int track, std::int32_t pos) {
    if (pos < 0 || !ready()) return;
    long got = readAtOffset(fd, blockStart(blockOf(pos)), page(track), STORE_BLOCK_SIZE);
    // Read errors are not ours to report, but a short read must not leave
    // the previous block's bytes looking like this one's.
    if (got < 0) got = 0;
    if (got < STORE_BLOCK_SIZE) std::memset(page(track) + got, 0, STORE_BLOCK_SIZE - got);
}

void EventStore::writeByte(std::int32_t pos, std::uint8_t byte) {
    if (pos < 0 || pos >= STORE_SIZE || !ready()) return;
    if (!writeAtOffset(fd, pos, &byte, 1)) failWrite();
}

void TrackWriter::writePrefix() { putByte(static_cast<std::uint8_t>(trackIndex + 1)); }

void TrackWriter::putByte(std::uint8_t byte) {
    if (writePos % STORE_BLOCK_SIZE == 0) {
        flush();
        writePos = store->claimBlock(internalTrack, writePos);
        if (writePos < 0) stopTooMuchData();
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

void TrackWriter::writeEvent(std::int32_t delta, std::uint8_t* bytes, int count) {
    // A negative length can move a track back before its last event; the
    // record then goes at that event's time.
    if (delta < 0) delta = 0;
    // The callers end the run before a time passes the latest one; this
    // holds it for every record, whatever way its delta came about (a
    // track that @T could not move back keeps its lead), so that no delta
    // read back, or merged into the file, can need more than four bytes.
    if (delta > MAX_TRACK_TIME - endTime) stopTooMuchData();
    endTime += delta;
    writePrefix();
    if (delta >= VLQ_FOUR_BYTES) putByte(static_cast<std::uint8_t>((delta >> 21) | VLQ_MORE));
    if (delta >= VLQ_THREE_BYTES) putByte(static_cast<std::uint8_t>(((delta >> 14) & VLQ_BITS) | VLQ_MORE));
    if (delta >= VLQ_TWO_BYTES) putByte(static_cast<std::uint8_t>(((delta >> 7) & VLQ_BITS) | VLQ_MORE));
    putByte(static_cast<std::uint8_t>(delta & VLQ_BITS));
    if (count <= 0) return;
    if (bytes[0] < STATUS_SYSTEM) bytes[0] = static_cast<std::uint8_t>((bytes[0] & STATUS_KIND_MASK) | channel);
    // A data byte with bit 7 set would read as a new status to every reader
    // of the file; such values (a program 0 counted from 1, a controller
    // value of 200) are held at the largest data byte.
    if (bytes[0] >= STATUS_BIT && bytes[0] < STATUS_SYSTEM)
        for (int i = 1; i < count; ++i)
            if (bytes[i] > DATA_BYTE_MAX) bytes[i] = DATA_BYTE_MAX;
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
