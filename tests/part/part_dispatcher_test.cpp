#include "part/part_dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "events/song_context.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// The line marker and line end that pass 1 writes at the end of a source
// line; the next line is `line`.
std::string lineEnd(int line) { return std::string("\x01") + static_cast<char>(line) + std::string("\0\0\0\0\r\n", 6); }

// "E017", "W008": the numbered messages in the order printed.

// Statement bodies as pass 2 hands them over: each starts right after its
// ':' and the dispatcher reads them one after the other.
class PartDispatcher : public testing::Test, protected test::SongFixture {
  protected:
    PartDispatcher() : SongFixture(test::SECOND_PASS, test::FIRST_LINE) {}
    // A table's cases start a new compilation each with TearDown and SetUp.
    void SetUp() override { fresh(); }

    // A song of the current compilation whose pass 2 reads text.
    SongContext& load(const std::string& text) {
        feed(text);
        return startSong();
    }

    // Every statement of the loaded text, as pass 2 reads them; what was
    // printed.
    std::string runAll() {
        ExpansionStream& in = *context->input;
        return capture([&] {
            while (runPart(*context) == 0) {
                nextNonBlank(in);
                if (in.atEnd) break;
                in.skip(-1);
            }
        });
    }
    std::string runAll(const std::string& text) {
        load(text);
        return runAll();
    }

    int currentTrack() const { return static_cast<int>(context->current - context->tracks) + 1; }

    // The name the cases know the song by.
    std::unique_ptr<SongContext>& context = song;
};

struct Case {
    const char* name;
    std::string text;
    std::vector<std::pair<int, int>> times;  // (track from 1, time) of the tracks not at `others`
    int others;
    int current;  // track from 1 after the text
    int octave;   // of that track
    std::vector<std::string> messages;
};

TEST_F(PartDispatcher, CommandTable) {
    const Case cases[] = {
        // Tracks.
        {"comma goes to the next track", "R4 R4, R2;", {{1, 96}, {2, 96}}, 0, 2, 4, {}},
        {"\\T3 then comma goes to track 4", "\\T3 R2, R2;", {{3, 96}, {4, 96}}, 0, 4, 4, {}},
        {"comma on track 32 stays there", "\\T32 R4, R4;", {{32, 96}}, 0, 32, 4, {"E017"}},
        {"\\T outside 1..32", "\\T0 R4 \\T33 R4 \\T R4;", {{1, 144}}, 0, 1, 4, {"E017", "E017", "E017"}},
        {"every statement starts on track 1", "\\T2 R4; R4;", {{1, 48}, {2, 48}}, 0, 1, 4, {}},
        {"lower-case commands", "r4 \\t2 r4 o5;", {{1, 48}, {2, 48}}, 0, 2, 5, {}},
        // Repeats.
        {"|R4| plays twice", "|R4|;", {{1, 96}}, 0, 1, 4, {}},
        {"|R4|1 plays once", "|R4|1;", {{1, 48}}, 0, 1, 4, {}},
        {"|R4 R8|3 plays three times", "|R4 R8|3;", {{1, 216}}, 0, 1, 4, {}},
        {"counts 0 and below play once", "|R4|0 |R4|-5;", {{1, 96}}, 0, 1, 4, {}},
        {"the last pass reads the count again", "|R4|2 R8;", {{1, 120}}, 0, 1, 4, {}},
        {"a count of 1 also takes a number after it", "|R4|1 5 R8;", {{1, 72}}, 0, 1, 4, {}},
        {"an empty body ends at once", "||2000000000 | |2000000000 R4;", {{1, 48}}, 0, 1, 4, {}},
        {"repeat open at ';'", "|R4;", {{1, 48}}, 0, 1, 4, {"E027"}},
        {"repeat open at ','", "|R4, R4;", {{1, 48}, {2, 48}}, 0, 2, 4, {"E027"}},
        {"repeat open at \\T", "|R4 \\T2 R4;", {{1, 48}, {2, 48}}, 0, 2, 4, {"E027"}},
        // Comments.
        {"'::' runs to the end of the line, past ';'", "R4 :: R4; R4" + lineEnd(2) + " R8;", {{1, 72}}, 0, 1, 4, {}},
        {"'::' closed by '::'", "R4 ::R4;::R4;", {{1, 96}}, 0, 1, 4, {}},
        {"a lone ':' is nothing", "R4 : R4;", {{1, 96}}, 0, 1, 4, {}},
        // Accepted and ignored, unknown, not built yet.
        {"ignored commands", "!5 \" Y1,2 @L1,2,3,4,5,6,7,8,9,10 @R5 @~3 @! @* R4;", {{1, 48}}, 0, 1, 4, {}},
        {"strange characters", "R4 ? \\Q R4;", {{1, 96}}, 0, 1, 4, {"W008", "W008"}},
        {"commands of the other parts take their arguments",
         "V100 @V90 @<5 @>5 X100 T120 @P64 @D10 @5 _<D+ 0,16 $ % \\(C(V80)EG)4. {CDE}8 "
         "\\W(1,2,3) \\WR# \\wr(1,2) *Reverb(40) [ ] R4;",
         {{1, 144}}, 0, 1, 3, {"W005", "E028", "E028"}},
        // Octave.
        {"O and steps", "O5 >3 <;", {}, 0, 1, 7, {}},
        {"O-1 then >", "O-1 >;", {}, 0, 1, 0, {}},
        {"octave out of range or missing", "O10 >6 O-2 O;", {}, 0, 1, 4, {"E020", "E020", "E020", "E007"}},
        // Synchronisation; the last statement is measured from its start.
        {"@T2 aligns to track 2's statement start", "R4; \\T2 R2; @T2 R4;", {{1, 144}, {2, 96}}, 0, 1, 4, {}},
        {"@T1 before the last event written", "R4; \\T2 C2; \\T2 @T1;", {{1, 48}, {2, 48}}, 0, 2, 4, {"E042"}},
        {"@T with a track outside 1..32", "R4; @T0 @T33;", {{1, 48}}, 0, 1, 4, {"E020", "E020"}},
        {"@T-12 shifts back", "R4; @T-12;", {{1, 36}}, 0, 1, 4, {}},
        {"@T+12 shifts on", "R4; @T+12;", {{1, 60}}, 0, 1, 4, {}},
        {"@T+ without a number", "R4; @T+;", {{1, 48}}, 0, 1, 4, {"E007"}},
        {"@T-12 before the last event written", "C4; @T-12;", {{1, 48}}, 0, 1, 4, {"E042"}},
        {"@T aligns to the latest statement start", "R4; \\T2 R2; @T R4;", {{1, 144}, {2, 96}}, 0, 1, 4, {}},
        {"@T# aligns every track", "R4; \\T2 R2; @T#;", {}, 96, 1, 4, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = runAll(c.text);
        EXPECT_EQ(test::messageCodes(out), c.messages) << out;
        std::vector<int> wanted(MML_TRACK_COUNT, c.others);
        for (auto [track, time] : c.times) wanted[track - 1] = time;
        std::vector<int> got;
        for (const TrackState& t : context->tracks) got.push_back(t.time);
        EXPECT_EQ(got, wanted);
        EXPECT_EQ(currentTrack(), c.current);
        EXPECT_EQ(context->current->octave, c.octave);
        TearDown();
        SetUp();
    }
}

TEST_F(PartDispatcher, StrangeCharacterIsNamedUpperCased) {
    std::string out = runAll("\\q ?;");
    EXPECT_NE(out.find("[Warning 008] 変な文字があります:'Q'\n"), std::string::npos) << out;
    EXPECT_NE(out.find("[Warning 008] 変な文字があります:'?'\n"), std::string::npos) << out;
}

TEST_F(PartDispatcher, StepCheckListsTheAdvancingTracks) {
    const std::pair<const char*, const char*> cases[] = {
        {"R4 R4 R4 R4, R2 R2;", nullptr},
        {"R4, R4 R4;", "1:48 / 2:96\n"},
        {"R4, , R4;", nullptr},  // track 2 did not advance and splits nothing
        {"R1;", nullptr},
        {"R4, R4 R6/;", nullptr},  // 6 steps apart is still in step
        {"R4, R4 R7/;", "1:48 / 2:55\n"},
        {"R4, R4, R2;", "1:48 / 2:48 / 3:96\n"},
    };
    for (const auto& [text, list] : cases) {
        SCOPED_TRACE(text);
        std::string out = runAll(text);
        if (list == nullptr) {
            EXPECT_EQ(test::messageCodes(out), std::vector<std::string>{}) << out;
        } else {
            EXPECT_EQ(test::messageCodes(out), std::vector<std::string>{"W001"});
            EXPECT_NE(out.find(std::string("[Warning 001] ステップがずれています:\n") + list), std::string::npos) << out;
        }
        TearDown();
        SetUp();
    }
}

TEST_F(PartDispatcher, HiddenStepCheckStillChecksTheRepeat) {
    load("R4, R4 R4 |;");
    context->settings.optionFlags |= FLAG_HIDE_STEP_MISMATCH;
    EXPECT_EQ(test::messageCodes(runAll()), std::vector<std::string>{"E027"});
}

TEST_F(PartDispatcher, ZelModeOnlyWarnsOfARepeatOpenAtTrackChangeOrEnd) {
    load("|R4, |R4; |R4 \\T2;");
    context->settings.compatLevel = 1;
    EXPECT_EQ(test::messageCodes(runAll()), (std::vector<std::string>{"W009", "W009", "E027"}));
}

TEST_F(PartDispatcher, InsideAVoiceGroup) {
    load("@T1 \\T2 , R4;");
    context->groupFlags |= 4;  // depth 1
    // @T refuses before reading its number, so the 1 is a stray character.
    EXPECT_EQ(test::messageCodes(runAll()), (std::vector<std::string>{"E041", "W008", "E041", "E043"}));
    EXPECT_EQ(currentTrack(), 1);
    EXPECT_EQ(context->tracks[0].time, 48);
}

// Where the first statement leaves the input, and whether it saw its ';'.
TEST_F(PartDispatcher, EndsAtTheSemicolonOrTheEndOfText) {
    struct End {
        const char* text;
        int result;
        int position;  // -1: not looked at
        int time;      // of track 1
    };
    const End cases[] = {
        {"R4 R4", 1, -1, 96},        {"R4; R8", 0, 3, 48},       {"\\(CE; R4;", 1, -1, 48},
        {"{CE; R4;", 0, 8, 48},       {"*Rev(40; R4;", 0, 8, 0},  {"*Rev(40", 1, -1, 0},
        {"|R4|", 1, -1, 96},         {"R4 ::", 1, -1, 48},       {"R4 @", 1, -1, 48},
        {"R4 \\", 1, -1, 48},       {"R4 C(", 1, -1, 96},
    };
    for (const End& c : cases) {
        SCOPED_TRACE(c.text);
        load(c.text);
        testing::internal::CaptureStdout();
        EXPECT_EQ(runPart(*context), c.result);
        testing::internal::GetCapturedStdout();
        if (c.position >= 0) {
            EXPECT_EQ(context->input->tell(), c.position);
        }
        EXPECT_EQ(context->tracks[0].time, c.time);
        TearDown();
        SetUp();
    }
}

}  // namespace
}  // namespace tarvo
