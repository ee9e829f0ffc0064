// Runs of the real executable: what a user sees on the console, the exit
// code, and the files left behind.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::runTarvo;
using test::TempDir;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test starts the executable as a separate process in a fresh directory, so nothing carries
// over between runs and relative names resolve against cwd.
class DriverRun : public testing::Test {
  protected:
    TempDir cwd;
    TempDir work;  // TMP for the run: must be empty afterwards
    // TMP points at work, which is what lets TearDown see leftovers of the run.
    std::vector<std::string> env() const { return {"TMP=" + work.path(), "TEMP=", "TMPDIR=", "NO_COLOR="}; }
    test::RunResult run(const std::vector<std::string>& args) { return runTarvo(args, cwd.path(), env()); }
    // Runs after failing runs too, so the error exits are held to the same cleanup as a successful
    // one.
    void TearDown() override { EXPECT_TRUE(work.entries().empty()) << "temporary files left behind"; }
};

TEST_F(DriverRun, NoArgumentPrintsBannerAndUsageAndExits10) {
    auto r = run({});
    EXPECT_EQ(r.exitCode, 10);
    EXPECT_EQ(r.err, "\033[0mMML→SMF CONVERTER \033[33mTarvo32\033[0m Version 1.00\n");
    // rfind with position 0 can match only at the start, so this is a prefix test: nothing may
    // precede the usage on standard output.
    EXPECT_EQ(r.out.rfind("使用法：TARVO32 [options] MMLファイル名 [MIDIファイル名(.MID)]\noptions:\n", 0), 0u);
    EXPECT_TRUE(contains(r.out, "\t/P   : % コマンドをポルタメント・コントロールにする\n"));
    EXPECT_TRUE(contains(r.out, "\t/Rx  : 音源リセットメッセージを埋め込む\n"));
    EXPECT_TRUE(cwd.entries().empty());
}

TEST_F(DriverRun, OnlyOptionsIsError4AndExit255) {
    auto r = run({"/D96", "/F0"});
    // An option alone already counts as an argument, so this ends with an error and 255, not with
    // the usage and 10.
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(r.out, "[Error 004] ファイル名が指定されていません\n");
}

TEST_F(DriverRun, MissingSourceNamesTheFullPathThenTheReadingLine) {
    std::string full = cwd.path() + "/nosuch.mml";
    // A bare name gains the directory and .mml, while a full path stays as it is, so both must
    // print the same text. The reading line has no newline because the run ends there.
    for (const std::string& given : {std::string("nosuch"), full}) {
        auto r = run({given});
        EXPECT_EQ(r.exitCode, 255) << given;
        EXPECT_EQ(r.out, "[Error 002] ファイル\"" + full + "\"をオープンできません\n" + full + "を読み込んでいます...")
            << given;
    }
}

TEST_F(DriverRun, BannerGoesToStandardErrorOnly) {
    auto r = run({"/D96"});
    EXPECT_TRUE(contains(r.err, "Tarvo32"));
    EXPECT_FALSE(contains(r.out, "Tarvo32"));
}

TEST_F(DriverRun, NoColorDropsTheEscapeSequences) {
    // Calls runTarvo directly because env() would supply its own NO_COLOR entry.
    auto r = runTarvo({"--color=auto"}, cwd.path(), {"TMP=" + work.path(), "NO_COLOR=1"});
    EXPECT_EQ(r.err, "MML→SMF CONVERTER Tarvo32 Version 1.00\n");
}

TEST_F(DriverRun, CompilesASongBesideItsSource) {
    test::writeFile(cwd.file("song.mml"), "P: O4 C4;\n");
    auto r = run({"song"});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    std::string mid = test::readFile(cwd.file("song.mid"));
    // 14 bytes is the full MIDI header chunk: a 4-byte tag, a 4-byte length and 6 bytes of data.
    ASSERT_GE(mid.size(), 14u);
    test::expectValidMidi(mid, "song.mid");
    EXPECT_EQ(mid.substr(0, 4), "MThd");
    EXPECT_TRUE(contains(r.out, cwd.path() + "/song.midを書き込んでいます..."));
    EXPECT_TRUE(contains(r.out, "MIDIデータ完成！\n"));
}

TEST_F(DriverRun, UnwritableOutputIsExit3AndKeepsNothing) {
    test::writeFile(cwd.file("song.mml"), "P: C;\n");
    auto r = run({"song.mml", "missing-dir/out.mid"});
    // A missing source also reports error 002 but exits with 255, so the exit code tells the two
    // apart.
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_TRUE(contains(r.out, "[Error 002]"));
    // Comparing the whole directory shows that neither a partial file nor missing-dir was created.
    EXPECT_EQ(cwd.entries(), std::vector<std::string>{"song.mml"});
}

TEST_F(DriverRun, UnusableWorkDirectoryIsError5AndExit255) {
    test::writeFile(cwd.file("song.mml"), "P: C;\n");
    // The path follows /W directly, with no space, as one argument.
    auto r = run({"/W" + cwd.path() + "/no-such-dir", "song.mml"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(contains(r.out, "[Error 005]"));
}

TEST_F(DriverRun, PauseOnMessageDoesNotWaitWithoutATerminal) {
    // The run fails with error 004, so there is a message to pause on; if it did wait, this test
    // would hang.
    auto r = run({"/EP"});
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(contains(r.out, "[Error 004]"));
}

}  // namespace
}  // namespace tarvo
