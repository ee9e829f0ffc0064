// Runs stopped from outside, and runs side by side: a stopped run leaves no
// temporary file and the older output as it was (a run killed outright
// while its output has a hidden name leaves that, and only that); two runs
// in one directory at once write what each writes alone.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/guarded_run.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using test::GuardedRun;
using test::Launch;
using test::RunResult;
using test::TempDir;

constexpr const char* OLD_OUTPUT = "an older song";

// The stage a run is stopped in, told by the files it has open.
enum class Stage {
    PASS_2,          // the event store is open
    OUTPUT_PENDING,  // a new file in the output's directory is open
};

struct Interruption {
    const char* name;
    int signal;
    Stage stage;
    // Anonymous files refused, so that the output has a name while pending.
    bool withoutAnonymousFiles;
};

// What SIGKILL leaves of a named pending output: nothing can remove it.
bool leavesPartialFile(const Interruption& c) { return c.signal == SIGKILL && c.withoutAnonymousFiles; }

// Ten megabytes of events and of output: every pass takes a while.
constexpr const char* BIG_SONG = "P: |C16|1200000;\n";

const Interruption INTERRUPTIONS[] = {
        {"sigint_in_pass_2", SIGINT, Stage::PASS_2, false},
        {"sigterm_in_pass_2", SIGTERM, Stage::PASS_2, false},
        {"sigint_while_output_pending", SIGINT, Stage::OUTPUT_PENDING, false},
        {"sigint_while_named_output_pending", SIGINT, Stage::OUTPUT_PENDING, true},
        {"sigterm_while_named_output_pending", SIGTERM, Stage::OUTPUT_PENDING, true},
        {"sigkill_while_output_pending", SIGKILL, Stage::OUTPUT_PENDING, false},
        {"sigkill_while_named_output_pending", SIGKILL, Stage::OUTPUT_PENDING, true},
};

void PrintTo(const Interruption& c, std::ostream* os) { *os << c.name; }

// Whether the process has a file open that is the stage's sign.
bool inStage(pid_t pid, Stage stage, const std::string& dir) {
    const std::string source = dir + "/song.mml";
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        const std::string target = fs::read_symlink(fd.path(), error).string();
        if (error) continue;
        if (stage == Stage::PASS_2 && target.find("/TarTmp02") != std::string::npos) return true;
        if (stage == Stage::OUTPUT_PENDING && target.rfind(dir + "/", 0) == 0 && target != source) return true;
    }
    return false;
}

class InterruptedRun : public testing::TestWithParam<Interruption> {};

TEST_P(InterruptedRun, LeavesNothingButAKilledRunsMarkedPartialFile) {
    const Interruption& c = GetParam();
    if (c.withoutAnonymousFiles && !test::canRefuseAnonymousFiles())
        GTEST_SKIP() << "this system cannot refuse anonymous files to a run";
    TempDir cwd, tmp;
    test::writeFile(cwd.file("song.mml"), BIG_SONG);
    test::writeFile(cwd.file("song.mid"), OLD_OUTPUT);
    const std::string dir = fs::canonical(cwd.path()).string();

    GuardedRun guarded(Launch{{"song.mml"}, cwd.path(), tmp.path(), c.withoutAnonymousFiles});
    bool reached = false;
    while (!reached && guarded.running()) {
        reached = inStage(guarded.pid(), c.stage, dir);
        if (!reached) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    guarded.signal(c.signal);
    const RunResult run = guarded.finish();

    ASSERT_TRUE(reached) << "the run ended before it was seen in its stage\n" << run.out;
    ASSERT_FALSE(guarded.hung());
    EXPECT_EQ(run.exitCode, 128 + c.signal) << "the signal did not end the run\n" << run.out;
    EXPECT_TRUE(tmp.entries().empty()) << "temporary files left behind";
    std::vector<std::string> left = cwd.entries();
    if (leavesPartialFile(c)) {
        ASSERT_EQ(left.size(), 3u);
        const std::string partial = left.front();  // a dot sorts first
        EXPECT_TRUE(test::isPartialOutputName(partial, "song.mid"))
                << partial;
        EXPECT_EQ(fs::status(cwd.file(partial)).permissions(), fs::perms::owner_read | fs::perms::owner_write);
        left.erase(left.begin());
    }
    EXPECT_EQ(left, (std::vector<std::string>{"song.mid", "song.mml"}));
    EXPECT_EQ(test::readFile(cwd.file("song.mid")), OLD_OUTPUT);
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedRun, testing::ValuesIn(INTERRUPTIONS),
                         [](const testing::TestParamInfo<Interruption>& info) { return std::string(info.param.name); });

// Each song takes a good part of a second, so the two runs overlap.
TEST(SideBySide, TwoSongsInOneDirectoryAtOnce) {
    const std::vector<std::pair<std::string, std::string>> songs = {
            {"first", "P: |C16|200000;\n"},
            {"second", "P: |E8|150000, |G4|20000;\n"},
    };
    TempDir cwd, tmp;
    std::vector<std::string> alone;
    for (const auto& [name, source] : songs) {
        test::writeFile(cwd.file(name + ".mml"), source);
        GuardedRun run(Launch{{name + ".mml"}, cwd.path(), tmp.path()});
        ASSERT_EQ(run.finish().exitCode, 0);
        alone.push_back(test::readFile(cwd.file(name + ".mid")));
        test::expectValidMidi(alone.back(), name + ".mid");
        ASSERT_EQ(std::remove(cwd.file(name + ".mid").c_str()), 0);
    }

    GuardedRun first(Launch{{"first.mml"}, cwd.path(), tmp.path()});
    GuardedRun second(Launch{{"second.mml"}, cwd.path(), tmp.path()});
    EXPECT_EQ(first.finish().exitCode, 0);
    EXPECT_EQ(second.finish().exitCode, 0);

    EXPECT_TRUE(test::readFile(cwd.file("first.mid")) == alone[0]) << "first.mid differs from its lone run";
    EXPECT_TRUE(test::readFile(cwd.file("second.mid")) == alone[1]) << "second.mid differs from its lone run";
    EXPECT_TRUE(tmp.entries().empty()) << "temporary files left behind";
    EXPECT_EQ(cwd.entries(), (std::vector<std::string>{"first.mid", "first.mml", "second.mid", "second.mml"}));
}

}  // namespace
}  // namespace tarvo
