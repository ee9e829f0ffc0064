/*
 * Checks how text is converted between UTF-8 and CP932 for the terminal, how colour codes are
 * switched off, and how output and key presses behave. The encoding and the colour switch outlive
 * a single test, so the fixture saves both and puts them back, and a test that depends on one sets
 * it first. The key press test runs in a forked child, because it gives up its terminal and may
 * hang.
 */
#include "platform/console.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace tarvo {
namespace {

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedEncoding_ = consoleEncoding();
        savedColours_ = coloursEnabled();
    }
    void TearDown() override {
        setConsoleEncoding(savedEncoding_);
        setColoursEnabled(savedColours_);
    }

private:
    ConsoleEncoding savedEncoding_ = ConsoleEncoding::Utf8;
    bool savedColours_ = true;
};

const char FILE_UTF8[] = "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB";  // "ファイル"
// The second bytes 0x74, 0x40 and 0x43 are also ASCII 't', '@' and 'C', so a converter has to read
// pairs and not single bytes.
const char FILE_CP932[] = "\x83\x74\x83\x40\x83\x43\x83\x8B";

TEST_F(ConsoleTest, ShiftJisCodeSets) {
    for (const char* name : {"SHIFT_JIS", "Shift_JIS", "SJIS", "sjis", "CP932", "cp932", "WINDOWS-31J",
                             "Windows-31J"})
        EXPECT_TRUE(isShiftJisCodeSet(name)) << name;
    // The last two names begin with an accepted one, so a prefix match is not enough.
    for (const char* name : {"UTF-8", "EUC-JP", "ANSI_X3.4-1968", "", "SJIS-X", "CP9320"})
        EXPECT_FALSE(isShiftJisCodeSet(name)) << name;
}

TEST_F(ConsoleTest, ToConsoleOnUtf8ConsoleKeepsText) {
    setConsoleEncoding(ConsoleEncoding::Utf8);
    EXPECT_EQ(toConsole(FILE_UTF8), FILE_UTF8);
}

TEST_F(ConsoleTest, ToConsoleOnShiftJisConsoleGivesCp932) {
    setConsoleEncoding(ConsoleEncoding::ShiftJis);
    EXPECT_EQ(toConsole(FILE_UTF8), FILE_CP932);
    EXPECT_EQ(toConsole("Error 5: line 10\n"), "Error 5: line 10\n");
    EXPECT_EQ(toConsole(""), "");
}

TEST_F(ConsoleTest, ToConsoleMarksWhatShiftJisCannotShowAndGoesOn) {
    setConsoleEncoding(ConsoleEncoding::ShiftJis);
    // The literal is split because a hex escape would otherwise take in the 'b' as a digit. Four
    // bytes of one character give a single '?'.
    EXPECT_EQ(toConsole("a\xF0\x9F\x98\x80" "b"), "a?b");  // an emoji
    EXPECT_EQ(toConsole("a\xFF" "b"), "a?b");              // not UTF-8 at all
    EXPECT_EQ(toConsole("a\xE3\x83"), "a?");                // cut short at the end
}

TEST_F(ConsoleTest, SongTextOnUtf8ConsoleConvertsCp932) {
    setConsoleEncoding(ConsoleEncoding::Utf8);
    EXPECT_EQ(songTextForConsole(FILE_CP932), FILE_UTF8);
    // Text that is already valid UTF-8 must not be converted a second time as if it were CP932.
    EXPECT_EQ(songTextForConsole(FILE_UTF8), FILE_UTF8);
    EXPECT_EQ(songTextForConsole("P: O4 C4;"), "P: O4 C4;");
}

TEST_F(ConsoleTest, SongTextShowsUnconvertibleBytesAsTheyAre) {
    setConsoleEncoding(ConsoleEncoding::Utf8);
    // The pair 0x83 0x74 is converted, 0xFF passes through, and conversion goes on with the 'C'.
    EXPECT_EQ(songTextForConsole("\x83\x74\xFF" "C"), "\xE3\x83\x95\xFF" "C");
    EXPECT_EQ(songTextForConsole("C\x83"), "C\x83");  // a lead byte cut off by the line end
}

TEST_F(ConsoleTest, Cp932ToUtf8ConvertsWhateverTheConsole) {
    setConsoleEncoding(ConsoleEncoding::ShiftJis);
    EXPECT_EQ(cp932ToUtf8(FILE_CP932), FILE_UTF8);
    EXPECT_EQ(cp932ToUtf8("C4 \x83"), "C4 \x83");  // half of a character: kept as it is
    EXPECT_EQ(cp932ToUtf8(""), "");
}

TEST_F(ConsoleTest, SongTextOnShiftJisConsoleIsUnchanged) {
    setConsoleEncoding(ConsoleEncoding::ShiftJis);
    EXPECT_EQ(songTextForConsole(FILE_CP932), FILE_CP932);
    EXPECT_EQ(songTextForConsole(FILE_UTF8), FILE_UTF8);
}

TEST_F(ConsoleTest, Utf8Validation) {
    EXPECT_TRUE(isValidUtf8(""));
    EXPECT_TRUE(isValidUtf8(FILE_UTF8));
    EXPECT_TRUE(isValidUtf8("\xF0\x9F\x98\x80"));
    EXPECT_FALSE(isValidUtf8(FILE_CP932));
    EXPECT_FALSE(isValidUtf8("\xC0\x80"));          // overlong
    EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(isValidUtf8("\xF4\x90\x80\x80"));  // past U+10FFFF
    EXPECT_FALSE(isValidUtf8("\xE3\x83"));          // cut short
}

TEST_F(ConsoleTest, ColourOnlyWhenEnabled) {
    setColoursEnabled(true);
    EXPECT_STREQ(colour("\033[33m"), "\033[33m");
    setColoursEnabled(false);
    EXPECT_STREQ(colour("\033[33m"), "");
}

TEST_F(ConsoleTest, WriteOutKeepsOrderWithStdio) {
    testing::internal::CaptureStdout();
    std::printf("one ");
    // The text of printf may still wait in the stdio buffer here; written past it without a flush,
    // "two " would come out first.
    writeOut("two ");
    std::printf("three");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "one two three");
}

TEST_F(ConsoleTest, KeyPressWithoutTerminalReturnsAtOnce) {
    // Empties the stdio buffers before the fork, so the child holds no copy of pending output that
    // could be written twice.
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setsid();  // no controlling terminal any more
        alarm(10);  // a wait would end the child with SIGALRM
        waitForKeyPress();
        // Leaves without running the exit handlers the child inherited from the test program.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by SIGALRM has not exited normally, so a blocking wait fails here after 10
    // seconds.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace tarvo
