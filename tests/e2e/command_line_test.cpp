// The long options of the real program: what each prints and where, its
// exit code, and that the MIDI file is the same whichever way it goes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/song_output.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::readFile;
using test::RunResult;
using test::TempDir;
using test::writeFile;

// The same bytes serve as song.mml and as standard input, so the files made from either can be
// compared byte for byte.
constexpr const char* SONG = "P: T120 O4 L8 C D E F G4 >C4;\n";
// Each Q999 is one E020, three in all on one line. The tests of the cap and of the JSON lines
// count on exactly three.
constexpr const char* THREE_ERRORS = "P: Q999 C Q999 D Q999 E;\n";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Googletest builds a new fixture for each test, so every test starts with two fresh directories
// and the same two songs, and no MIDI file of another test can be mistaken for its own.
class CommandLine : public testing::Test {
  protected:
    TempDir cwd;
    TempDir work;
    void SetUp() override {
        writeFile(cwd.file("song.mml"), SONG);
        writeFile(cwd.file("errors.mml"), THREE_ERRORS);
    }
    // A run as a user's shell makes it: no colour asked for, output to a pipe.
    RunResult run(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                  const std::string* input = nullptr) {
        // The caller's entries are appended after these defaults, so a test's own NO_COLOR=1
        // follows the blank one.
        std::vector<std::string> all = {"TMP=" + work.path(), "TEMP=", "TMPDIR=", "NO_COLOR="};
        all.insert(all.end(), env.begin(), env.end());
        return runPlain(args, all, input);
    }
    // Changes TARVO32_ARGS in the test process itself for the length of the run and puts it back
    // afterwards. Tests in the same process must not run this from several threads at once.
    RunResult runPlain(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string* input) {
        // The suite's own leading words stay out of these runs.
        const char* saved = std::getenv("TARVO32_ARGS");
        // Copied before setenv, which may invalidate the pointer that getenv gave.
        const std::string keep = saved != nullptr ? saved : "";
        setenv("TARVO32_ARGS", "", 1);
        RunResult r = test::runTarvo(args, cwd.path(), env, input);
        // A variable that was set, even to nothing, gets its value back; one that was not set is
        // removed again.
        if (saved != nullptr) setenv("TARVO32_ARGS", keep.c_str(), 1);
        else unsetenv("TARVO32_ARGS");
        return r;
    }
    // Gives the bytes that the other ways of naming input and output are measured against. It
    // writes reference.mid into cwd, a name no other run here should use.
    std::string fileRun() {
        auto r = run({"song.mml", "reference.mid"});
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return readFile(cwd.file("reference.mid"));
    }
};

TEST_F(CommandLine, HelpAndVersionExitZeroOnStandardOutput) {
    const struct {
        std::vector<std::string> args;
        std::string firstLine;
    } cases[] = {
        {{"--version"}, "tarvo32 1.0.0\n"},
        {{"--help"}, "使用法：TARVO32 [options] MMLファイル名 [MIDIファイル名(.MID)]\n"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args[0];
        // Only the start is compared, so the help may grow below its first line.
        EXPECT_EQ(r.out.substr(0, c.firstLine.size()), c.firstLine) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
    }
    const std::string help = run({"--help"}).out;
    for (const char* option : {"--output=FILE", "--quiet", "--max-errors=N", "--color=WHEN", "--diagnostics=",
                               "--lang=", "--lint", "/Dn"})
        EXPECT_TRUE(contains(help, option)) << option;
}

TEST_F(CommandLine, TheOutputNamedEitherWayHoldsTheSameFile) {
    const std::string expected = fileRun();
    // One form comes before the song and the other after it, so the place of the option is tried
    // along with its spelling.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", "a.mid", "song.mml"},
                                                 std::vector<std::string>{"song.mml", "--output=b.mid"}}) {
        auto r = run(args);
        EXPECT_EQ(r.exitCode, 0) << r.out;
    }
    EXPECT_EQ(readFile(cwd.file("a.mid")), expected);
    EXPECT_EQ(readFile(cwd.file("b.mid")), expected);
}

TEST_F(CommandLine, StandardInputAndOutputCarryTheSongAndTheFileAlone) {
    const std::string expected = fileRun();
    const std::string song = SONG;
    // Standard output must equal the file byte for byte. A single progress message there would
    // spoil it, which is why the closing message is looked for on standard error.
    auto piped = run({"-", "-o", "-"}, {}, &song);
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, expected);
    test::expectValidMidi(piped.out, "standard output");
    EXPECT_TRUE(contains(piped.err, "MIDIデータ完成！"));
    auto toFile = run({"-", "-o", "piped.mid"}, {}, &song);
    EXPECT_EQ(toFile.exitCode, 0);
    EXPECT_EQ(readFile(cwd.file("piped.mid")), expected);
    auto fromFile = run({"song.mml", "-o", "-"});
    EXPECT_EQ(fromFile.out, expected);
    // Includes of a song on standard input are found in the current directory.
    writeFile(cwd.file("inc.mml"), "M: 1, C D E;\n");
    // The song calls macro 1, which only inc.mml defines. Just the exit code is checked here.
    const std::string including = "N:inc.mml;\nP: M1;\n";
    EXPECT_EQ(run({"-", "-o", "-"}, {}, &including).exitCode, 0);
}

TEST_F(CommandLine, QuietAndTheCapKeepTheMessagesThatMatter) {
    // The run without options supplies the exit code that the others must keep; the number itself
    // is not fixed here.
    auto plain = run({"errors.mml"});
    auto quiet = run({"--quiet", "errors.mml"});
    EXPECT_EQ(quiet.exitCode, plain.exitCode);
    EXPECT_EQ(quiet.err, "");
    EXPECT_FALSE(contains(quiet.out, "解読中"));
    EXPECT_EQ(test::messageCodes(quiet.out), (std::vector<std::string>{"E020", "E020", "E020"}));
    // Of three errors one is printed and the other two are only counted, but the exit code stays
    // that of the full run.
    auto capped = run({"--quiet", "--max-errors=1", "errors.mml"});
    EXPECT_EQ(capped.exitCode, plain.exitCode);
    EXPECT_EQ(test::messageCodes(capped.out), std::vector<std::string>{"E020"});
    EXPECT_TRUE(contains(capped.out, "ほかにエラーと警告が 2 件あります")) << capped.out;
}

TEST_F(CommandLine, ColoursOnlyWhereTheyAreAskedFor) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        bool coloured;
    } cases[] = {
        {{"errors.mml"}, {}, false},  // auto, and the output is no terminal
        {{"--color=auto", "errors.mml"}, {"TERM=dumb"}, false},
        {{"--color=never", "errors.mml"}, {}, false},
        {{"--color=always", "errors.mml"}, {}, true},
        {{"--color=always", "errors.mml"}, {"NO_COLOR=1"}, true},
    };
    for (const auto& c : cases) {
        auto r = run(c.args, c.env);
        // Every colour sequence starts with the escape byte, so finding it on either stream is
        // enough. The last case shows that --color=always wins over NO_COLOR=1.
        const bool escapes = contains(r.out, "\033") || contains(r.err, "\033");
        EXPECT_EQ(escapes, c.coloured) << c.args[0] << (c.env.empty() ? "" : " " + c.env[0]);
    }
}

TEST_F(CommandLine, WrongLongOptionsEndWithExit10AndOldOnesWarnAsTheyDid) {
    for (const char* word : {"--color=sometimes", "--max-errors=x", "--lang=fr", "--diagnostics=xml"}) {
        auto r = run({word, "song.mml"});
        EXPECT_EQ(r.exitCode, 10) << word;
        // The message must quote the whole word as it was typed, so that the user can tell which
        // option was refused.
        EXPECT_TRUE(contains(r.err, word)) << word;
    }
    // Here -o is the last word, with no file name after it.
    auto r = run({"-o"});
    EXPECT_EQ(r.exitCode, 10);
    // An unknown long option costs one warning, W002, and the song is still compiled with exit
    // code 0.
    auto unknown = run({"--frobnicate", "song.mml"});
    EXPECT_EQ(unknown.exitCode, 0);
    EXPECT_EQ(test::messageCodes(unknown.out), std::vector<std::string>{"W002"});
}

TEST_F(CommandLine, EnglishByOptionOrByLocaleJapaneseOtherwise) {
    const struct {
        std::vector<std::string> args;
        // All four variables are given in each case, most of them blank, so that the locale of
        // whoever runs the suite cannot decide the language.
        std::vector<std::string> env;
        bool english;
    } cases[] = {
        {{"errors.mml"}, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG="}, false},
        {{"--lang=en", "errors.mml"}, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG="}, true},
        {{"errors.mml"}, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"}, true},
        {{"--lang=ja", "errors.mml"}, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"}, false},
        {{"errors.mml"}, {"LANGUAGE=", "LC_ALL=ja_JP.UTF-8", "LC_MESSAGES=", "LANG=en_US.UTF-8"}, false},
    };
    for (const auto& c : cases) {
        auto r = run(c.args, c.env);
        // The two checks are opposites: a run that prints both languages, or neither, fails one of
        // them. In the last case LC_ALL decides against an English LANG.
        EXPECT_EQ(contains(r.out, "[Error 020] Number out of range"), c.english) << c.args[0] << " " << c.env.back();
        EXPECT_EQ(contains(r.out, "[Error 020] 数値が範囲外です"), !c.english) << c.args[0] << " " << c.env.back();
    }
}

TEST_F(CommandLine, FormsForToolsGoToStandardErrorAlone) {
    auto gcc = run({"--diagnostics=gcc", "--max-errors=2", "errors.mml"});
    EXPECT_EQ(gcc.out, "");
    const std::string file = cwd.file("errors.mml");
    // Columns count from 1 and point at the last digit of the number: in "P: Q999" the Q is column
    // 4 and the last 9 column 7. The second number ends seven columns further on, at 14. The cap
    // of two leaves one error for the closing note.
    EXPECT_EQ(gcc.err, file + ":1:7: error: 数値が範囲外です [E020]\nP: Q999 C Q999 D Q999 E;\n      ^\n" + file +
                           ":1:14: error: 数値が範囲外です [E020]\nP: Q999 C Q999 D Q999 E;\n             ^\n"
                           "tarvo32: note: ほかにエラーと警告が 1 件あります。表示していません\n");
    auto json = run({"--diagnostics=json", "--lang=en", "errors.mml"});
    EXPECT_EQ(json.out, "");
    std::istringstream lines(json.err);
    int count = 0;
    for (std::string line; std::getline(lines, line); ++count) {
        // Every line must be a whole JSON record by itself; parse throws on anything else, which
        // fails the test.
        const nlohmann::json record = nlohmann::json::parse(line);
        EXPECT_EQ(record["code"], "E020");
        EXPECT_EQ(record["message_en"], "Number out of range");
        EXPECT_EQ(record["line"], 1);
    }
    // Without this count, empty output would pass, as the loop would check nothing.
    EXPECT_EQ(count, 3);
}

TEST_F(CommandLine, NoLongOptionChangesAByteOfTheMidiFile) {
    // The reference is made without any of these options, so a difference can come only from the
    // option under test.
    const std::string expected = fileRun();
    for (const char* option : {"--quiet", "--max-errors=1", "--color=always", "--color=never", "--lang=en",
                               "--lang=ja", "--lint", "--diagnostics=gcc", "--diagnostics=json"}) {
        auto r = run({option, "song.mml", "-o", "each.mid"});
        EXPECT_EQ(r.exitCode, 0) << option;
        EXPECT_EQ(readFile(cwd.file("each.mid")), expected) << option;
    }
}

TEST_F(CommandLine, EachLintWarningOnceAndOnlyWhenAsked) {
    writeFile(cwd.file("slips.mml"), "P C4 D4;\nP: \\(C E G; P: C;\nP: O4 C;\n");
    const struct {
        std::vector<std::string> args;
        // The whole list is compared in printed order, so a warning that comes twice, or in
        // another place, fails. The first case, without --lint, must print no code at all.
        std::vector<std::string> codes;
    } cases[] = {
        {{"slips.mml"}, {}},
        {{"--lint", "slips.mml"}, {"W102", "W101"}},
        {{"--lint", "song.mml", "slips.mml"}, {"W103", "W102", "W101"}},
        {{"--lint", "song.mml", "out.midi"}, {"W104", "W103", "E002"}},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(test::messageCodes(r.out), c.codes) << c.args.back();
    }
}

}  // namespace
}  // namespace tarvo
