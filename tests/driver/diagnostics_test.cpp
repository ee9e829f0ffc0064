/*
 * These tests check what reportError, reportWarning and printPosition write to standard output,
 * compared byte for byte. The printers take no position argument: they read globalState and its
 * streams, so a test sets those up first, captures standard output and then makes the call. Since
 * that state and errorNumber outlive a test, the fixture resets both before and after each one.
 */
#include "driver/diagnostics.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/global_state.h"
#include "driver/messages.h"
#include "platform/console.h"
#include "streams/expansion_stream.h"
#include "streams/source_stream.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// A pass-2 position: the main source holds `source`, and the expansion
// stream stands at column `column` of the line starting at `lineOffset`.
class Diagnostics : public testing::Test {
  protected:
    test::TempDir dir;
    void SetUp() override {
        globalState.reset();
        errorNumber = 0;
        // The expected strings hold UTF-8 text and colour escapes, so both console settings are
        // fixed here instead of being taken from the environment.
        setConsoleEncoding(ConsoleEncoding::Utf8);
        setColoursEnabled(true);
    }
    void TearDown() override {
        globalState.reset();
        errorNumber = 0;
    }
    // Must run before excerptAt, which writes through the expansionStream pointer created here. It
    // returns void because ASSERT_EQ needs that.
    void useSource(const std::string& source) {
        test::writeFile(dir.file("song.mml"), source);
        globalState.sourceName = dir.file("song.mml");
        globalState.sourceStream = new SourceStream();
        ASSERT_EQ(globalState.sourceStream->openRead(globalState.sourceName), 0);
        globalState.expansionStream = new ExpansionStream(dir.path() + "/");
        globalState.passNumber = 2;
    }
    // Columns count from 1, so the spot is the byte at lineOffset + column - 1: (0, 1) is offset 0
    // and (7, 90) is offset 96.
    std::string excerptAt(int lineOffset, int column) {
        globalState.expansionStream->lineOffset = lineOffset;
        globalState.expansionStream->column = column;
        testing::internal::CaptureStdout();
        printPosition();
        return testing::internal::GetCapturedStdout();
    }
    // Reads lineNumber at the moment of the call, so a test that needs a certain number sets it
    // beforehand.
    std::string header() const { return "\n" + globalState.sourceName + "(" + std::to_string(globalState.lineNumber) + ")\n"; }
};

TEST_F(Diagnostics, MessageLinesAreNumberedWithThreeDigits) {
    testing::internal::CaptureStdout();
    reportError(ERR_NUMBER_MISSING);
    reportWarning(WARN_INVALID_OPTION, "/Q");
    reportError(ERR_UNDEFINED_CHAR, 'z');
    reportError(ERR_CANNOT_OPEN_FILE, "a.mml");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Error 007] 数値が指定されていません\n"
              "[Warning 002] /Q:無効なオプションです\n"
              "[Error 021] 未定義の文字'z'があります\n"
              "[Error 002] ファイル\"a.mml\"をオープンできません\n");
    // The last error wins: 7, then 21, then 2. The warning in between leaves no trace.
    EXPECT_EQ(errorNumber, ERR_CANNOT_OPEN_FILE);
}

TEST_F(Diagnostics, WarningsLeaveTheErrorNumberAlone) {
    testing::internal::CaptureStdout();
    reportWarning(WARN_STRANGE_CHAR, '!');
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(errorNumber, 0);
}

TEST_F(Diagnostics, FirstByteOfTheFirstLineIsHighlightedAlone) {
    useSource("P: C4;\nP: D4;\n");
    globalState.lineNumber = 1;
    EXPECT_EQ(excerptAt(0, 1), header() + "\033[45mP\033[0m: C4;\n");
}

TEST_F(Diagnostics, HighlightRunsFromTheWordBackOverBlanks) {
    useSource("P: C4   ;\n");
    // P is the second blank after "C4" (offset 6): the span is "4  ".
    EXPECT_EQ(excerptAt(0, 7), header() + "P: C\033[45m4  \033[0m ;\n");
}

TEST_F(Diagnostics, NothingReadYetShowsTheFirstLineWithoutHighlight) {
    useSource("abc\ndef\n");
    // Column 0 gives offset -1, before the first byte, so there is no spot to colour.
    EXPECT_EQ(excerptAt(0, 0), header() + "abc\n");
}

TEST_F(Diagnostics, ExcerptIsTheLineHoldingTheSpotCutAt79Bytes) {
    std::string longLine(100, 'x');
    useSource("first\r\n" + longLine + "\n");
    std::string out = excerptAt(7, 90);  // offset 96 on the long line
    // 79 bytes ending at the spot (the scan goes back 79 offsets at most);
    // the line is cut there and ended inside the highlight.
    EXPECT_EQ(out, header() + std::string(78, 'x') + "\033[45mx\n\033[0m");
    // The CR of CR LF is never printed.
    EXPECT_EQ(excerptAt(0, 2), header() + "f\033[45mi\033[0mrst\n");
}

TEST_F(Diagnostics, ShiftJisLineIsShownReadablyWithTheSameHighlight) {
    // "あい" in CP932, then ';'.
    useSource("\x82\xa0\x82\xa2;\n");
    // The column counts bytes of the source, not characters or UTF-8 output: two kana take four
    // CP932 bytes, which puts ';' at offset 4, column 5.
    EXPECT_EQ(excerptAt(0, 5), header() + "あい\033[45m;\033[0m\n");
}

TEST_F(Diagnostics, NestedFileInPass1GivesThePositionLineOnly) {
    useSource("P: C;\n");
    globalState.passNumber = 1;
    globalState.sourceStream->fileName = dir.file("other.mml");
    globalState.lineNumber = 3;
    testing::internal::CaptureStdout();
    printPosition();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), header());
}

TEST_F(Diagnostics, PreparationPrintsNoPosition) {
    // No useSource here, so printPosition runs on freshly reset state and has to cope without a
    // source.
    testing::internal::CaptureStdout();
    printPosition();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace tarvo
