#include "base/diagnostics.h"

#include <gtest/gtest.h>

#include <memory>

#include <string>
#include <vector>

#include "base/messages.h"
#include "macro/excerpt.h"
#include "macro/source_stream.h"
#include "platform/console.h"
#include "streams/expansion_stream.h"
#include "streams/song_characters.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// A pass-2 position: the main source holds `source`, and the expansion
// stream stands at column `column` of the line starting at `lineOffset`.
class Diagnostics : public testing::Test {
  protected:
    test::TempDir dir;
    std::unique_ptr<test::TestCompilation> compilation = std::make_unique<test::TestCompilation>();
    void SetUp() override {
        setConsoleEncoding(ConsoleEncoding::Utf8);
        setColoursEnabled(true);
    }
    tarvo::Diagnostics& diagnostics() { return compilation->diagnostics; }
    Settings& settings() { return compilation->settings; }
    // The readers go before the streams they read.
    void releaseReaders() {
        diagnostics().setExcerptReader(nullptr);
        diagnostics().setCharacterReader(nullptr);
        excerpts_.reset();
        characters_.reset();
    }
    void releaseStreams() {
        releaseReaders();
        expansion_.reset();
        source_.reset();
    }
    // A clean compilation, as a case that stands by itself starts from.
    void freshCompilation() {
        releaseStreams();
        compilation = std::make_unique<test::TestCompilation>();
    }
    void useSource(const std::string& source) {
        test::writeFile(dir.file("song.mml"), source);
        settings().sourceName = dir.file("song.mml");
        source_ = std::make_unique<SourceStream>(diagnostics(), settings());
        ASSERT_EQ(source_->openRead(settings().sourceName), 0);
        newExpansion();
        diagnostics().passNumber = 2;
    }
    void newExpansion() {
        releaseReaders();
        expansion_ = std::make_unique<ExpansionStream>(diagnostics(), dir.path() + "/");
        excerpts_ = std::make_unique<SourceExcerpts>(diagnostics(), settings(), *source_, *expansion_);
        characters_ = std::make_unique<SongCharacters>(diagnostics(), *expansion_);
        diagnostics().setExcerptReader(excerpts_.get());
        diagnostics().setCharacterReader(characters_.get());
    }
    std::string excerptAt(int lineOffset, int column) {
        expansion_->lineOffset = lineOffset;
        expansion_->column = column;
        testing::internal::CaptureStdout();
        diagnostics().printPosition();
        return testing::internal::GetCapturedStdout();
    }
    // Pass 2 has read `count` bytes of the expanded text.
    void readExpanded(const std::string& text, int count) {
        ExpansionStream& in = *expansion_;
        for (char c : text) in.putChar(static_cast<unsigned char>(c));
        in.commit();
        in.seek(0);
        for (int i = 0; i < count; ++i) in.getChar();
    }
    // The message line of a warning, without the position before it.
    std::string messageOnly(int number, int value) {
        testing::internal::CaptureStdout();
        diagnostics().warning(number, value);
        std::string out = testing::internal::GetCapturedStdout();
        return out.substr(out.rfind("\n[") + 1);
    }
    std::string header() {
        return "\n" + settings().sourceName + "(" + std::to_string(diagnostics().lineNumber) + ")\n";
    }
    // The streams the diagnostics read, and the readers installed over them.
    std::unique_ptr<SourceStream> source_;
    std::unique_ptr<ExpansionStream> expansion_;
    std::unique_ptr<SourceExcerpts> excerpts_;
    std::unique_ptr<SongCharacters> characters_;
};

TEST_F(Diagnostics, MessageLinesAreNumberedWithThreeDigits) {
    testing::internal::CaptureStdout();
    diagnostics().error(ERR_NUMBER_MISSING);
    diagnostics().warning(WARN_INVALID_OPTION, "/Q");
    diagnostics().error(ERR_UNDEFINED_CHAR, 'z');
    diagnostics().error(ERR_CANNOT_OPEN_FILE, "a.mml");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Error 007] 数値が指定されていません\n"
              "[Warning 002] /Q:無効なオプションです\n"
              "[Error 021] 未定義の文字'z'があります\n"
              "[Error 002] ファイル\"a.mml\"をオープンできません\n");
    EXPECT_EQ(diagnostics().errorNumber, ERR_CANNOT_OPEN_FILE);
}

TEST_F(Diagnostics, WarningsLeaveTheErrorNumberAlone) {
    testing::internal::CaptureStdout();
    diagnostics().warning(WARN_STRANGE_CHAR, '!');
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(diagnostics().errorNumber, 0);
}

TEST_F(Diagnostics, FirstByteOfTheFirstLineIsHighlightedAlone) {
    useSource("P: C4;\nP: D4;\n");
    diagnostics().lineNumber = 1;
    EXPECT_EQ(excerptAt(0, 1), header() + "\033[45mP\033[0m: C4;\n");
}

TEST_F(Diagnostics, HighlightRunsFromTheWordBackOverBlanks) {
    useSource("P: C4   ;\n");
    // P is the second blank after "C4" (offset 6): the span is "4  ".
    EXPECT_EQ(excerptAt(0, 7), header() + "P: C\033[45m4  \033[0m ;\n");
}

TEST_F(Diagnostics, NothingReadYetShowsTheFirstLineWithoutHighlight) {
    useSource("abc\ndef\n");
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
    EXPECT_EQ(excerptAt(0, 5), header() + "あい\033[45m;\033[0m\n");
}

constexpr const char* ON = "\033[45m";
constexpr const char* OFF = "\033[0m";

TEST_F(Diagnostics, ExcerptIsTheLineThePositionNamesWhereverTheSpotFalls) {
    useSource("P: G4 M1;\nC: end;\n  D4;\n");
    // Columns counted on from a macro call past the line's end, past the
    // end of the data, and a spot on the line end before the named line:
    // the named line, with nothing to highlight in it.
    EXPECT_EQ(excerptAt(0, 14), header() + "P: G4 M1;\n");
    EXPECT_EQ(excerptAt(18, 40), header() + "  D4;\n");
    EXPECT_EQ(excerptAt(10, 0), header() + "C: end;\n");
    // A spot on the blanks that start the named line highlights them, not
    // the end of the line before.
    EXPECT_EQ(excerptAt(18, 2), header() + ON + "  " + OFF + "D4;\n");
}

TEST_F(Diagnostics, HighlightCoversWholeCharacters) {
    struct Case {
        const char* name;
        std::string source;
        int column;
        std::string shown;
    };
    const std::string cp932 = "\x82\xa0\x82\xa2;\n";  // "あい;"
    const std::string longLine = "P:" + [] {
        std::string chars;
        for (int i = 0; i < 45; ++i) chars += "\x82\xa0";
        return chars;
    }() + ";\n";
    std::string thirtyEight;
    for (int i = 0; i < 38; ++i) thirtyEight += "あ";
    const std::vector<Case> cases = {
        {"on the first byte of a CP932 character", cp932, 1, std::string(ON) + "あ" + OFF + "い;\n"},
        {"on its second byte", cp932, 2, std::string(ON) + "あ" + OFF + "い;\n"},
        {"inside a UTF-8 character", "あい;\n", 5, std::string("あ") + ON + "い" + OFF + ";\n"},
        // Cut 79 bytes before the spot, on the second byte of a character.
        {"a line cut inside a character", longLine, 92, "<0xa0>" + thirtyEight + ON + "あ\n" + OFF},
        // Cut at 79 bytes inside "あ": still UTF-8, the cut bytes shown as bytes.
        {"a UTF-8 line cut inside a character", std::string(77, 'x') + "あい;\n", 79,
         std::string(77, 'x') + "<0xe3>" + ON + "<0x81>\n" + OFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        freshCompilation();  // releases the streams of the case before
        useSource(c.source);
        EXPECT_EQ(excerptAt(0, c.column), header() + c.shown);
    }
}

TEST_F(Diagnostics, NonAsciiCharacterArgumentIsTheWholeCharacterOrItsByte) {
    struct Case {
        const char* name;
        std::string expanded;
        int read;  // bytes pass 2 has read, the last one the reported one
        int byte;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"first byte of a CP932 character", "C \x82\xa0 D", 3, 0x82, "'あ'"},
        {"its second byte", "C \x82\xa0 D", 4, 0xa0, "'<0xa0>'"},
        {"second byte in the lead-byte range", "\x88\x9f", 2, 0x9f, "'<0x9f>'"},
        {"first byte of a UTF-8 character", "C あ D", 3, 0xe3, "'あ'"},
        {"a later byte of it", "C あ D", 4, 0x81, "'<0x81>'"},
        {"a byte of no character", "C \xff D", 3, 0xff, "'<0xff>'"},
    };
    useSource("P: C;\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        newExpansion();
        readExpanded(c.expanded, c.read);
        EXPECT_EQ(messageOnly(WARN_STRANGE_CHAR, c.byte), std::string("[Warning 008] 変な文字があります:") + c.shown + "\n");
    }
    // Outside pass 2 there is no text to find the character in.
    diagnostics().passNumber = 0;
    testing::internal::CaptureStdout();
    diagnostics().warning(WARN_STRANGE_CHAR, 0x82);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Warning 008] 変な文字があります:'<0x82>'\n");
}

TEST_F(Diagnostics, NameArgumentInCp932IsShownReadably) {
    testing::internal::CaptureStdout();
    diagnostics().error(ERR_LABEL_NOT_FOUND, "\x83\x54\x83\x72\xff");  // "サビ" and a stray byte
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[Error 038] ラベル\"サビ<0xff>\"が見つかりません\n");
}

TEST_F(Diagnostics, ShiftJisConsoleGetsTheSongsOwnBytesAndValidText) {
    setConsoleEncoding(ConsoleEncoding::ShiftJis);
    useSource("P: C4 \x82\xa0;\n");
    readExpanded("P: C4 \x82\xa0;", 7);
    testing::internal::CaptureStdout();
    diagnostics().warning(WARN_STRANGE_CHAR, 0x82);
    expansion_->getChar();
    diagnostics().warning(WARN_STRANGE_CHAR, 0xa0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(test::validIn("CP932", out));
    std::string excerpt = header() + "P: C4 " + ON + "\x82\xa0" + OFF + ";\n";
    EXPECT_EQ(out, excerpt + toConsole("[Warning 008] 変な文字があります:'") + "\x82\xa0'\n" + excerpt +
                       toConsole("[Warning 008] 変な文字があります:'<0xa0>'\n"));
}

TEST_F(Diagnostics, NestedFileInPass1GivesThePositionLineOnly) {
    useSource("P: C;\n");
    diagnostics().passNumber = 1;
    source_->fileName = dir.file("other.mml");
    diagnostics().lineNumber = 3;
    testing::internal::CaptureStdout();
    diagnostics().printPosition();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), header());
}

TEST_F(Diagnostics, PreparationPrintsNoPosition) {
    testing::internal::CaptureStdout();
    diagnostics().printPosition();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
}  // namespace tarvo
