// The messages of a run as data: a compilation through the library gives
// every message with its position, and the console sink prints from those
// records exactly what the command line prints.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tarvo/compiler.h>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "platform/console.h"
#include "support/reporting_song.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::TempDir;

// Runs the compiler in this process, with /IE so that pass 2 runs after
// the errors of pass 1; gives what it printed on standard output.
std::string runInProcess(const TempDir& dir, const std::string& song) {
    std::vector<std::string> args = {"tarvo32", "/IE", dir.file(song), dir.file("out.mid")};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    runCommandLine(static_cast<int>(args.size()), argv.data());
    testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
}

class DiagnosticRecords : public testing::Test {
  protected:
    TempDir dir;
    test::ReportingSong song{dir};
    int offsetOfLine(int number) const { return song.offsetOfLine(number); }
    std::vector<Diagnostic> collect() { return song.compile(); }
};

struct Expected {
    DiagnosticKind kind;
    int number;
    long line;
    bool excerpt;
    int startByte, endByte, startCharacter, endCharacter;
    MacroOrigin macro;
    int macroNumber;
    const char* macroName;
    bool included;
};

TEST_F(DiagnosticRecords, EveryMessageOfBothPassesComesWithItsPositionAndSpan) {
    using enum DiagnosticKind;
    const std::vector<Expected> expected = {
        // Pass 1 knows the macro it plays and the file it reads.
        {Error, ERR_MACRO_ARG_RANGE, 2, true, 8, 9, 8, 9, MacroOrigin::Yes, 1, "", false},
        {Error, ERR_MACRO_NUMBER_RANGE, 3, false, 1, 1, 1, 1, MacroOrigin::No, -1, "", true},
        {Error, ERR_MACRO_ARG_RANGE, 8, true, 11, 12, 11, 12, MacroOrigin::Yes, -1, "riff", false},
        // Pass 2 reads the expanded text, where no macro is told apart.
        {Error, ERR_NUMBER_RANGE, 4, true, 10, 11, 10, 11, MacroOrigin::Unknown, -1, "", false},
        // The CP932 character is one character of two bytes, named by two warnings.
        {Warning, WARN_STRANGE_CHAR, 6, true, 4, 6, 4, 5, MacroOrigin::Unknown, -1, "", false},
        {Warning, WARN_STRANGE_CHAR, 6, true, 4, 6, 4, 5, MacroOrigin::Unknown, -1, "", false},
        // The macro's text is reported at its call.
        {Error, ERR_NUMBER_RANGE, 6, true, 8, 9, 7, 8, MacroOrigin::Unknown, -1, "", false},
    };
    std::vector<Diagnostic> messages;
    for (const Diagnostic& d : collect())
        if (d.kind != Progress) messages.push_back(d);
    ASSERT_EQ(messages.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const Diagnostic& d = messages[i];
        const Expected& e = expected[i];
        EXPECT_EQ(d.kind, e.kind);
        EXPECT_EQ(d.number, e.number);
        EXPECT_TRUE(d.hasPosition);
        EXPECT_EQ(d.fileName, dir.file("song.mml"));
        EXPECT_EQ(d.line, e.line);
        EXPECT_EQ(d.excerpt.present, e.excerpt);
        EXPECT_EQ(d.excerpt.startByte, e.startByte);
        EXPECT_EQ(d.excerpt.endByte, e.endByte);
        EXPECT_EQ(d.excerpt.startCharacter, e.startCharacter);
        EXPECT_EQ(d.excerpt.endCharacter, e.endCharacter);
        EXPECT_EQ(d.excerpt.macro, e.macro);
        EXPECT_EQ(d.excerpt.macroNumber, e.macroNumber);
        EXPECT_EQ(d.excerpt.macroName, e.macroName);
        EXPECT_EQ(d.excerpt.includedFile, e.included ? dir.file("inc.mml") : "");
        EXPECT_NE(d.englishText, "");
    }
    // The excerpt line is the file's own bytes; the texts come filled.
    EXPECT_EQ(messages[4].excerpt.line, "P: \x82\xa0 M2;");
    EXPECT_EQ(messages[4].excerpt.lineOffset, offsetOfLine(6));
    EXPECT_EQ(messages[0].excerpt.line, "P: O4 M1 E4;");
    EXPECT_EQ(messages[4].rawText, "変な文字があります:'\x82'");
    EXPECT_EQ(messages[5].rawText, "変な文字があります:'\xa0'");
    EXPECT_EQ(messages[4].englishText, "Strange character: '\x82'");
    EXPECT_EQ(messages[3].text, toConsole("数値が範囲外です"));
}

TEST_F(DiagnosticRecords, ConsoleSinkPrintsFromTheRecordsWhatARunPrints) {
    const std::string printed = runInProcess(dir, "song.mml");
    const std::vector<Diagnostic> records = collect();
    ConsoleSink console;
    testing::internal::CaptureStdout();
    for (const Diagnostic& d : records) console.write(d);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), printed);
    EXPECT_NE(printed.find("[Error 035]"), std::string::npos);
}

}  // namespace
}  // namespace tarvo
