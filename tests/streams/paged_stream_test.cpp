/*
 * Checks PagedStream on real files: sequential and random reading through its two cached pages,
 * temporary streams that are written and read back, error reports, and output that replaces its
 * target only on request. Most tests write a known pattern, move about with seek or readAt, and
 * compare what returns with a string kept alongside. Where bytes are patched, the same change is
 * made to that string. Inner scopes end a stream's life early, so that the directory can be
 * checked after its destructor has run.
 */
#include "streams/paged_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "base/diagnostics.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::TempDir;

// The letters repeat every 26 bytes and contain no 0, so a 0 read back can only mean the end.
std::string pattern(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) bytes += static_cast<char>('A' + i % 26);
    return bytes;
}

TEST(PagedStream, ReadsEveryByteThenZeroAtTheEnd) {
    test::TestCompilation compilation;
    TempDir dir;
    std::string data = pattern(300);
    test::writeFile(dir.file("in"), data);
    PagedStream s(&compilation.diagnostics);
    ASSERT_EQ(s.openRead(dir.file("in")), 0);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(s.getChar(), static_cast<unsigned char>(data[i])) << i;
    // Reading the last byte is not enough to set atEnd; it takes one more read, which returns 0
    // and leaves the position at 300.
    EXPECT_FALSE(s.atEnd);
    EXPECT_EQ(s.getChar(), 0);
    EXPECT_TRUE(s.atEnd);
    EXPECT_EQ(s.tell(), 300);
    EXPECT_EQ(s.peekChar(), 0);
    EXPECT_EQ(s.tell(), 300);
    // Putting back the end-of-data 0 stands on the last byte again.
    s.skip(-1);
    EXPECT_EQ(s.getChar(), data[299]);
    EXPECT_EQ(s.getChar(), 0);
}

TEST(PagedStream, KeepsTheTwoMostRecentPagesAndReloadsTheThird) {
    test::TestCompilation compilation;
    TempDir dir;
    std::string data = pattern(3 * STREAM_PAGE_SIZE);
    test::writeFile(dir.file("in"), data);
    PagedStream s(&compilation.diagnostics);
    ASSERT_EQ(s.openRead(dir.file("in")), 0);
    // With two slots and the older page dropped, 600 pushes out page 0, and each of the four reads
    // after it needs a page that has just gone. The letters at 10, 300, 600 and 5 are K, O, C and
    // F, so a byte from the wrong page would show.
    const int offsets[] = {10, 300, 600, 10, 300, 600, 5};
    for (int offset : offsets) EXPECT_EQ(s.readAt(offset), static_cast<unsigned char>(data[offset]));
    // After 600 then 5 (page 0 reloaded), pages 2 and 0 are cached.
    EXPECT_TRUE((s.pageNumbers[0] == 0 && s.pageNumbers[1] == 2) || (s.pageNumbers[0] == 2 && s.pageNumbers[1] == 0));
    // Which slot holds which page is left open, but the current one must hold the page read last.
    EXPECT_EQ(s.pageNumbers[s.currentPage], 0);
}

TEST(PagedStream, ReadingPastTheFileGivesZeroAndSetsAtEnd) {
    test::TestCompilation compilation;
    TempDir dir;
    test::writeFile(dir.file("in"), "abc");
    PagedStream s(&compilation.diagnostics);
    ASSERT_EQ(s.openRead(dir.file("in")), 0);
    EXPECT_EQ(s.length, 3);
    // readAt judges atEnd by the page, not by the byte. A 0 from it is therefore no proof that
    // atEnd is set, unlike a 0 that getChar returns at the end of the data.
    EXPECT_EQ(s.readAt(3), 0);
    EXPECT_FALSE(s.atEnd);  // page 0 holds data
    EXPECT_EQ(s.readAt(5000), 0);
    EXPECT_TRUE(s.atEnd);  // that page holds none
    EXPECT_EQ(s.readAt(-1), 0);
}

TEST(PagedStream, TemporaryStreamRoundTripsAndLeavesNoName) {
    test::TestCompilation compilation;
    TempDir dir;
    {
        PagedStream s(compilation.diagnostics, EXPANSION_FILE_PREFIX, dir.path() + "/");
        ASSERT_GE(s.fd, 0);
        EXPECT_EQ(s.fileName.rfind(dir.path() + "/Tartmp01", 0), 0u);
        // The stream is open and has a file name, yet the directory shows no entry: the data is
        // reached through the descriptor alone.
        EXPECT_TRUE(dir.entries().empty());
        std::string data = pattern(1000);
        for (char c : data) s.putChar(static_cast<unsigned char>(c));
        s.commit();
        EXPECT_EQ(s.length, 1000);
        EXPECT_EQ(fileLength(s.fd), 1000);
        s.seek(0);
        for (int i = 0; i < 1000; ++i) ASSERT_EQ(s.getChar(), static_cast<unsigned char>(data[i])) << i;
        EXPECT_EQ(s.getChar(), 0);
        EXPECT_TRUE(s.atEnd);
    }
    EXPECT_TRUE(dir.entries().empty());
}

// A temporary stream that outgrows memory in the middle of its writing
// reads back the same as one that never did, patches before and after
// included.
TEST(PagedStream, TemporaryStreamReadsTheSameAfterItOutgrowsMemory) {
    test::TestCompilation compilation;
    TempDir dir;
    PagedStream s(compilation.diagnostics, EXPANSION_FILE_PREFIX, dir.path() + "/");
    // The length passes the limit by three chunks and 77 bytes, while half of it still fits in
    // memory. The move to a file thus happens during the second half, with one patch before it and
    // one after.
    const int count = static_cast<int>(TEMP_HELD_LIMIT) + 3 * CHUNK_SIZE + 77;
    std::string data = pattern(count);
    for (int i = 0; i < count / 2; ++i) s.putChar(static_cast<unsigned char>(data[i]));
    EXPECT_TRUE(heldInMemory(s.fd));
    s.seek(5);
    s.putChar('#');
    data[5] = '#';
    // The patch left the position at 6; without this seek the second half would overwrite the
    // first.
    s.seek(count / 2);
    for (int i = count / 2; i < count; ++i) s.putChar(static_cast<unsigned char>(data[i]));
    EXPECT_FALSE(heldInMemory(s.fd));
    s.seek(count - 3);
    s.putChar('$');
    data[count - 3] = '$';
    // After the patch the position is count - 2, so it returns to the end of the text before
    // commit.
    s.seek(count);
    s.commit();
    EXPECT_EQ(fileLength(s.fd), count);
    s.seek(0);
    for (int i = 0; i < count; ++i) ASSERT_EQ(s.getChar(), static_cast<unsigned char>(data[i])) << i;
    EXPECT_EQ(s.getChar(), 0);
    std::string all;
    ASSERT_TRUE(s.readAll(all));
    // Comparing inside EXPECT_TRUE keeps a failure from printing both long texts.
    EXPECT_TRUE(all == data);
}

TEST(PagedStream, PatchInAnEvictedPageKeepsTheRestOfThatPage) {
    test::TestCompilation compilation;
    TempDir dir;
    PagedStream s(compilation.diagnostics, EXPANSION_FILE_PREFIX, dir.path() + "/");
    std::string data = pattern(1000);
    for (char c : data) s.putChar(static_cast<unsigned char>(c));
    // Only bytes 10 to 13 change. The other bytes of page 0 have to be fetched again before the
    // page is written back, or they would be lost.
    s.seek(10);  // page 0, evicted long ago
    for (char c : std::string("WXYZ")) s.putChar(c);
    s.seek(1000);
    s.commit();
    data.replace(10, 4, "WXYZ");
    s.seek(0);
    std::string back;
    for (int i = 0; i < 1000; ++i) back += static_cast<char>(s.getChar());
    EXPECT_EQ(back, data);
}

TEST(PagedStream, UncreatableTemporaryFileReportsError5) {
    test::TestCompilation compilation;
    // The capture starts before the stream is made because the constructor itself reports the
    // failure.
    testing::internal::CaptureStdout();
    PagedStream s(compilation.diagnostics, EVENT_STORE_FILE_PREFIX, "/nonexistent-dir/");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(compilation.diagnostics.errorNumber, 5);
    EXPECT_NE(out.find("[Error 005]"), std::string::npos);
}

TEST(PagedStream, MissingFileReportsError2WithItsName) {
    test::TestCompilation compilation;
    testing::internal::CaptureStdout();
    PagedStream s(&compilation.diagnostics);
    // Failure is told by the return value 255, where success gives 0, and the message must name
    // the path.
    EXPECT_EQ(s.openRead("/nonexistent-dir/song.mml"), 255);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(compilation.diagnostics.errorNumber, 2);
    EXPECT_NE(out.find("/nonexistent-dir/song.mml"), std::string::npos);
}

TEST(PagedStream, OutputAppearsOnlyWhenPublished) {
    test::TestCompilation compilation;
    TempDir dir;
    std::string target = dir.file("song.mid");
    test::writeFile(target, "old contents");
    {
        PagedStream s(&compilation.diagnostics);
        ASSERT_EQ(s.createOutput(target), 0);
        for (char c : std::string("MThd")) s.putChar(c);
        s.commit();
        EXPECT_EQ(test::readFile(target), "old contents");
        // Destroyed without publishing: the old file stays, nothing else appears.
    }
    EXPECT_EQ(test::readFile(target), "old contents");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.mid"});
    {
        PagedStream s(&compilation.diagnostics);
        ASSERT_EQ(s.createOutput(target), 0);
        for (char c : std::string("MThd")) s.putChar(c);
        s.commit();
        // Publishing comes after commit, so that the target receives the complete contents.
        // Afterwards the directory must hold the target and no second name.
        EXPECT_TRUE(s.publishOutput());
    }
    EXPECT_EQ(test::readFile(target), "MThd");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"song.mid"});
}

}  // namespace
}  // namespace tarvo
