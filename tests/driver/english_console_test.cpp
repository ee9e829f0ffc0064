// The console's language: English on request, and otherwise every byte
// the program has always printed.
#include <gtest/gtest.h>

#include <string>

#include <tarvo/compiler.h>

#include "platform/console.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// Runs the compiler inside the test process through compile(), so console settings made here apply
// to its output. The song is valid except for Q999, which makes pass 2 report an error with a
// position.
class EnglishConsole : public testing::Test {
  protected:
    test::TempDir dir;
    void SetUp() override {
        setConsoleEncoding(ConsoleEncoding::Utf8);
        // Without colours the spot is marked by a caret on a line of its own, which the expected
        // texts below rely on.
        setColoursEnabled(false);
        test::writeFile(dir.file("song.mml"), "P: C4 Q999 D4;\n");
    }
    // The colour setting belongs to the process, so it is switched back on for tests that follow.
    void TearDown() override { setColoursEnabled(true); }
    // What a run prints on standard output: an invalid option while the
    // run is prepared, a number out of range in pass 2.
    std::string printed(bool english) {
        CompileRequest request;
        request.options = {"/Zq"};
        request.sourceFile = dir.file("song.mml");
        request.outputFile = dir.file("out.mid");
        request.printMessages = true;
        request.english = english;
        testing::internal::CaptureStdout();
        compile(request);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(EnglishConsole, PrintsTheJapaneseTextsByDefault) {
    const std::string song = dir.file("song.mml");
    // The caret stands after nine blanks, under offset 9 of the source line: the last digit of
    // Q999, where the number has been read in full. The line break before the file name also ends
    // the line of part letters.
    EXPECT_EQ(printed(false), "[Warning 002] /Zq:無効なオプションです\n" + song +
                                  "を読み込んでいます...\nマクロ展開中...\nP\n解読中...\nP\n" + song +
                                  "(1)\nP: C4 Q999 D4;\n         ^\n[Error 020] 数値が範囲外です\n");
}

TEST_F(EnglishConsole, PrintsTheEnglishTextsWhenAsked) {
    const std::string song = dir.file("song.mml");
    EXPECT_EQ(printed(true), "[Warning 002] /Zq: invalid option\nReading " + song +
                                 "...\nExpanding macros...\nP\nInterpreting the song...\nP\n" + song +
                                 "(1)\nP: C4 Q999 D4;\n         ^\n[Error 020] Number out of range\n");
}

TEST_F(EnglishConsole, PrintsTheUsageInTheLanguageAsked) {
    // Both languages run in one process, Japanese first, so the choice has to follow each request.
    // With no source file given, compile ends at the usage with 10.
    for (bool english : {false, true}) {
        SCOPED_TRACE(english);
        CompileRequest request;
        request.printMessages = true;
        request.english = english;
        testing::internal::CaptureStdout();
        EXPECT_EQ(compile(request).exitCode, 10);
        const std::string usage = testing::internal::GetCapturedStdout();
        EXPECT_EQ(usage.rfind(english ? "Usage: TARVO32 [options]" : "使用法：TARVO32 [options]", 0), 0u) << usage;
        EXPECT_NE(usage.find(english ? "\t/P   : % command" : "\t/P   : % コマンド"), std::string::npos) << usage;
    }
}

// The records hold both texts whatever the console prints, progress lines
// included, filled with the same numbers.
TEST_F(EnglishConsole, ProgressRecordsHoldBothTexts) {
    test::writeFile(dir.file("song.mml"), "P: C4;\n");
    // Neither printMessages nor english is set: the records are filled without console output, and
    // each holds both languages.
    CompileRequest request;
    request.sourceFile = dir.file("song.mml");
    request.outputFile = dir.file("out.mid");
    std::string japanese;
    std::string english;
    for (const Diagnostic& d : compile(request).diagnostics) {
        if (d.kind != DiagnosticKind::Progress) continue;
        japanese += d.text;
        english += d.englishText;
    }
    // One part gives two tracks. The text stops at the open bracket because a byte count follows,
    // which this test leaves open.
    EXPECT_NE(japanese.find("Writing... ﾍｯﾀﾞ(ﾌｫｰﾏｯﾄ1 / 2ﾄﾗｯｸ)\nWriting... ﾄﾗｯｸ 1("), std::string::npos) << japanese;
    EXPECT_NE(english.find("\nWriting " + dir.file("out.mid") +
                           "...\nWriting... header (format 1 / 2 tracks)\nWriting... track 1("),
              std::string::npos)
        << english;
    EXPECT_TRUE(english.ends_with(" bytes)\nMIDI file done!\n")) << english;
}

// A run that keeps no records prints the part letters straight; the
// console must show the same bytes as when every record is kept or
// watched, and those records must still come, letter by letter.
TEST_F(EnglishConsole, PrintsTheSameWhetherTheRecordsAreKeptOrNot) {
    // Overrides SetUp so that the comparison covers colour escapes as well as text.
    setColoursEnabled(true);
    // Three parts give a run of letters, ABC, and Q999 in the last one adds an error after them,
    // so letters and a diagnostic both pass through each route.
    test::writeFile(dir.file("song.mml"), "A: C4;\nB: D4;\nC: E4 Q999;\n");
    // The pointer is used only when watch is true, so callers that do not watch may pass null.
    auto run = [&](bool collect, bool watch, std::string* watched) {
        CompileRequest request;
        request.sourceFile = dir.file("song.mml");
        request.outputFile = dir.file("out.mid");
        request.printMessages = true;
        request.collectDiagnostics = collect;
        if (watch) request.onDiagnostic = [watched](const Diagnostic& d) {
            if (d.kind == DiagnosticKind::Progress) *watched += d.text;
        };
        testing::internal::CaptureStdout();
        const CompileResult result = compile(request);
        const std::string printed = testing::internal::GetCapturedStdout();
        // Watching alone must not fill the result: the callback and the kept list are independent
        // of each other.
        EXPECT_EQ(result.diagnostics.empty(), !collect);
        return printed;
    };
    std::string watched;
    // The run with neither records nor callback is the baseline; the other two must print exactly
    // the same.
    const std::string plain = run(false, false, nullptr);
    EXPECT_NE(plain.find("\nABC"), std::string::npos) << plain;
    EXPECT_EQ(run(true, false, nullptr), plain);
    EXPECT_EQ(run(false, true, &watched), plain);
    EXPECT_NE(watched.find("\nABC"), std::string::npos) << watched;
    std::string kept;
    CompileRequest request;
    request.sourceFile = dir.file("song.mml");
    request.outputFile = dir.file("out.mid");
    for (const Diagnostic& d : compile(request).diagnostics) {
        // The separator shows where each record ends. Joined plainly, one record "ABC" would look
        // the same as three; here only separate letters give "|A|B|C|".
        if (d.kind == DiagnosticKind::Progress) kept += d.text + "|";
    }
    EXPECT_NE(kept.find("\n|A|B|C|"), std::string::npos) << kept;
}

}  // namespace
}  // namespace tarvo
