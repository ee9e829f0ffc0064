/*
 * Writes bytes and timed records through TrackWriters into a store whose file blocks are shared
 * out among internal tracks, then checks the block table and what reads back. A writer fills its
 * track's page in memory, and the store gives the track a free block when a byte needs one. Tests
 * that read a track back must flush its writer first, since the last page is otherwise only in
 * memory. Faults that end the process run in death tests, whose child process takes its work
 * directory from the environment.
 */
#include "events/event_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/limits.h"
#include "base/messages.h"
#include "platform/files.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::TempDir;

// An internal track as pass 3 sees it: its blocks in ascending order, up
// to trackEnd.
Bytes readTrack(EventStore& store, int track) {
    Bytes bytes;
    const std::int32_t end = store.trackEnd[track];
    // findBlock gives the track's first block at or after a position, or -1 if there is none.
    // Going on one block past each hit skips the blocks of other tracks: with owners 96, 0, 96
    // track 96 is read at 0 and then at 512.
    for (std::int32_t pos = store.findBlock(track, 0); pos >= 0 && pos < end;
         pos = store.findBlock(track, pos + STORE_BLOCK_SIZE)) {
        // This loads the block into the same page the track's writer fills, so bytes not yet
        // flushed would be overwritten.
        store.readPage(track, pos);
        // trackEnd is one past the last byte written, so the last block is usually cut short: a
        // block at 256 with an end of 257 gives one byte.
        const int n = std::min(STORE_BLOCK_SIZE, end - pos);
        bytes.insert(bytes.end(), store.page(track), store.page(track) + n);
    }
    return bytes;
}

// Claims no block; that happens at the first byte. ownerByte keeps its default, with which
// writeEvent puts trackIndex + 1 in front of each record.
TrackWriter makeWriter(EventStore& store, int track, int trackIndex = 0, std::uint8_t channel = 0) {
    TrackWriter writer;
    writer.store = &store;
    writer.internalTrack = track;
    writer.pageBuffer = writer.cursor = store.page(track);
    writer.trackIndex = trackIndex;
    writer.channel = channel;
    return writer;
}

Bytes pattern(int count, int seed) {
    Bytes bytes;
    // The sequence repeats after 251 bytes, not after a block of 256. Bytes one block apart
    // therefore differ, by 7 * 256 % 251 = 35, and swapped or doubled blocks show up in a
    // comparison.
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>((i * 7 + seed) % 251));
    return bytes;
}

// Stores the bytes as they are, with no owner byte, delta or channel added, so a test can fill a
// block to an exact place.
void putAll(TrackWriter& writer, const Bytes& bytes) {
    for (std::uint8_t b : bytes) writer.putByte(b);
}

class EventStoreTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(store.ready()); }

    // The order of the members matters: the store is built from the directory's path and the
    // diagnostics, and being last it is destroyed first, while both still exist.
    TempDir dir;
    test::TestCompilation run;
    EventStore store{run.diagnostics, dir.path() + "/"};
};

TEST_F(EventStoreTest, LeavesNoNamedFileInTheWorkDirectory) {
    EXPECT_EQ(run.diagnostics.errorNumber, 0);
    EXPECT_TRUE(dir.entries().empty());
    // Searching backwards from position 0 can match only at the start, so this checks a prefix and
    // leaves the rest of the name open.
    EXPECT_EQ(store.path.rfind(dir.path() + "/TarTmp02", 0), 0u) << store.path;
}

TEST_F(EventStoreTest, FirstByteClaimsTheLowestFreeBlock) {
    EXPECT_EQ(store.trackUsed[96], 0);
    EXPECT_EQ(store.findBlock(96, 0), -1);
    // With block 0 taken, the claim falls on block 1, at position 256, and one byte puts the
    // track's end at 257.
    store.owners[0] = 5;  // taken by another track
    TrackWriter writer = makeWriter(store, 96);
    writer.putByte(0x42);
    EXPECT_EQ(store.trackUsed[96], 1);
    EXPECT_EQ(store.findBlock(96, 0), STORE_BLOCK_SIZE);
    EXPECT_EQ(store.trackEnd[96], STORE_BLOCK_SIZE + 1);
    EXPECT_EQ(store.trackUsed[97], 0);
    EXPECT_EQ(store.trackEnd[97], 0);
}

TEST_F(EventStoreTest, BlockSearchStopsAtTheEndOfTheStore) {
    const std::int32_t last = (STORE_BLOCK_COUNT - 1) * STORE_BLOCK_SIZE;
    // A position inside a block counts as that block, so last + 10 claims the block at last. One
    // block further on lies outside the table, and both searches answer -1 instead of indexing
    // past it.
    EXPECT_EQ(store.claimBlock(3, last + 10), last);
    EXPECT_EQ(store.findBlock(3, last), last);
    EXPECT_EQ(store.claimBlock(3, last + STORE_BLOCK_SIZE), -1);
    EXPECT_EQ(store.findBlock(3, last + STORE_BLOCK_SIZE), -1);
}

TEST_F(EventStoreTest, AlternatingTracksInterleaveYetReadBackWhole) {
    TrackWriter own = makeWriter(store, 96);
    TrackWriter extra = makeWriter(store, 0);
    const Bytes ownBytes = pattern(3 * STORE_BLOCK_SIZE - 100, 1);
    const Bytes extraBytes = pattern(2 * STORE_BLOCK_SIZE, 2);
    // Each turn writes one block's worth, so the tracks claim blocks alternately. The own track
    // has 668 bytes, which makes 256 + 256 + 156 in three blocks.
    for (int chunk = 0; chunk < 3; ++chunk) {
        auto ownFrom = ownBytes.begin() + chunk * STORE_BLOCK_SIZE;
        putAll(own, Bytes(ownFrom, std::min(ownFrom + STORE_BLOCK_SIZE, ownBytes.end())));
        if (chunk < 2) {
            auto extraFrom = extraBytes.begin() + chunk * STORE_BLOCK_SIZE;
            putAll(extra, Bytes(extraFrom, extraFrom + STORE_BLOCK_SIZE));
        }
    }
    own.flush();
    extra.flush();
    // The extra track ends exactly on a block boundary and the sixth block is still free: a full
    // page does not claim the next block until another byte comes.
    EXPECT_EQ(Bytes(store.owners, store.owners + 6), (Bytes{96, 0, 96, 0, 96, FREE_BLOCK}));
    EXPECT_EQ(readTrack(store, 96), ownBytes);
    EXPECT_EQ(readTrack(store, 0), extraBytes);
}

// Seven bits go into each byte, highest first, and all but the last byte have the top bit set: 128
// is 1 * 128 + 0, hence 81 00. The cases lie on both sides of each change in length.
TEST_F(EventStoreTest, DeltaIsAVariableLengthQuantity) {
    const struct {
        std::int32_t delta;
        Bytes encoded;
    } cases[] = {
        {0, {0x00}},
        {127, {0x7F}},
        {128, {0x81, 0x00}},
        {16383, {0xFF, 0x7F}},
        {16384, {0x81, 0x80, 0x00}},
        {2097151, {0xFF, 0xFF, 0x7F}},
        {2097152, {0x81, 0x80, 0x80, 0x00}},
        {MAX_TRACK_TIME, {0xFF, 0xFF, 0xFF, 0x7F}},
    };
    int track = 0;
    for (const auto& c : cases) {
        // Each case has a track of its own, so the read back holds exactly one record.
        TrackWriter writer = makeWriter(store, track, 4);
        std::uint8_t event[] = {0xF6};
        writer.writeEvent(c.delta, event, 1);
        writer.flush();
        Bytes expected{5};  // owner: trackIndex 4 + 1
        expected.insert(expected.end(), c.encoded.begin(), c.encoded.end());
        expected.push_back(0xF6);
        EXPECT_EQ(readTrack(store, track), expected) << c.delta;
        ++track;
    }
}

// The low four bits are replaced, not added to: with channel 5, 9F becomes 95. From F0 on the byte
// has no channel and stays as it is. Callers that reuse an event array have to expect the change
// in it.
TEST_F(EventStoreTest, ChannelGoesIntoFirstBytesBelowF0InTheCallersBuffer) {
    const struct {
        std::uint8_t first;
        std::uint8_t written;
    } cases[] = {
        {0x90, 0x95}, {0x9F, 0x95}, {0x00, 0x05}, {0x10, 0x15}, {0xF0, 0xF0}, {0xFF, 0xFF},
    };
    for (const auto& c : cases) {
        TrackWriter writer = makeWriter(store, 96, 0, 5);
        std::uint8_t event[] = {c.first};
        writer.writeEvent(0, event, 1);
        EXPECT_EQ(event[0], c.written) << int(c.first);
        // lastEventPos is a position in the whole store; its remainder by the block size is the
        // place in the page, which is read here before any flush.
        EXPECT_EQ(writer.pageBuffer[writer.lastEventPos % STORE_BLOCK_SIZE], c.written);
    }
}

// Three-byte records at every place in a block, with and without the owner
// byte, with deltas of one byte and of two: each is stored as its bytes one
// at a time would be, its status byte where lastEventPos says.
TEST_F(EventStoreTest, ThreeByteRecordsAnywhereInABlockReadBackAsTheirBytes) {
    for (const int track : {0, FIRST_OWN_TRACK}) {
        TrackWriter writer = makeWriter(store, track, 2, 3);
        writer.ownerByte = track < FIRST_OWN_TRACK;
        Bytes expected;
        std::vector<std::int32_t> statusAt, lastEventPos;
        for (int i = 0; i < 2 * STORE_BLOCK_SIZE; ++i) {
            // Every fifth delta is at least 128 and takes two bytes, so the record length varies
            // and the records keep shifting against the block boundaries.
            const std::int32_t delta = i % 5 == 0 ? 128 + i : i % 128;
            std::uint8_t event[] = {0x90, static_cast<std::uint8_t>(i), 0xC8};
            writer.writeEvent(delta, event, 3);
            lastEventPos.push_back(writer.lastEventPos);
            // Data bytes above 7F are held at 7F in the caller's array: C8 becomes 7F, and so does
            // the middle byte when i is 200.
            EXPECT_EQ(Bytes(event, event + 3), (Bytes{0x93, std::min<std::uint8_t>(event[1], 0x7F), 0x7F})) << i;
            if (writer.ownerByte) expected.push_back(3);
            std::uint8_t vlq[VLQ_MAX_BYTES];
            expected.insert(expected.end(), vlq, vlq + putVarLen(delta, vlq));
            statusAt.push_back(static_cast<std::int32_t>(expected.size()));
            // The array is copied after writeEvent, so it already holds the channel and the
            // limited data bytes that were stored.
            expected.insert(expected.end(), event, event + 3);
        }
        writer.flush();
        EXPECT_EQ(readTrack(store, track), expected);
        // Nothing else writes: the track's blocks follow one another.
        const std::int32_t first = store.findBlock(track, 0);
        // statusAt counts from the track's own first byte, while lastEventPos counts from the
        // start of the store. The second track starts behind the first one's blocks, so the
        // position of its first block has to be added.
        for (std::size_t i = 0; i < statusAt.size(); ++i) EXPECT_EQ(lastEventPos[i], first + statusAt[i]) << i;
    }
}

TEST_F(EventStoreTest, StatusByteAfterABlockEndIsFoundAndVoidedAlone) {
    TrackWriter writer = makeWriter(store, 0, 2);
    TrackWriter other = makeWriter(store, 7);
    const Bytes filler = pattern(STORE_BLOCK_SIZE - 2, 3);
    putAll(writer, filler);
    other.putByte(0x77);  // takes block 1, so the record's status byte lands in block 2
    std::uint8_t noteOff[] = {0x90, 0x3C, 0x00};
    writer.writeEvent(0, noteOff, 3);  // owner at 254, delta at 255
    EXPECT_EQ(writer.lastEventPos, 2 * STORE_BLOCK_SIZE);

    // Only the status byte is replaced, by 0. The owner, the delta and the data bytes keep their
    // places, so later records are still found and their times still add up.
    writer.patchByte(writer.lastEventPos, VOIDED_EVENT);
    writer.flush();
    other.flush();
    Bytes expected = filler;
    expected.insert(expected.end(), {0x03, 0x00, 0x00, 0x3C, 0x00});
    EXPECT_EQ(readTrack(store, 0), expected);
    EXPECT_EQ(readTrack(store, 7), Bytes{0x77});
}

TEST_F(EventStoreTest, PatchGoesToThePageOrToTheBlockWhereItLies) {
    TrackWriter writer = makeWriter(store, 0);
    TrackWriter other = makeWriter(store, 1);
    other.putByte(0x11);  // block 0
    const Bytes bytes = pattern(STORE_BLOCK_SIZE + 50, 4);
    putAll(writer, bytes);  // blocks 1 and 2; block 1 is already in the file
    // Block 0 belongs to the other track, so the writer's bytes start at position 256. Position
    // 266 is its byte 10, and position 532 is its byte 276, in the page it is still filling.
    const std::int32_t older = STORE_BLOCK_SIZE + 10;
    const std::int32_t inPage = 2 * STORE_BLOCK_SIZE + 20;

    writer.patchByte(older, 0xAA);  // block 1 has left the track's page

    writer.patchByte(inPage, 0xBB);
    EXPECT_EQ(writer.pageBuffer[inPage % STORE_BLOCK_SIZE], 0xBB);
    // Positions this track never wrote are left alone: another track's
    // block and the bytes past its end.
    writer.patchByte(5, 0xCC);
    writer.patchByte(writer.writePos, 0xCC);

    writer.flush();
    other.flush();
    Bytes expected = bytes;
    expected[10] = 0xAA;
    expected[STORE_BLOCK_SIZE + 20] = 0xBB;
    EXPECT_EQ(readTrack(store, 0), expected);
    EXPECT_EQ(readTrack(store, 1), Bytes{0x11});
}

TEST(EventStoreFailure, MissingWorkDirectoryGivesError5AndANeverReadyStore) {
    test::TestCompilation run;
    TempDir dir;
    {
        // Unlike the faults in the death tests, a file that cannot be created is only recorded, so
        // the caller has to ask ready() before using the store.
        EventStore store(run.diagnostics, dir.path() + "/missing/");
        EXPECT_EQ(run.diagnostics.errorNumber, ERR_CANNOT_CREATE_TEMP);
        EXPECT_FALSE(store.ready());
        EXPECT_EQ(store.claimBlock(0, 0), 0);  // the table works; only the file is missing
        store.writePage(0, 0);                 // and nothing reaches for it
    }
}

// Death tests run their statement in a fresh copy of the test binary that
// replays the test from its start, so the directory the parent made has to
// reach the child through the environment.
constexpr const char* DEATH_DIR_VARIABLE = "TARVO_EVENT_STORE_DEATH_DIR";

// Gives parent and child of a death test the same directory. The process that finds the variable
// unset makes the directory, publishes its path and later removes both; one that inherits the path
// owns nothing and leaves the directory in place.
class SharedWorkDir {
  public:
    SharedWorkDir() {
        if (const char* inherited = std::getenv(DEATH_DIR_VARIABLE)) {
            path_ = inherited;
        } else {
            own_.emplace();
            path_ = own_->path() + "/";
            setenv(DEATH_DIR_VARIABLE, path_.c_str(), 1);
        }
    }
    ~SharedWorkDir() {
        // Only the owner clears the variable. If it stayed set, the next death test would take
        // over the path of a directory already removed.
        if (own_) unsetenv(DEATH_DIR_VARIABLE);
    }
    SharedWorkDir(const SharedWorkDir&) = delete;
    SharedWorkDir& operator=(const SharedWorkDir&) = delete;

    const std::string& path() const { return path_; }
    // Only the owner looks into the directory; in the child the answer is true without a check.
    bool leftEmpty() const { return !own_ || own_->entries().empty(); }

  private:
    std::optional<TempDir> own_;
    std::string path_;
};

// The diagnostics go to standard output; the death test matches standard
// error.
void sendOutputToStderr() {
    // Text still buffered for the old standard output has to leave before the descriptor is
    // redirected, or it would turn up in standard error.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

void overflowFullStore(const std::string& workDir) {
    sendOutputToStderr();
    test::TestCompilation run;
    EventStore store(run.diagnostics, workDir);
    // With no free block left, the first byte of track 1 already fails, so the run ends inside
    // putByte.
    std::memset(store.owners, 0, STORE_BLOCK_COUNT);  // every block is track 0's
    TrackWriter writer = makeWriter(store, 1);
    writer.putByte(1);
}

void flushToUnwritableFile(const std::string& workDir) {
    sendOutputToStderr();
    test::TestCompilation run;
    EventStore store(run.diagnostics, workDir);
    // The descriptor is open for reading only, so any write to it fails. One byte stays in the
    // page until flush, which is what sends it to the file.
    store.fd = open("/dev/null", O_RDONLY);
    TrackWriter writer = makeWriter(store, 0);
    writer.putByte(1);
    writer.flush();
    store.finishWriting();
}

// Records up to the latest time, then one a step later.
void writePastTheLatestTime(const std::string& workDir) {
    sendOutputToStderr();
    test::TestCompilation run;
    EventStore store(run.diagnostics, workDir);
    TrackWriter writer = makeWriter(store, 0);
    std::uint8_t event[] = {0xF6};
    // The limit holds for the sum of the deltas, not for a single one. The first two records reach
    // MAX_TRACK_TIME, which is still allowed, and the third goes one beyond it.
    writer.writeEvent(MAX_TRACK_TIME - 1, event, 1);
    writer.writeEvent(1, event, 1);
    writer.writeEvent(1, event, 1);
}

TEST(EventStoreDeathTest, RecordPastTheLatestTimeReportsError14AndEndsTheRun) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    SharedWorkDir dir;
    // The statement runs in the child, which must end with EXIT_FATAL and have the error text on
    // its standard error; a return from the function would fail the test.
    EXPECT_EXIT(writePastTheLatestTime(dir.path()), testing::ExitedWithCode(EXIT_FATAL), "Error 014");
    EXPECT_TRUE(dir.leftEmpty());
}

TEST(EventStoreDeathTest, FullStoreReportsError14AndEndsTheRun) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    SharedWorkDir dir;
    EXPECT_EXIT(overflowFullStore(dir.path()), testing::ExitedWithCode(EXIT_FATAL), "Error 014");
    // This runs in the parent once the child has ended, and shows that even a run cut short leaves
    // no file behind.
    EXPECT_TRUE(dir.leftEmpty());
}

TEST(EventStoreDeathTest, FailedPageWriteReportsError16AndEndsTheRun) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    SharedWorkDir dir;
    // A failed write has its own number, 016, so it can be told from a full store, though both end
    // the run with the same exit code.
    EXPECT_EXIT(flushToUnwritableFile(dir.path()), testing::ExitedWithCode(EXIT_FATAL), "Error 016");
    EXPECT_TRUE(dir.leftEmpty());
}

}  // namespace
}  // namespace tarvo
