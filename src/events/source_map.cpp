/*
 * Appends note-on marks to a queue per internal track and answers lookups by consuming that queue
 * from the front. All tracks share one memory count and one append-only temporary file, so each
 * spilled piece keeps its own offset. Lookups discard what they pass, so a track's positions must
 * be asked for in rising order.
 */
#include "events/source_map.h"

#include <utility>

#include "platform/files.h"

namespace tarvo {

namespace {
constexpr const char* SOURCE_MAP_FILE_PREFIX = "TarMap";
}

SourceMapTable::SourceMapTable(std::string workDir, long memoryMarks)
    : workDir_(std::move(workDir)), memoryMarks_(memoryMarks) {}

SourceMapTable::~SourceMapTable() {
    if (fd_ >= 0) closeFile(fd_);
}

void SourceMapTable::noteOn(int internalTrack, std::int32_t pos) {
    if (internalTrack < 0 || internalTrack >= INTERNAL_TRACK_COUNT) return;
    std::deque<Piece>& pieces = queues_[internalTrack].pieces;
    if (pieces.empty() || pieces.back().count == PIECE_MARKS || pieces.back().fileOffset >= 0) {
        // Spilling waits until a full piece needs a successor, so the piece being filled is never
        // in the file. With the default cap, 64 full pieces make 65536 marks; starting another
        // after a full one then spills that one.
        if (!pieces.empty() && pieces.back().count == PIECE_MARKS && inMemory_ >= memoryMarks_) spill(pieces.back());
        pieces.emplace_back().marks.reserve(PIECE_MARKS);
    }
    Piece& piece = pieces.back();
    piece.marks.push_back({pos, mark_});
    ++piece.count;
    ++inMemory_;
}

// A full piece goes to the file; a file that cannot be had or written
// keeps it in memory, so the map stays whole.
void SourceMapTable::spill(Piece& piece) {
    if (fd_ < 0) fd_ = createTempFile(workDir_, SOURCE_MAP_FILE_PREFIX, path_);
    if (fd_ < 0) return;
    const std::size_t size = piece.marks.size() * sizeof(Mark);
    if (!writeAtOffset(fd_, fileEnd_, piece.marks.data(), size)) return;
    piece.fileOffset = fileEnd_;
    fileEnd_ += static_cast<long>(size);
    inMemory_ -= piece.count;
    // Swapping with an empty vector releases the capacity, which clear() would keep; count stays,
    // as load() sizes its read by it.
    std::vector<Mark>().swap(piece.marks);
}

bool SourceMapTable::load(Piece& piece) {
    piece.marks.resize(piece.count);
    const long size = static_cast<long>(piece.count * sizeof(Mark));
    if (readAtOffset(fd_, piece.fileOffset, piece.marks.data(), size) != size) {
        // Lost marks only cost their notes' places.
        piece.marks.clear();
        piece.count = 0;
        piece.fileOffset = -1;
        return false;
    }
    piece.fileOffset = -1;
    inMemory_ += piece.count;
    return true;
}

SourcePoint SourceMapTable::take(int internalTrack, std::int32_t pos) {
    if (internalTrack < 0 || internalTrack >= INTERNAL_TRACK_COUNT) return {};
    Queue& queue = queues_[internalTrack];
    for (;;) {
        if (queue.pieces.empty()) return {};
        Piece& piece = queue.pieces.front();
        // After a failed load the piece is empty and counts as in memory, so the next pass drops
        // it and tries its successor.
        if (piece.fileOffset >= 0 && !load(piece)) continue;
        while (queue.next < piece.marks.size() && piece.marks[queue.next].pos < pos) ++queue.next;
        if (queue.next < piece.marks.size()) {
            const Mark& found = piece.marks[queue.next];
            // A later mark stays queued: with marks at 10 and 40, asking for 25 drops 10, returns
            // none and leaves 40.
            if (found.pos != pos) return {};
            ++queue.next;
            return found.point;
        }
        inMemory_ -= static_cast<long>(piece.marks.size());
        queue.pieces.pop_front();
        queue.next = 0;
    }
}

}  // namespace tarvo
