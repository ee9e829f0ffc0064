// Notes, rests, ties and lengths played from part text on track 1, read
// back from the track state and from the MIDI file that pass 3 writes.
#include "part/notes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/limits.h"
#include "base/messages.h"
#include "base/settings.h"
#include "events/song_context.h"
#include "platform/bytes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using Events = std::vector<std::string>;

class NotesTest : public testing::Test, protected test::SongFixture {
  protected:
    // A new song whose pass 2 reads text, acting on track 1.
    SongContext& load(const std::string& text, int compatLevel = 0) {
        fresh();
        settings().compatLevel = compatLevel;
        strays.clear();
        feed(text);
        startSong();
        song->current = &song->tracks[0];
        return *song;
    }

    // Reads the commands as the part dispatcher does, up to a ';' or the
    // end of the text. The diagnostics' console output is dropped.
    void run() {
        SongContext& ctx = *song;
        testing::internal::CaptureStdout();
        for (;;) {
            int c = nextNonBlank(*ctx.input);
            if (ctx.input->atEnd || c == ';') break;
            c = toUpper(c);
            if (c >= 'A' && c <= 'G') {
                noteCommand(ctx, c);
                continue;
            }
            switch (c) {
                case 'P':
                case 'R': restCommand(ctx); break;
                case '^': tieCommand(ctx); break;
                case '&': slurCommand(ctx); break;
                case 'L': defaultLengthCommand(ctx); break;
                case 'Q': gateCommand(ctx); break;
                case '~': keySignatureCommand(ctx); break;
                case '\\':
                    if (toUpper(nextNonBlank(*ctx.input)) == 'Z') zeroLengthCommand(ctx);
                    break;
                default: strays += static_cast<char>(c); break;
            }
        }
        testing::internal::GetCapturedStdout();
    }

    SongContext& play(const std::string& text) {
        load(text);
        run();
        return *song;
    }

    // Ends pass 2, writes the file as format 0 and lists its events as
    // "time name arguments", without the bytes.
    Events events() {
        Events list;
        for (const test::ListedEvent& e : songEvents()) list.push_back(e.time + " " + e.decoded);
        return list;
    }

    std::string strays;  // characters that no command here took
};

TEST_F(NotesTest, QuarterNoteSoundsSevenEighthsOfItsLength) {
    play("C4");
    EXPECT_EQ(events(), (Events{"0 NoteOn ch1 60 100", "42 NoteOn ch1 60 0", "48 EndOfTrack"}));
}

TEST_F(NotesTest, LengthsAddUpAsWritten) {
    const struct {
        const char* text;
        std::int32_t steps;
    } cases[] = {
        {"C", 48},
        {"C4.", 72},
        {"C4..", 84},
        {"C2-8", 72},
        {"C2-4-8", 72},  // each '-' takes away all that follows: 96 - (48 - 24)
        {"C96/", 96},
        {"C4./", 4},
        {"R/", 48},  // no step count: the default length
        {"C0", 384},
        {"C0.", 576},
        {"\\Z8 C0", 24},
        {"\\Z(2^4) C0", 144},
        {"\\ZZ C0", 0},
        {"L8 C C C", 72},
        {"L3 C C C", 192},
        {"C5 C5 C5 C5 C5", 192},
        {"L5 C C R C C", 192},
        {"C3 C3 C3", 192},
        {"P4 R8", 72},
    };
    for (const auto& c : cases) {
        play(std::string(c.text) + ";");
        EXPECT_EQ(track().time, c.steps) << c.text;
        EXPECT_EQ(diagnostics().errorNumber, 0) << c.text;
    }
}

TEST_F(NotesTest, RemaindersCarryIntoTheThirdAndFifthOfFiveNotes) {
    play("C5 C5 C5 C5 C5");
    Events onsets;
    for (const std::string& e : events())
        if (e.ends_with(" 100")) onsets.push_back(e.substr(0, e.find(' ')));
    EXPECT_EQ(onsets, (Events{"0", "38", "76", "115", "153"}));
}

TEST_F(NotesTest, KeysFollowOctaveAccidentalsAndKeySignature) {
    const struct {
        int octave;
        const char* text;
        int key;
    } cases[] = {
        {4, "C", 60},          {-1, "C", 0},          {9, "B", 3},           {-1, "C-", 127},
        {4, "C#", 61},         {4, "C++", 62},        {4, "E-", 63},         {4, "C+/", 60},
        {4, "~F+ F", 66},      {4, "~F+ F/", 65},     {4, "~F+ F-", 64},     {4, "~F+ F+", 66},
        {4, "~F++ F", 67},     {4, "~F+/ F", 65},     {4, "~F+ G", 67},      {4, "~b- b", 70},
    };
    for (const auto& c : cases) {
        load(std::string(c.text) + ";");
        track().octave = static_cast<std::int8_t>(c.octave);
        run();
        EXPECT_EQ(track().notes[0].key, c.key) << c.text << " octave " << c.octave;
    }
    // The key signature is the song's, for every track.
    load("~F+; F;");
    run();
    song->current = &song->tracks[1];
    run();
    EXPECT_EQ(song->tracks[1].notes[0].key, 66);
}

TEST_F(NotesTest, ModifiersSetTheVelocityOfOneNote) {
    const struct {
        const char* text;
        const char* noteOn;
    } cases[] = {
        {"C(V80)4", "0 NoteOn ch1 60 80"},
        {"C(100)4", "0 NoteOn ch1 60 0"},  // the '1' stands for the V
        {"C(>10)4", "0 NoteOn ch1 60 110"},
        {"C(<20)4", "0 NoteOn ch1 60 80"},
        {"C(V50 >5)4", "0 NoteOn ch1 60 105"},
        {"C(>100)4", "0 NoteOn ch1 60 127"},
        {"C(<200)4", "0 NoteOn ch1 60 0"},
        {"C(V300)4", "0 NoteOn ch1 60 127"},
        {"C (V80) 4", "0 NoteOn ch1 60 80"},
        {"C(V90", "0 NoteOn ch1 60 90"},  // the text ends inside
    };
    for (const auto& c : cases) {
        play(c.text);
        EXPECT_EQ(track().velocity, 100) << c.text;
        EXPECT_EQ(events().front(), c.noteOn) << c.text;
    }
}

TEST_F(NotesTest, GateSetsWhenTheNoteOffComes) {
    const struct {
        const char* text;
        const char* noteOff;
    } cases[] = {
        {"Q8 C4", "48 NoteOn ch1 60 0"},
        {"Q7 C4", "42 NoteOn ch1 60 0"},
        {"Q+10 C4", "10 NoteOn ch1 60 0"},
        {"Q+0 C4", "0 NoteOn ch1 60 0"},  // the note-off at the note's own time
        {"Q-2 C4", "46 NoteOn ch1 60 0"},
        {"Q-60 C4", "0 NoteOn ch1 60 0"},  // never before its note-on
        {"Q/8 C4", "24 NoteOn ch1 60 0"},
        {"Q/+8 C4", "24 NoteOn ch1 60 0"},
        {"Q/-16 C4", "36 NoteOn ch1 60 0"},  // a negative length counts back from the end
        {"Q(4) Q2 C4", "24 NoteOn ch1 60 0"},
        {"Q(128) Q64 C4", "24 NoteOn ch1 60 0"},
        {"Q64 Q(128) C4", "384 NoteOn ch1 60 0"},  // the unit applies to later Q only
        {"C(Q+10)4", "10 NoteOn ch1 60 0"},
        {"Q8 C(Q4)4", "24 NoteOn ch1 60 0"},
    };
    for (const auto& c : cases) {
        play(c.text);
        EXPECT_EQ(track().time, 48) << c.text;
        EXPECT_EQ(diagnostics().errorNumber, 0) << c.text;
        const Events list = events();
        ASSERT_GE(list.size(), 2u) << c.text;
        EXPECT_EQ(list[1], c.noteOff) << c.text;
    }
    // A note's own gate leaves the track's alone.
    play("Q8 C(Q4)4 D4");
    EXPECT_EQ(track().gate, 128);
}

TEST_F(NotesTest, GateBeyondTheLengthWritesTheNoteOffAhead) {
    play("Q+200 C4 Q+60 D4");
    EXPECT_EQ(track().time, 96);
    EXPECT_EQ(song->writers[0].time, 200);
    EXPECT_EQ(song->writers[1].time, 108);  // earlier than what the first extra track holds
    EXPECT_EQ(events(), (Events{"0 NoteOn ch1 60 100", "48 NoteOn ch1 62 100", "108 NoteOn ch1 62 0",
                                "200 NoteOn ch1 60 0", "200 EndOfTrack"}));
}

TEST_F(NotesTest, TiesAndSlursMoveNoteOffs) {
    const struct {
        const char* text;
        Events events;
    } cases[] = {
        {"C4 ^4", {"0 NoteOn ch1 60 100", "90 NoteOn ch1 60 0", "96 EndOfTrack"}},
        {"C4 ^(C)4", {"0 NoteOn ch1 60 100", "90 NoteOn ch1 60 0", "96 EndOfTrack"}},
        {"C4 ^(<>C)4", {"0 NoteOn ch1 60 100", "90 NoteOn ch1 60 0", "96 EndOfTrack"}},
        {"C4 ^4(Q+10)", {"0 NoteOn ch1 60 100", "58 NoteOn ch1 60 0", "96 EndOfTrack"}},
        {"C4 ^4 ^4", {"0 NoteOn ch1 60 100", "138 NoteOn ch1 60 0", "144 EndOfTrack"}},
        {"C4 R4 ^4", {"0 NoteOn ch1 60 100", "42 NoteOn ch1 60 0", "144 EndOfTrack"}},
        {"Q+60 C4 ^4", {"0 NoteOn ch1 60 100", "108 NoteOn ch1 60 0", "108 EndOfTrack"}},
        {"C4 & D4", {"0 NoteOn ch1 60 100", "48 NoteOn ch1 60 0", "48 NoteOn ch1 62 100", "90 NoteOn ch1 62 0",
                     "96 EndOfTrack"}},
        {"C4 & & D4", {"0 NoteOn ch1 60 100", "48 NoteOn ch1 60 0", "48 NoteOn ch1 62 100", "90 NoteOn ch1 62 0",
                       "96 EndOfTrack"}},
    };
    for (const auto& c : cases) {
        play(c.text);
        EXPECT_EQ(diagnostics().errorNumber, 0) << c.text;
        EXPECT_EQ(events(), c.events) << c.text;
    }
}

TEST_F(NotesTest, TieOfANoteNotSoundingActsAsARest) {
    play("C4 ^(>C)4");
    EXPECT_EQ(diagnostics().errorNumber, ERR_NO_NOTE_BEFORE_TIE);
    EXPECT_EQ(track().octave, 5);
    EXPECT_EQ(track().time, 96);
    EXPECT_EQ(events(), (Events{"0 NoteOn ch1 60 100", "42 NoteOn ch1 60 0", "96 EndOfTrack"}));
}

TEST_F(NotesTest, MistakesAreReportedAndChangeNothing) {
    const struct {
        const char* text;
        int error;
    } cases[] = {
        {"C", ERR_NOTE_MISSING},
        {"C#", ERR_NOTE_MISSING},
        {"~1", ERR_NOTE_MISSING},
        {"Q", ERR_NUMBER_MISSING},
        {"Q+", ERR_NUMBER_MISSING},
        {"Q()", ERR_NUMBER_MISSING},
        {"Q9999", ERR_NUMBER_RANGE},
        {"Q(0)", ERR_NUMBER_RANGE},
        {"Q(129)", ERR_NUMBER_RANGE},
        {"Q(4 C4", ERR_UNDEFINED_CHAR_PLAIN},
        {"C(V)4", ERR_NUMBER_MISSING},
        {"C4 ^(E)4", ERR_NO_NOTE_BEFORE_TIE},
        {"C4 ^(X)4", ERR_UNDEFINED_IN_TIE},
    };
    for (const auto& c : cases) {
        play(c.text);
        EXPECT_EQ(diagnostics().errorNumber, c.error) << c.text;
        EXPECT_EQ(track().gate, 112) << c.text;
        EXPECT_EQ(track().gateUnit, 8) << c.text;
        EXPECT_EQ(track().velocity, 100) << c.text;
    }
    for (const char* text : {"Q()", "Q(4 C4", "C4 ^(X)4"}) {
        play(text);
        EXPECT_EQ(strays, std::string(text) == "C4 ^(X)4" ? ")4" : "") << text;
    }
}

// At the end the stream hands its last byte out again after a put-back; a
// loop that did not stop there would read these '.', '-', '(' or '^' for ever.
TEST_F(NotesTest, ReadingStopsAtTheEndOfTheText) {
    for (const char* text : {"C4.", "C4..", "C4-", "C4-8-", "C(", "C(V80", "C(Q", "C4^", "C4 ^(", "C4 ^(C",
                             "R.", "L4.", "Q/", "Q(", "\\Z(", "\\Z4^", "~F", "~F+", "C4 &"}) {
        play(text);
        EXPECT_GE(track().time, 0) << text;
    }
}

// Lengths saturate instead of wrapping; a track moved past the latest time
// that a delta can reach ends the run (error 14), and up to it all is well.
TEST_F(NotesTest, HugeLengthsStopAtTheEndOfTime) {
    play("\\Z2147483647/ L0....");
    EXPECT_EQ(track().defaultLength, INT32_MAX);
    play("C268435000/ R455/");
    EXPECT_EQ(track().time, MAX_TRACK_TIME);
    EXPECT_EQ(diagnostics().errorNumber, 0);
    testing::FLAGS_gtest_death_test_style = "fast";  // the fixture's directories stay the parent's
    for (const char* text : {"C2147483647/", "R268435455/ C1/"})
        EXPECT_EXIT(play(text), testing::ExitedWithCode(EXIT_FATAL), "") << text;
}

TEST_F(NotesTest, BendLeftOffCentreIsCentredBeforeTheNextNote) {
    load("D4");
    track().flags = TF_BEND_ACTIVE | TF_PORTA_TIME_SENT;
    track().noteCount = 1;
    run();
    EXPECT_EQ(track().flags, TF_PORTA_TIME_SENT);
    Events list = events();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list[0].rfind("0 PitchBend ch1", 0), 0u) << list[0];
    EXPECT_EQ(list[1], "0 NoteOn ch1 62 100");
    // A pending glide bends to the note instead of striking it.
    load("D4");
    track().flags = TF_BEND_GLIDE | TF_BEND_ACTIVE;
    track().noteCount = 1;
    run();
    for (const std::string& event : events()) EXPECT_EQ(event.find("NoteOn ch1 62 100"), std::string::npos) << event;
}

TEST_F(NotesTest, HeldNoteOffFollowsTheNextNoteOn) {
    load("D4");
    track().flags = TF_HELD_NOTE_OFF;
    track().notes[0].key = 55;
    track().noteCount = 1;
    run();
    EXPECT_EQ(track().flags, 0u);
    EXPECT_EQ(events(), (Events{"0 NoteOn ch1 62 100", "0 NoteOn ch1 55 0", "42 NoteOn ch1 62 0", "48 EndOfTrack"}));
}

TEST_F(NotesTest, ZelModeScalesVelocityAndFixesKeys) {
    const struct {
        int level;
        int track;
        std::uint8_t fixedKey;
        const char* noteOn;
    } cases[] = {
        {1, 0, 0, "0 NoteOn ch1 60 72"},   // (100 - 64) * 2
        {1, 3, 0, "0 NoteOn ch4 60 100"},  // the SSG tracks keep theirs
        {1, 0, 36, "0 NoteOn ch1 36 72"},
        {2, 0, 0, "24 NoteOn ch1 60 112"},   // every melodic note at 120, after the SSG set-up
        {2, 0, 36, "24 NoteOn ch1 36 72"},   // a rhythm voice keeps its velocity
        {2, 3, 0, "24 NoteOn ch4 60 120"},
    };
    for (const auto& c : cases) {
        load("C4", c.level);
        song->current = &song->tracks[c.track];
        song->current->fixedKey = c.fixedKey;
        run();
        const Events list = events();
        const auto noteOn = std::find_if(list.begin(), list.end(), [](const std::string& e) {
            return e.find("NoteOn") != std::string::npos;
        });
        ASSERT_NE(noteOn, list.end());
        EXPECT_EQ(*noteOn, c.noteOn) << c.level << " " << c.track;
    }
}

// A length read in place counts what the full way counts: the same text
// with a column marker inside (which only the full way reads) gives the
// same length and leaves the stream before the same byte and column, one
// read more for the marker.
TEST_F(NotesTest, LengthReadInPlaceCountsReadsAsTheFullWay) {
    struct Read {
        std::int32_t length;
        int next;
        int column;
        std::int64_t reads;
    };
    const auto readFrom = [this](const std::string& text) {
        SongContext& ctx = load(text);
        const std::int64_t before = ctx.input->charsRead;
        const std::int32_t length = readLength(ctx);
        const int column = ctx.input->column;
        const std::int64_t reads = ctx.input->charsRead - before;
        return Read{length, ctx.input->getChar(), column, reads};
    };
    constexpr char COLUMN_AFTER_DOT = 2;  // the column a marker before 'r' would keep
    const Read plain = readFrom("8.r");
    const Read marked = readFrom(std::string{'8', '.', COLUMN_MARKER, COLUMN_AFTER_DOT, 0, 'r'});
    EXPECT_EQ(plain.length, marked.length);
    EXPECT_EQ(plain.next, 'r');
    EXPECT_EQ(marked.next, 'r');
    EXPECT_EQ(plain.column, marked.column);
    EXPECT_EQ(plain.reads + 1, marked.reads);
}

}  // namespace
}  // namespace tarvo
