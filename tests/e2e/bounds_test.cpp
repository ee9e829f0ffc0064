// Songs whose times outgrow what a MIDI file can hold, songs that would
// keep the program busy for minutes while writing next to nothing, and
// sources too large to read, run through the real program. Each ends within seconds with error 14 and exit
// code 255, leaving no MIDI file and its temporary directory empty. The
// songs that come up to the latest time give a file whose times all run in
// order and within it, so that every delta fits its four bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "base/limits.h"
#include "e2e/e2e_support.h"
#include "e2e/guarded_run.h"
#include "smf/smf_dump.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::GuardedRun;
using test::Launch;
using test::TempDir;

constexpr const char* TOO_MUCH_DATA = "[Error 014] データが多すぎて処理できません";
constexpr std::int64_t REFUSED = -1;  // Bound::latest of a song that gets error 14
// Far below the minute after which a run counts as hung, even with the
// sanitizers, and far above what the slowest of these takes.
constexpr double QUICK_SECONDS = 20;

struct Bound {
    const char* name;
    std::string source;
    std::int64_t latest = REFUSED;  // the file's latest time
    std::vector<std::string> args = {};
    void (*prepare)(const TempDir& cwd) = nullptr;  // writes the files the song reads
};

std::string repeated(const std::string& text, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += text;
    return all;
}

// inc0.mml includes inc1.mml 300 times, which includes the empty inc2.mml
// 300 times: 90000 files opened for nothing.
void includeTree(const TempDir& cwd) {
    test::writeFile(cwd.file("inc0.mml"), repeated("N:inc1.mml;\n", 300));
    test::writeFile(cwd.file("inc1.mml"), repeated("N:inc2.mml;\n", 300));
    test::writeFile(cwd.file("inc2.mml"), "");
}

// A file whose only event, a tempo, every import leaves out.
void tempoOnlyFile(const TempDir& cwd) {
    test::writeFile(cwd.file("tempo.mid"), std::string("MThd\0\0\0\6\0\0\0\1\0\x30"
                                                        "MTrk\0\0\0\x0B\0\xFF\x51\3\7\xA1\x20\0\xFF\x2F\0",
                                                        33));
}

void resize(const std::string& path, std::int64_t size) { ASSERT_TRUE(test::resizeFile(path, size)) << path; }

constexpr std::int64_t GIB = std::int64_t{1} << 30;

const Bound BOUNDS[] = {
        // Times past the latest one, 2^28 - 1 steps.
        {"rest_past_the_latest_time", "P: R2000000000/ C;\n"},
        {"rests_adding_up_past_it", "P: R200000000/ R200000000/ C;\n"},
        {"one_step_past_it", "P: R268435455/ C1/;\n", REFUSED, {"/F"}},
        {"zero_length_of_billions", "P: \\Z2000000000/ C0;\n"},
        {"tie_past_it", "P: C200000000/ ^200000000/;\n"},
        {"note_off_past_it", "P: Q+2000000000 C;\n"},
        {"voice_past_it", "P: [ R2000000000/, C ];\n"},
        {"sync_shift_past_it", "P: @T+2000000000 C;\n"},
        {"pitch_bend_change_past_it", "P: *PitchBend(0,1,2000000000/) C;\n"},
        {"repeat_of_billions", "P: |R1|2000000000;\n"},
        {"jumps_over_rests", "A: top;\nP: R1;\nJ: 2000000000, top;\n"},
        {"errors_ignored_still_no_file", "P: R2000000000/ C;\n", REFUSED, {"/IE"}},
        // Work that writes next to nothing.
        {"jump_to_itself", "A: a;\nJ: 2000000000, a;\n"},
        {"jumps_over_empty_parts", "A: a;\nP: ;\nJ: 2000000000, a;\n"},
        {"repeat_of_a_setting", "P: |V100|2000000000;\n"},
        {"repeats_inside_jumps", "A: a;\nP: |O4|2000000000;\nJ: 2000000000, a;\n"},
        {"macro_of_tabs_called_over_and_over",
         "M:2," + std::string(30000, '\t') + ";\nM:1," + repeated("M2", 15000) + ";\nP: M1;\n"},
        {"includes_of_empty_files", "N:inc0.mml;\nP: C;\n", REFUSED, {}, includeTree},
        {"imports_of_nothing_again_and_again", "A: a;\nN:tempo.mid, 1;\nJ: 2000000000, a;\n", REFUSED, {},
         tempoOnlyFile},
        // Sources larger than an expansion can be, told by their size: the
        // song's note is followed by the file's zero bytes.
        {"source_a_byte_past_the_limit", "P: C4;\n", REFUSED, {},
         [](const TempDir& cwd) { resize(cwd.file("song.mml"), MAX_SOURCE_BYTES + 1); }},
        {"source_past_2_gib", "P: C4;\n", REFUSED, {}, [](const TempDir& cwd) { resize(cwd.file("song.mml"), 3 * GIB); }},
        {"source_whose_size_wraps_in_32_bits", "P: C4;\n", REFUSED, {},
         [](const TempDir& cwd) { resize(cwd.file("song.mml"), 4 * GIB + 7); }},
        {"include_past_the_limit", "N:big.mml;\nP: C4;\n", REFUSED, {},
         [](const TempDir& cwd) { resize(cwd.file("big.mml"), 3 * GIB); }},
        // Within the size, bytes that write nothing still count as read.
        {"zero_bytes_up_to_the_limit", "", REFUSED, {},
         [](const TempDir& cwd) { resize(cwd.file("song.mml"), MAX_SOURCE_BYTES); }},
        {"comment_up_to_the_limit", "C:", REFUSED, {},
         [](const TempDir& cwd) { test::writeFile(cwd.file("song.mml"), "C:" + std::string(MAX_SOURCE_BYTES - 2, 'x')); }},
        {"included_zero_bytes_up_to_the_limit", "N:big.mml;\nP: C4;\n", REFUSED, {},
         [](const TempDir& cwd) { resize(cwd.file("big.mml"), MAX_SOURCE_BYTES); }},
        // Up to the latest time all is well.
        {"note_up_to_the_latest_time", "P: C268435455/;\n", MAX_TRACK_TIME},
        {"tracks_up_to_it_in_format_0", "P: R268435000/ C, R268435400/ C1/ R54/;\n", MAX_TRACK_TIME, {"/F"}},
        {"change_ending_at_it", "P: R268435000/ *PitchBend(0,8191,455/) C;\n", MAX_TRACK_TIME},
        {"change_of_one_step_over_a_long_time", "P: *PitchBend(0,1,200000000/) C;\n", 200000000},
        // A waveform stops where no event can follow, as it always did.
        {"waveform_running_into_it", "P: R268434000/ \\W(0,3,xB0,x0B,?) C;\n", MAX_TRACK_TIME - 3, {"/Y3"}},
};

// The latest time of a listing, after checking that the times of every
// chunk run in order and stay within the latest time.
std::int64_t latestTime(const std::string& listing) {
    std::istringstream lines(listing);
    std::int64_t latest = 0, previous = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("track ", 0) == 0) previous = 0;
        if (line.rfind("  ", 0) != 0) continue;
        const std::int64_t time = std::stoll(line);
        EXPECT_GE(time, previous) << line;
        EXPECT_LE(time, MAX_TRACK_TIME) << line;
        previous = time;
        latest = std::max(latest, time);
    }
    return latest;
}

class BoundCase : public testing::TestWithParam<Bound> {};

TEST_P(BoundCase, EndsAsExpected) {
    const Bound& c = GetParam();
    TempDir cwd, tmp;
    test::writeFile(cwd.file("song.mml"), c.source);
    if (c.prepare != nullptr) c.prepare(cwd);
    std::vector<std::string> args = c.args;
    args.push_back("song.mml");
    const auto start = std::chrono::steady_clock::now();
    GuardedRun guarded(Launch{args, cwd.path(), tmp.path()});
    const test::RunResult run = guarded.finish();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;

    ASSERT_FALSE(guarded.hung()) << "still running after " << test::HANG_SECONDS << " s";
    EXPECT_LT(took.count(), QUICK_SECONDS);
    EXPECT_TRUE(tmp.entries().empty()) << "temporary files left behind";
    const std::string midi = cwd.file("song.mid");
    if (c.latest == REFUSED) {
        EXPECT_EQ(run.exitCode, 255) << run.out;
        EXPECT_NE(run.out.find(TOO_MUCH_DATA), std::string::npos) << run.out;
        EXPECT_FALSE(test::exists(midi));
        return;
    }
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_EQ(run.out.find("[Error "), std::string::npos) << run.out;
    const SmfDump dump = dumpSmf(test::readFile(midi));
    ASSERT_TRUE(dump.ok()) << dump.listing;
    test::expectValidMidiFile(midi);
    EXPECT_EQ(latestTime(dump.listing), c.latest) << dump.listing.substr(0, 4000);
}

INSTANTIATE_TEST_SUITE_P(Songs, BoundCase, testing::ValuesIn(BOUNDS),
                         [](const testing::TestParamInfo<Bound>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo
