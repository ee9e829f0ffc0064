// The command line more than once in one process: every run must give what a
// fresh process gives, also after a run that a full event store ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <tarvo/compiler.h>

#include "e2e/e2e_support.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::readFile;
using test::TempDir;

struct Song {
    const char* name;
    std::vector<std::string> options;
    const char* source;
};

// Each song depends on state that a song before it changes: an S statement
// rewrites the Zel voice table, an exclusive checksum carries over to the
// next SS; options and macros of the source go with their run.
const Song SONGS[] = {
    {"zel_envelope", {"/Y1"}, "S: 12, 1;\nP: , , , @12 O4 C4 D4;\n"},
    {"zel_plain", {"/Y1"}, "P: , , , @12 O4 C4 D4;\n"},
    {"checksum_start", {}, "P: *F0(x41, CS, 1, 2, SS) C4;\n"},
    {"checksum_carry", {}, "P: *F0(5, SS) C4;\n"},
    {"options_in_source", {}, "O: /D96 /F0;\nP: T120 O5 L8 C D E F;\n"},
    {"macro_arguments", {"/RM"}, "D: up, O\\1 C E G;\nP: 'up(4) 'up(5), L2 C;\n"},
};

class InProcessRuns : public testing::Test {
  protected:
    TempDir songs;
    TempDir work;  // TMP of the in-process runs: empty after each of them

    void SetUp() override {
        if (const char* tmp = std::getenv("TMP")) savedTmp_ = tmp;
        setenv("TMP", work.path().c_str(), 1);
    }
    void TearDown() override {
        if (savedTmp_) {
            setenv("TMP", savedTmp_->c_str(), 1);
        } else {
            unsetenv("TMP");
        }
    }

    std::string sourceOf(const Song& song) const { return songs.file(std::string(song.name) + ".mml"); }

    std::vector<std::string> argsFor(const Song& song, const std::string& output) const {
        std::vector<std::string> args = song.options;
        args.push_back(sourceOf(song));
        args.push_back(output);
        return args;
    }

    int runInProcess(std::vector<std::string> args, std::string* out = nullptr) {
        args.insert(args.begin(), "tarvo32");
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int exitCode = runCommandLine(static_cast<int>(args.size()), argv.data());
        testing::internal::GetCapturedStderr();
        std::string printed = testing::internal::GetCapturedStdout();
        if (out != nullptr) *out = std::move(printed);
        return exitCode;
    }

    // What the song compiles to in a process of its own.
    std::string freshOutput(const Song& song) {
        const std::string output = songs.file(std::string(song.name) + ".fresh.mid");
        TempDir freshWork;
        auto r = test::runTarvo(argsFor(song, output), songs.path(), {"TMP=" + freshWork.path()});
        EXPECT_EQ(r.exitCode, 0) << song.name << "\n" << r.out;
        test::expectValidMidiFile(output);
        return readFile(output);
    }

    // Compiles the song in this process and gives its output file.
    std::string inProcessOutput(const Song& song) {
        const std::string output = songs.file(std::string(song.name) + ".mid");
        EXPECT_EQ(runInProcess(argsFor(song, output)), 0) << song.name;
        EXPECT_TRUE(work.entries().empty()) << song.name << ": temporary files left behind";
        return readFile(output);
    }

  private:
    std::optional<std::string> savedTmp_;
};

TEST_F(InProcessRuns, EverySongTwiceGivesTheBytesOfAFreshProcess) {
    std::vector<std::string> fresh;
    for (const Song& song : SONGS) {
        test::writeFile(sourceOf(song), song.source);
        fresh.push_back(freshOutput(song));
        ASSERT_FALSE(fresh.back().empty()) << song.name;
    }
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < std::size(SONGS); ++i)
            EXPECT_EQ(inProcessOutput(SONGS[i]), fresh[i]) << SONGS[i].name << ", round " << round;
    }
}

// Error 14 ends a run from deep inside pass 2: the store fills up in an own
// track or inside a voice group, or an error repeats without end. The run
// ends with 255, nothing stays behind, and the next run compiles as if it
// were the first.
TEST_F(InProcessRuns, AFatalErrorEndsOnlyItsOwnRun) {
    const Song after = SONGS[0];
    test::writeFile(sourceOf(after), after.source);
    const std::string fresh = freshOutput(after);
    for (const char* flood : {"P: |C64|2000000;\n", "P: [ |C64|2000000, E1 ];\n", "P: |V999|2000000000;\n"}) {
        test::writeFile(songs.file("flood.mml"), flood);
        std::string out;
        EXPECT_EQ(runInProcess({songs.file("flood.mml"), songs.file("flood.mid")}, &out), 255) << flood;
        const std::string last = "[Error 014] データが多すぎて処理できません\n";
        EXPECT_EQ(out.substr(out.size() - std::min(out.size(), last.size())), last) << flood;
        EXPECT_TRUE(work.entries().empty()) << flood << ": temporary files left behind";
        EXPECT_FALSE(test::exists(songs.file("flood.mid"))) << flood;
        EXPECT_EQ(inProcessOutput(after), fresh) << "after " << flood;
    }
}

TEST_F(InProcessRuns, ExitCodesOfTheEarlyEndsStayAsTheyWere) {
    EXPECT_EQ(runInProcess({}), 10);
    EXPECT_EQ(runInProcess({"/D96"}), 255);
    EXPECT_EQ(runInProcess({songs.file("missing.mml")}), 255);
    EXPECT_TRUE(work.entries().empty());
}

}  // namespace
}  // namespace tarvo
