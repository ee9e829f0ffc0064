// The spool of the shared tracks' records: what goes in comes back per
// MML track in order, whether it stayed in memory or went to the file.
#include "smf/source_spool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "events/event_store.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

struct Kept {
    bool trackEnded = false;
    std::int64_t time = 0;
    std::vector<std::uint8_t> bytes;
    bool operator==(const Kept&) const = default;
};

constexpr int SOURCES = 3;

// Entries of every shape the reader tells apart: short channel events,
// times and sizes of several bytes, an empty event, track ends, and a time
// that goes back (kept at the time before).
std::vector<Kept> entriesOf(int source) {
    std::vector<Kept> entries;
    std::int64_t time = 0;
    for (int i = 0; i < 9000; ++i) {
        time += (i % 7 == 0) ? 200 + i : (i % 13 == 0 ? 70000 : i % 5);
        Kept kept{i % 101 == 0, time, {}};
        if (!kept.trackEnded) {
            const int size = i % 37 == 0 ? 150 + i % 50 : (i % 11 == 0 ? 0 : 2 + i % 2);
            for (int b = 0; b < size; ++b) kept.bytes.push_back(static_cast<std::uint8_t>(0x90 + source + b + i));
        }
        entries.push_back(kept);
    }
    entries[100].time = entries[99].time - 5;
    return entries;
}

std::vector<Kept> readBack(SourceSpool& spool, int source) {
    std::vector<Kept> back;
    spool.startReading(source);
    SourceSpool::Entry entry;
    while (spool.next(entry)) back.push_back({entry.trackEnded, entry.time, {entry.bytes, entry.bytes + entry.size}});
    return back;
}

TEST(SourceSpool, EntriesComeBackInOrderFromMemoryAndFromTheFile) {
    // All in memory; streams that grew past a piece before they go to the
    // file; every piece to the file as soon as it is full.
    for (std::size_t cap : {SourceSpool::MEMORY_CAP * 64, std::size_t{100 * 1024}, std::size_t{0}}) {
        test::TempDir work;
        test::TestCompilation run;
        EventStore store(run.diagnostics, work.path() + "/");
        ASSERT_TRUE(store.ready());
        SourceSpool spool(store, cap);
        std::vector<Kept> expected[SOURCES + 1];
        for (int source = 1; source <= SOURCES; ++source) expected[source] = entriesOf(source);
        // Interleaved, as the merge hands them over.
        for (std::size_t i = 0; i < expected[1].size(); ++i) {
            for (int source = 1; source <= SOURCES; ++source) {
                Kept& kept = expected[source][i];
                if (kept.trackEnded) {
                    spool.addTrackEnd(source, kept.time);
                } else {
                    spool.addEvent(source, kept.time, kept.bytes.data(), static_cast<int>(kept.bytes.size()));
                }
                if (i > 0 && kept.time < expected[source][i - 1].time) kept.time = expected[source][i - 1].time;
            }
            spool.addEvent(0, 1, nullptr, 0);  // the song level is not kept
        }
        for (int source = 1; source <= SOURCES; ++source) EXPECT_EQ(readBack(spool, source), expected[source]) << cap;
        EXPECT_TRUE(readBack(spool, SOURCES + 1).empty());
        EXPECT_TRUE(readBack(spool, 0).empty());
    }
}

}  // namespace
}  // namespace tarvo
