// Chords played through the part dispatcher on track 1, read back from the
// track state and from the MIDI file that pass 3 writes.
#include "part/chords.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "events/song_context.h"
#include "events/waveform_player.h"
#include "part/part_dispatcher.h"
#include "streams/expansion_stream.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using Lines = std::vector<std::string>;

// "E013", "W007": the numbered messages in the order printed.

class ChordsTest : public testing::Test, protected test::SongFixture {
  protected:
    ChordsTest() : SongFixture(test::SECOND_PASS) {}

    SongContext& load(const std::string& text) {
        SongFixture::load(text);
        song->current = &song->tracks[0];
        return *song;
    }

    // One part statement; the numbered messages it printed.
    Lines run() {
        return test::messageCodes(capture([&] { runPart(*song); }));
    }
    Lines play(const std::string& text) {
        load(text);
        return run();
    }

    // Ends pass 2 and lists the format 0 file's events as "time name
    // arguments", without the end of track.
    Lines events() {
        Lines list;
        for (const test::ListedEvent& e : songEvents()) {
            if (e.decoded.find("EndOfTrack") == std::string::npos) list.push_back(e.time + " " + e.decoded);
        }
        return list;
    }
};

TEST_F(ChordsTest, NotesStartTogetherAndShareTheLength) {
    const struct {
        const char* text;
        std::int32_t time;
        int noteCount;
        int octave;
        Lines events;
    } cases[] = {
        {"\\(CEG)4;", 48, 3, 4,
         {"0 NoteOn ch1 60 100", "0 NoteOn ch1 64 100", "0 NoteOn ch1 67 100", "42 NoteOn ch1 60 0",
          "42 NoteOn ch1 64 0", "42 NoteOn ch1 67 0"}},
        // The octave stays raised after the chord.
        {"\\(C>C)2;", 96, 2, 5,
         {"0 NoteOn ch1 60 100", "0 NoteOn ch1 72 100", "84 NoteOn ch1 60 0", "84 NoteOn ch1 72 0"}},
        {"\\(C(>20)E(Q+5)G)4;", 48, 3, 4,
         {"0 NoteOn ch1 60 120", "0 NoteOn ch1 64 100", "0 NoteOn ch1 67 100", "5 NoteOn ch1 64 0",
          "42 NoteOn ch1 60 0", "42 NoteOn ch1 67 0"}},
        // O and accidentals inside; other characters are passed over.
        {"\\( c x o5e- <g# )8;", 24, 3, 4,
         {"0 NoteOn ch1 60 100", "0 NoteOn ch1 75 100", "0 NoteOn ch1 68 100", "21 NoteOn ch1 60 0",
          "21 NoteOn ch1 75 0", "21 NoteOn ch1 68 0"}},
        // The remainders of chord lengths carry like those of notes.
        {"\\(C)5 \\(C)5 \\(C)5;", 115, 1, 4,
         {"0 NoteOn ch1 60 100", "33 NoteOn ch1 60 0", "38 NoteOn ch1 60 100", "71 NoteOn ch1 60 0",
          "76 NoteOn ch1 60 100", "110 NoteOn ch1 60 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), Lines{});
        EXPECT_EQ(track().time, c.time);
        EXPECT_EQ(track().noteCount, c.noteCount);
        EXPECT_EQ(track().octave, c.octave);
        EXPECT_EQ(song->groupFlags & GF_DEPTH_MASK, 0u);
        EXPECT_EQ(events(), c.events);
    }
}

TEST_F(ChordsTest, TiesContinueAllOrSomeOfTheNotes) {
    const struct {
        const char* text;
        Lines keys;  // of the notes still sounding
        Lines events;
    } cases[] = {
        {"\\(CEG)4 ^(E)4;", {"64"},
         {"0 NoteOn ch1 60 100", "0 NoteOn ch1 64 100", "0 NoteOn ch1 67 100", "42 NoteOn ch1 60 0",
          "42 NoteOn ch1 67 0", "90 NoteOn ch1 64 0"}},
        {"\\(CEG)4 ^(GC)4;", {"60", "67"},
         {"0 NoteOn ch1 60 100", "0 NoteOn ch1 64 100", "0 NoteOn ch1 67 100", "42 NoteOn ch1 64 0",
          "90 NoteOn ch1 60 0", "90 NoteOn ch1 67 0"}},
        {"\\(CEG)4 ^4;", {"60", "64", "67"},
         {"0 NoteOn ch1 60 100", "0 NoteOn ch1 64 100", "0 NoteOn ch1 67 100", "90 NoteOn ch1 60 0",
          "90 NoteOn ch1 64 0", "90 NoteOn ch1 67 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), Lines{});
        EXPECT_EQ(track().time, 96);
        Lines keys;
        for (int i = 0; i < track().noteCount; ++i) keys.push_back(std::to_string(track().notes[i].key));
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(events(), c.events);
    }
}

TEST_F(ChordsTest, EmptyBodyWritesNothingAndDoesNotAdvance) {
    EXPECT_EQ(play("\\( x )4 C4;"), (Lines{"E013"}));
    EXPECT_EQ(track().time, 48);
    EXPECT_EQ(events(), (Lines{"0 NoteOn ch1 60 100", "42 NoteOn ch1 60 0"}));
}

// The text ends the body and the chord takes the default length. A letter
// cut off by the end of the text is no note; error 13 comes once.
TEST_F(ChordsTest, EndOfTheTextEndsTheBody) {
    const struct {
        const char* text;
        Lines messages;
        std::int32_t time;
        Lines events;
    } cases[] = {
        {"R4 \\(CE(>5)", {}, 96,
         {"48 NoteOn ch1 60 100", "48 NoteOn ch1 64 105", "90 NoteOn ch1 60 0", "90 NoteOn ch1 64 0"}},
        {"R4 \\(CE", {"E013"}, 96, {"48 NoteOn ch1 60 100", "90 NoteOn ch1 60 0"}},
        {"R4 \\(C", {"E013"}, 48, {}},
        {"R4 \\(", {"E013"}, 48, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), c.messages);
        EXPECT_EQ(track().time, c.time);
        EXPECT_EQ(events(), c.events);
    }
}

TEST_F(ChordsTest, NotesBeyondSixteenAreWarnedOnceAndNotPlayed) {
    // 18 notes: C4..B4, C5..B5, C6..F6.
    EXPECT_EQ(play("\\(CDEFGAB>CDEFGAB>C(>27)DEF)4;"), (Lines{"W007"}));
    EXPECT_EQ(track().noteCount, MAX_CHORD_NOTES);
    EXPECT_EQ(track().notes[MAX_CHORD_NOTES - 1].key, 86);  // D6
    EXPECT_EQ(track().octave, 6);
    EXPECT_EQ(track().time, 48);
    const Lines list = events();
    EXPECT_EQ(list.size(), 2u * MAX_CHORD_NOTES);
    EXPECT_EQ(list[MAX_CHORD_NOTES - 1], "0 NoteOn ch1 86 100");
}

// Every note-on and note-off takes the first extra track free at its time;
// with none free, error 15 for each and a note that no tie can void.
TEST_F(ChordsTest, NotesTakeTheFirstFreeExtraTracks) {
    SongContext& ctx = load("R4 \\(CEG)4;");
    ctx.writers[1].time = 1000;
    EXPECT_EQ(run(), Lines{});
    ASSERT_EQ(track().noteCount, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(track().notes[i].offTrack, 0);
        EXPECT_GT(track().notes[i].offPos, 0);
    }
    // The note-offs all go to track 0; the note-ons after the first find
    // it taken until 90, pass track 1 and share track 2.
    EXPECT_EQ(ctx.writers[0].time, 90);
    EXPECT_EQ(ctx.writers[2].time, 48);
    EXPECT_EQ(ctx.writers[3].time, 0);

    SongContext& full = load("\\(CE)4;");
    for (TrackWriter& writer : full.writers) writer.time = 1000;
    EXPECT_EQ(run(), (Lines{"E015", "E015", "E015", "E015"}));
    ASSERT_EQ(track().noteCount, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(track().notes[i].offTrack, 0);
        EXPECT_EQ(track().notes[i].offPos, 0);
    }
    EXPECT_EQ(track().time, 48);
}

TEST_F(ChordsTest, OnlyTheFirstNoteStartsAReservedWaveform) {
    // A waveform on controller 11 that swings between 50 and 60 every
    // 12 steps.
    const std::int8_t swing[] = {0, 10, 12, -10, 12, WAVE_GO_TO, 1, 0, WAVE_END};
    const std::int16_t expression[] = {0xB0, 0x0B, -1};
    auto controllerEvents = [&](const std::string& text) {
        SongContext& ctx = load(text);
        std::copy(std::begin(swing), std::end(swing), ctx.waveforms[3].data);
        ctx.waveforms[3].unit = 1;
        fillWaveSlot(ctx, findFreeWaveSlot(ctx), 0, 3, 3, 50, expression);
        ctx.tracks[0].flags |= TF_WAVE_PER_NOTE;
        EXPECT_EQ(run(), Lines{});
        EXPECT_NE(track().flags & TF_WAVE_PER_NOTE, 0u);
        Lines controls;
        for (const std::string& e : events())
            if (e.find("NoteOn") == std::string::npos) controls.push_back(e);
        return controls;
    };
    const Lines single = controllerEvents("C4;");
    EXPECT_FALSE(single.empty());
    EXPECT_EQ(controllerEvents("\\(CEG)4;"), single);
}

}  // namespace
}  // namespace tarvo
