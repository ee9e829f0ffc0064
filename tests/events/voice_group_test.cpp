// Voice groups, driven through the operations themselves and through part
// text read by the dispatcher.
#include "events/voice_group.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "events/song_context.h"
#include "part/part_dispatcher.h"
#include "streams/expansion_stream.h"
#include "support/song_fixture.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// "E044", "W007": the numbered messages in the order printed.
std::vector<std::string> messagesIn(const std::string& out) {
    std::vector<std::string> found;
    for (auto at = out.find('['); at != std::string::npos; at = out.find('[', at + 1)) {
        // "[Error " is 7 characters and "[Warning " is 9, so the three digits start right behind
        // the prefix: "[Error 044]" gives "E044". The substr calls run only after a match, so they
        // never start past the end of the text.
        if (out.compare(at, 7, "[Error ") == 0) found.push_back("E" + out.substr(at + 7, 3));
        if (out.compare(at, 9, "[Warning ") == 0) found.push_back("W" + out.substr(at + 9, 3));
    }
    return found;
}

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// Each test calls load() to prepare one statement and then either drives the group operations by
// hand or lets run() read the text. The results are checked on song, which stays alive until the
// next load() or TearDown().
class VoiceGroupTest : public testing::Test, protected test::SongFixture {
  protected:
    // Each song is read by a new compilation.
    VoiceGroupTest() : SongFixture(test::SECOND_PASS, test::FIRST_LINE) {}
    void TearDown() override { release(); }
    // A group a statement end left open has nobody else to free it.
    void releaseReaders() override {
        // The open groups hang off the song, so without a song there are none to free.
        if (song) freeOpenGroups(*song);
    }

    // A song whose pass 2 reads `text` as the body of one P statement.
    SongContext& load(const std::string& text) {
        fresh();
        feed(text, Reader::None);
        startSong();
        // The track that is current when the outermost group opens is its parent, and it becomes
        // current again when that group closes.
        song->current = &song->tracks[0];
        return *song;
    }

    // Runs the loaded statement; what was printed.
    std::string run(int expectedResult = 0) {
        return capture([&] { EXPECT_EQ(runPart(*song), expectedResult); });
    }
};

TEST_F(VoiceGroupTest, DepthLivesInTheFlagsAndStopsAtSeven) {
    SongContext& s = load("");
    // An unrelated flag is set beforehand to show that counting the depth in the same word leaves
    // it alone.
    s.groupFlags = GF_NO_CARRY;
    testing::internal::CaptureStdout();
    for (int depth = 1; depth <= GROUP_NESTING_LIMIT; ++depth) {
        openGroup(s);
        // The depth counts in units of 4: depth 3 adds 12 and depth 7 adds 28, so the two lowest
        // bits stay untouched.
        EXPECT_EQ(s.groupFlags, GF_NO_CARRY | static_cast<std::uint32_t>(depth) * 4);
        EXPECT_EQ(s.currentGroup, s.groupStack[depth - 1].get());
        EXPECT_EQ(s.current, &s.currentGroup->state);
    }
    EXPECT_EQ(compilation->diagnostics.errorNumber, 0);
    VoiceGroup* innermost = s.currentGroup;
    // A refused opening must change nothing: depth, current group and current state stay those of
    // the seventh level.
    openGroup(s);
    EXPECT_EQ(messagesIn(testing::internal::GetCapturedStdout()), std::vector<std::string>{"E053"});
    EXPECT_EQ(groupDepth(s), GROUP_NESTING_LIMIT);
    EXPECT_EQ(s.currentGroup, innermost);
    EXPECT_EQ(s.current, &innermost->state);

    testing::internal::CaptureStdout();
    // Here depth is the level left after the close. The first close leaves 6, so slot 5 is current
    // and slot 6 must be empty. The last close is checked apart, because it returns to the track
    // instead of to another group.
    for (int depth = GROUP_NESTING_LIMIT - 1; depth >= 1; --depth) {
        closeGroup(s);
        EXPECT_EQ(groupDepth(s), depth);
        EXPECT_EQ(s.currentGroup, s.groupStack[depth - 1].get());
        EXPECT_EQ(s.current, &s.currentGroup->state);
        EXPECT_EQ(s.groupStack[depth], nullptr);
    }
    closeGroup(s);
    EXPECT_EQ(s.groupFlags, GF_NO_CARRY);
    EXPECT_EQ(s.currentGroup, nullptr);
    EXPECT_EQ(s.current, &s.tracks[0]);
    closeGroup(s);
    EXPECT_EQ(messagesIn(testing::internal::GetCapturedStdout()), std::vector<std::string>{"E033"});
}

// The parent is left alone while the group is open; every voice starts from
// it, and what a voice changed ends with the voice.
TEST_F(VoiceGroupTest, EveryVoiceStartsFromTheParent) {
    SongContext& s = load("");
    TrackState& track = s.tracks[2];
    track.time = track.pendingDelta = 100;
    track.octave = 5;
    s.current = &track;
    openGroup(s);
    // The voice starts at the parent's 100, so moving it to 196 gives it a length of 96.
    s.current->time = 196;
    s.current->octave = 2;
    s.current->defaultLength = 12;
    EXPECT_EQ(track.time, 100);
    EXPECT_EQ(track.octave, 5);
    nextVoice(s);
    // The group has one state that is reset in place for the next voice, so the pointer stays the
    // same while the contents go back to the parent's.
    EXPECT_EQ(s.current, &s.currentGroup->state);
    EXPECT_EQ(s.current->time, 100);
    EXPECT_EQ(s.current->octave, 5);
    EXPECT_EQ(s.current->defaultLength, track.defaultLength);
    EXPECT_EQ(s.current->trackIndex, 2);
    EXPECT_EQ(s.currentGroup->voiceLengths[0], 96);
    EXPECT_EQ(s.currentGroup->voiceCount, 1);
    // The second voice must also last 96 steps, or the close would report E044.
    s.current->time = 196;
    closeGroup(s);
    EXPECT_EQ(s.current, &track);
    EXPECT_EQ(track.time, 196);
    EXPECT_EQ(track.octave, 5);
    // The placeholder took the pending time over into the own track.
    EXPECT_EQ(track.pendingDelta, 0);
    EXPECT_EQ(compilation->diagnostics.errorNumber, 0);
}

TEST_F(VoiceGroupTest, TheParentTakesTheNotesOfEveryVoice) {
    load("[C4,E4,G4];");
    EXPECT_EQ(messagesIn(run()), std::vector<std::string>{});
    const TrackState& track = song->tracks[0];
    ASSERT_EQ(track.noteCount, 3);
    const int keys[] = {60, 64, 67};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(track.notes[i].key, keys[i]);
        EXPECT_LT(track.notes[i].offTrack, EXTRA_TRACK_COUNT);  // all of the group's events are in extra tracks
    }
}

TEST_F(VoiceGroupTest, PartText) {
    struct Case {
        const char* name;
        std::string text;
        int time;   // of track 1 after the statement
        int depth;  // groups still open
        std::vector<std::string> messages;
    };
    // Sixteen voices fit. The seventeenth is twice as long, yet no E044 is expected, because
    // voices beyond the limit are not compared. E032 comes once, W007 once for each voice too
    // many: nineteen voices give three.
    const std::string seventeenVoices = "[" + repeated("C4,", 16) + "C2];";
    // A quarter note is 48 steps. In the settings case the group lasts 96 and the C behind it is
    // an eighth again, 96 + 24 = 120; had L2 leaked out of its voice, the total would be 192. In
    // the nested case the second voice is 24 + 24, in step with its neighbours.
    const Case cases[] = {
        {"voices in step", "[C4,E4,G4];", 48, 0, {}},
        {"settings end with the voice", "L8 [L2 C, R2] C;", 120, 0, {}},
        {"nested groups", "[C4,[D8,E8]R8,G4] R4;", 96, 0, {}},
        {"out of step: the first voice counts", "[C4,E2];", 48, 0, {"E044"}},
        {"a shorter first voice", "[C2,E4,G4];", 96, 0, {"E044"}},
        {"eight levels", "[[[[[[[[C4]]]]]]];", 48, 0, {"E053"}},
        {"']' without a group", "C4 ] C4;", 96, 0, {"E033"}},
        {"';' closes one open group", "[C4,D4;", 48, 0, {"E043"}},
        {"';' closes one level only", "[[C4;", 0, 1, {"E043"}},
        {"\\T and @T refused", "[\\T3 @T C4];", 48, 0, {"E041", "E041"}},
        {"seventeen voices", seventeenVoices, 48, 0, {"E032", "W007"}},
        {"more voices, one report", "[" + repeated("C4,", 18) + "C4];", 48, 0, {"E032", "W007", "W007", "W007"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.text);
        const std::string out = run();
        EXPECT_EQ(messagesIn(out), c.messages) << out;
        // The track moves only when its outermost group closes. In "[[C4;" the statement end
        // closes just the inner one, so the time stays 0 with one group open.
        EXPECT_EQ(song->tracks[0].time, c.time);
        EXPECT_EQ(groupDepth(*song), c.depth);
    }
}

TEST_F(VoiceGroupTest, OutOfStepListsEveryVoice) {
    load("[C4,E2,G4];");
    EXPECT_NE(run().find("[Error 044] トラック分割でステップがずれています:\n48 / 96 / 48\n"), std::string::npos);
    EXPECT_EQ(compilation->diagnostics.errorNumber, ERR_DIVISION_STEPS);
}

TEST_F(VoiceGroupTest, TextEndingInsideAGroupLeavesNoneOpen) {
    // No ';' ends this text, so both groups are still open when it runs out. Unlike a statement
    // end, which closes one level, this must drop them all.
    load("\\T3 [C4 [E4,");
    run(1);
    EXPECT_EQ(groupDepth(*song), 0);
    EXPECT_EQ(song->currentGroup, nullptr);
    for (const auto& group : song->groupStack) EXPECT_EQ(group, nullptr);
    // \T3 counts tracks from 1, hence index 2. The track selected before the groups opened is
    // restored, not the one load() set.
    EXPECT_EQ(song->current, &song->tracks[2]);
}

}  // namespace
}  // namespace tarvo
