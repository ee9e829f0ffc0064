/*
 * Writes hand-built byte strings into an ExpansionStream, reads them back and checks each text
 * byte with the column, line and line offset then in force. The strings mix text with line markers
 * (0x01, two line bytes, three offset bytes) and column markers (0x00, two column bytes), low byte
 * first; getChar consumes these and moves the position instead of returning them. A line marker
 * also changes the line number in the diagnostics, so some tests watch both. The reading tests
 * call commit and seek(0) between writing and reading.
 */
#include "streams/expansion_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/limits.h"
#include "base/messages.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// What pass 2 sees of each text byte: the byte, its column, and the line
// and line offset in force.
struct Seen {
    int byte, column, line, lineOffset;
    bool operator==(const Seen&) const = default;
};

// A 0 from getChar ends the loop, and atEnd must then confirm that the data ran out. The limit
// bounds the loop should the end not be reported.
std::vector<Seen> readAll(Diagnostics& diagnostics, const std::string& expanded, int limit = 100) {
    test::TempDir dir;
    ExpansionStream s(diagnostics, dir.path() + "/");
    for (char c : expanded) s.putChar(static_cast<unsigned char>(c));
    s.commit();
    s.seek(0);
    std::vector<Seen> seen;
    for (int i = 0; i < limit; ++i) {
        int b = s.getChar();
        if (b == 0) break;
        seen.push_back({b, s.column, s.line, s.lineOffset});
    }
    EXPECT_TRUE(s.atEnd);
    return seen;
}

std::vector<Seen> readAll(const std::string& expanded) {
    test::TestCompilation compilation;
    return readAll(compilation.diagnostics, expanded);
}

TEST(ExpansionStream, PlainTextReadsBackWithColumnsFromOne) {
    EXPECT_EQ(readAll("ab"), (std::vector<Seen>{{'a', 1, 1, 0}, {'b', 2, 1, 0}}));
}

TEST(ExpansionStream, LineMarkerSetsLineOffsetAndColumns) {
    // Line 7 at offset 300 (0x012C), then CR, LF and "ab".
    std::string text = std::string("\x01\x07\x00\x2C\x01\x00", 6) + "\r\nab";
    test::TestCompilation compilation;
    compilation.diagnostics.lineNumber = 0;
    auto seen = readAll(compilation.diagnostics, text);
    // The byte after a line marker stands at column 0, so CR and LF take 0 and 1 and the text of
    // the line starts at 2.
    EXPECT_EQ(seen, (std::vector<Seen>{{'\r', 0, 7, 300}, {'\n', 1, 7, 300}, {'a', 2, 7, 300}, {'b', 3, 7, 300}}));
    EXPECT_EQ(compilation.diagnostics.lineNumber, 7);
}

TEST(ExpansionStream, ColumnMarkerContinuesTheColumn) {
    // The marker holds 0x000C = 12, so x comes out at 13. The length is passed because the literal
    // starts with a NUL, where a plain conversion to string would stop.
    EXPECT_EQ(readAll(std::string("\x00\x0C\x00x", 4)), (std::vector<Seen>{{'x', 13, 1, 0}}));
    // A three-byte offset and a two-byte line use every byte.
    auto seen = readAll(std::string("\x01\x34\x12\x03\x02\x01\r", 7));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].line, 0x1234);
    EXPECT_EQ(seen[0].lineOffset, 0x010203);
}

TEST(ExpansionStream, MarkersAloneReadAsEmpty) {
    EXPECT_TRUE(readAll(std::string("\x00\x05\x00", 3)).empty());
    EXPECT_TRUE(readAll(std::string("\x00\x05", 2)).empty());  // cut short
}

TEST(ExpansionStream, SkipBackMovesTheColumnToo) {
    test::TestCompilation compilation;
    test::TempDir dir;
    ExpansionStream s(compilation.diagnostics, dir.path() + "/");
    for (char c : std::string("abc")) s.putChar(c);
    s.commit();
    s.seek(0);
    s.getChar();
    EXPECT_EQ(s.getChar(), 'b');
    EXPECT_EQ(s.column, 2);
    s.skip(-1);
    EXPECT_EQ(s.column, 1);
    EXPECT_EQ(s.getChar(), 'b');
    EXPECT_EQ(s.column, 2);
}

TEST(ExpansionStream, PuttingBackTheByteAfterALineMarkerReturnsToTheLineBefore) {
    test::TestCompilation compilation;
    test::TempDir dir;
    ExpansionStream s(compilation.diagnostics, dir.path() + "/");
    // "99" on line 1, then line 2 at offset 3.
    for (char c : std::string("99\x01\x02\x00\x03\x00\x00\rx", 10)) s.putChar(static_cast<unsigned char>(c));
    s.commit();
    s.seek(0);
    compilation.diagnostics.lineNumber = 1;
    s.getChar();
    s.getChar();
    EXPECT_EQ(s.getChar(), '\r');
    EXPECT_EQ(compilation.diagnostics.lineNumber, 2);
    s.skip(-1);  // a number reader looked one byte past its digits
    // The 9 is the same on both sides, so only column, line and offset are compared. Reading CR
    // crossed the marker in bytes 2 to 7, and a single step back has to undo that as well.
    EXPECT_EQ((Seen{'9', s.column, s.line, s.lineOffset}), (Seen{'9', 2, 1, 0}));
    EXPECT_EQ(compilation.diagnostics.lineNumber, 1);
    EXPECT_EQ(s.getChar(), '\r');
    EXPECT_EQ((Seen{'\r', s.column, s.line, s.lineOffset}), (Seen{'\r', 0, 2, 3}));
    EXPECT_EQ(compilation.diagnostics.lineNumber, 2);
    EXPECT_EQ(s.getChar(), 'x');
    EXPECT_EQ(s.column, 1);
}

// The text may fill MAX_EXPANSION_BYTES and not a byte more.
void writePastTheLimit(const std::string& dir) {
    // Text still buffered here would otherwise come out on standard error after the switch.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);  // where the death test looks
    test::TestCompilation compilation;
    ExpansionStream s(compilation.diagnostics, dir);
    // The a takes the last position allowed, MAX_EXPANSION_BYTES - 1; the b one further on must
    // end the process.
    s.seek(MAX_EXPANSION_BYTES - 1);
    s.putChar('a');
    s.putChar('b');
}

TEST(ExpansionStreamDeathTest, TextPastItsLimitEndsTheRunWithError14) {
    testing::FLAGS_gtest_death_test_style = "fast";  // the directory stays the parent's
    test::TempDir dir;
    EXPECT_EXIT(writePastTheLimit(dir.path() + "/"), testing::ExitedWithCode(EXIT_FATAL), "Error 014");
    EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace tarvo
