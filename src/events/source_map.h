// Where each note-on of pass 2 came from, kept beside the event store.
//
// Pass 2 marks the position of a note's letter as it reads it and records
// that mark with the store position of the note-on it writes. Every
// internal track is written at rising store positions and pass 3 reads it
// back the same way, so each track's marks form a queue that pass 3 takes
// in order; marks of note-ons that were voided are passed over.
//
// A queue is a row of pieces of PIECE_MARKS marks. While all of them
// together stay under the cap they stay in memory; beyond it every piece
// that fills goes to a temporary file in the work directory and is read
// back, one piece per track at a time, when pass 3 comes to it.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "events/event_store.h"
#include "streams/expansion_stream.h"

namespace tarvo {

// The line as the line markers name it, and the byte's offset in the main
// source as messages find it; the column follows from the two once the
// source's line starts are known.
struct SourcePoint {
    std::int32_t line = 0;  // 0: no source position is known
    std::int32_t offset = 0;
};

class SourceMapTable {
  public:
    static constexpr int PIECE_MARKS = 1024;
    static constexpr long DEFAULT_MEMORY_MARKS = 64 * PIECE_MARKS;

    SourceMapTable(std::string workDir, long memoryMarks = DEFAULT_MEMORY_MARKS);
    ~SourceMapTable();
    SourceMapTable(const SourceMapTable&) = delete;
    SourceMapTable& operator=(const SourceMapTable&) = delete;

    // The place the next note-on comes from.
    void mark(SourcePoint point) { mark_ = point; }
    // The byte the stream last delivered.
    void markLastByte(const ExpansionStream& in) { mark(placeOf(in)); }
    // Where the byte `ahead` of the one the stream last delivered (0: that
    // byte itself) stands in the main source; the call's place when a
    // macro brought it. After a line marker the stream counts the line
    // feed as column 1, one more than the source does.
    static SourcePoint placeOf(const ExpansionStream& in, int ahead = 0) {
        if (const MacroSpan* span = in.macroSpanAt(in.position - 1 + ahead)) return {span->callLine, span->callOffset};
        const int column = in.column + ahead - (in.columnAfterLineFeed ? 1 : 0);
        return {in.line, in.lineOffset + column - 1};
    }
    // The note-on at pos of the internal track came from the last mark.
    void noteOn(int internalTrack, std::int32_t pos);
    // The mark of the note-on at pos, or none; marks before pos are
    // dropped, as pass 3 never asks for them again.
    SourcePoint take(int internalTrack, std::int32_t pos);

    bool spilled() const { return fd_ >= 0; }
    long marksInMemory() const { return inMemory_; }

  private:
    struct Mark {
        std::int32_t pos;
        SourcePoint point;
    };
    struct Piece {
        std::vector<Mark> marks;  // empty while the piece lies in the file
        long fileOffset = -1;
        int count = 0;
    };
    struct Queue {
        std::deque<Piece> pieces;
        std::size_t next = 0;  // in the first piece
    };
    void spill(Piece& piece);
    bool load(Piece& piece);

    SourcePoint mark_;
    Queue queues_[INTERNAL_TRACK_COUNT];
    std::string workDir_;
    long memoryMarks_;
    long inMemory_ = 0;
    int fd_ = -1;
    long fileEnd_ = 0;
    std::string path_;
};

}  // namespace tarvo
