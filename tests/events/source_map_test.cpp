// The side table of note places: what pass 3 takes back per internal
// track, with voided note-ons passed over, is the same whether the table
// stayed in memory or went to its file, and a table past its cap keeps
// only a bounded number of marks in memory.
#include "events/source_map.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.h"

namespace tarvo {
namespace {

constexpr int TRACKS_USED = 3;
constexpr int MARKS_PER_TRACK = 20000;

TEST(SourceMapTable, TakesBackEveryMarkInOrderInMemoryAndFromItsFile) {
    test::TempDir dir;
    for (const long cap : {SourceMapTable::DEFAULT_MEMORY_MARKS, long{SourceMapTable::PIECE_MARKS}}) {
        SourceMapTable table(dir.path() + "/", cap);
        long peak = 0;
        for (int i = 0; i < MARKS_PER_TRACK; ++i) {
            for (int t = 0; t < TRACKS_USED; ++t) {
                table.mark(SourcePoint{i + 1, t + i - 1});
                table.noteOn(t * 50, 3 * i + 1);
                peak = std::max(peak, table.marksInMemory());
            }
        }
        const bool spills = cap < TRACKS_USED * MARKS_PER_TRACK;
        EXPECT_EQ(table.spilled(), spills) << cap;
        if (spills) {
            EXPECT_LE(peak, cap + TRACKS_USED * SourceMapTable::PIECE_MARKS) << cap;
        }
        for (int i = 0; i < MARKS_PER_TRACK; ++i) {
            for (int t = 0; t < TRACKS_USED; ++t) {
                // Every third note-on was voided: pass 3 never asks for it.
                if (i % 3 == 2) continue;
                const SourcePoint point = table.take(t * 50, 3 * i + 1);
                ASSERT_EQ(point.line, i + 1) << cap << " " << t;
                ASSERT_EQ(point.offset, t + i - 1) << cap << " " << t;
            }
        }
        EXPECT_EQ(table.take(0, 3 * MARKS_PER_TRACK + 1).line, 0);
        EXPECT_EQ(table.take(1, 1).line, 0);  // a track with no marks
    }
}

}  // namespace
}  // namespace tarvo
