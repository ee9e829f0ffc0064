// Glides and waveforms compiled by the real program: each case is a song,
// the options it is compiled with, and the MIDI file it must give, as an
// event listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "smf/smf_dump.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// Checks pitch glides and waveform output by compiling one short song per row and comparing the
// events it gives. Every row of SONGS goes through expectSongListing with exit code 0, so rows
// with an error message rely on /IE, while a warning needs no option. A separate test compiles a
// faulty glide without /IE and looks at the result of compileSong directly. The type shares its
// name with one in another test file, and the unnamed namespace keeps the two apart.
struct Song {
    const char* name;
    std::vector<std::string> args;
    std::string source;
    const char* printed;  // must appear in the output; nullptr: no numbered message at all
    const char* listing;
};

// A waveform of two rises and a fall, a sixteenth note apart.
const std::string RISE_AND_FALL = "W: 3, 16, 10, 1, 10, 1, -20, 1;\n";

// A note that sounds alone on track 1, as every rejected waveform leaves it.
const char* const PLAIN_C4 = R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)";

// Track 1 takes every slot, so track 2 finds none and its note is plain.
std::string tooManyReservations() {
    // No blank follows the colon because each piece added below brings its own.
    std::string parts = "P:";
    // The count has to match the number of slots the compiler offers. Were there more than 24, the
    // reservation on track 2 would succeed, error 032 would not appear and the note would gain
    // control events.
    for (int i = 0; i < 24; ++i) parts += " \\WR(0,3,xB0,x0B,?)";
    // The waveform definition comes first, otherwise the reservations would fail with error 028
    // for an undefined waveform instead of running out. The comma starts track 2, whose note
    // therefore plays on channel 2.
    return RISE_AND_FALL + parts + ", \\WR(0,3,xB0,x0B,?) C4;\n";
}

// Must follow RISE_AND_FALL, which is read while this table is built. Bends are centred on 8192
// and scaled by the range sent before them: four semitones in a range of 12 give 8192 + 8192 * 4 /
// 12 = 10922. At 26 semitones in a range of 26 the sum would be 16384, so the largest value,
// 16383, is sent. Waveform steps add to the start value: from 5 come 5 and 15 at once, 25 after 12
// ticks and 5 after 24. In the portamento rows the new note starts before the old one ends, both
// at tick 48.
const Song SONGS[] = {
        {"percent_bends", {}, "P: O4 C4 % E4;\n", nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  46 B0 65 00 Control ch1 101 0
  47 B0 64 00 Control ch1 100 0
  48 B0 06 0C Control ch1 6 12
  48 E0 2A 55 PitchBend ch1 10922
  49 B0 65 7F Control ch1 101 127
  50 B0 64 7F Control ch1 100 127
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"percent_wider_than_two_octaves", {}, "P: C4 % >>D4;\n",
         "[Warning 005] ピッチベンドの幅が２オクターブを超えました\n",
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  46 B0 65 00 Control ch1 101 0
  47 B0 64 00 Control ch1 100 0
  48 B0 06 1A Control ch1 6 26
  48 E0 7F 7F PitchBend ch1 16383
  49 B0 65 7F Control ch1 101 127
  50 B0 64 7F Control ch1 100 127
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"percent_as_portamento", {"/P"}, "P: C4 % E4;\n", nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  48 B0 05 00 Control ch1 5 0
  48 B0 54 3C Control ch1 84 60
  48 90 40 64 NoteOn ch1 64 100
  48 90 3C 00 NoteOn ch1 60 0
  90 90 40 00 NoteOn ch1 64 0
  96 FF 2F 00 EndOfTrack
)"},
        {"dollar_portamento", {}, "P: C4 $ D4;\n", nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  48 B0 05 30 Control ch1 5 48
  48 B0 54 3C Control ch1 84 60
  48 90 3E 64 NoteOn ch1 62 100
  48 90 3C 00 NoteOn ch1 60 0
  90 90 3E 00 NoteOn ch1 62 0
  96 FF 2F 00 EndOfTrack
)"},
        {"underscore_ramp", {}, "P: C2 _D 0,4;\n", nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 B0 65 00 Control ch1 101 0
  0 B0 64 00 Control ch1 100 0
  0 B0 06 0C Control ch1 6 12
  0 E0 00 40 PitchBend ch1 8192
  0 90 3C 64 NoteOn ch1 60 100
  1 B0 65 7F Control ch1 101 127
  2 B0 64 7F Control ch1 100 127
  6 E0 50 40 PitchBend ch1 8272
  12 E0 20 41 PitchBend ch1 8352
  18 E0 70 41 PitchBend ch1 8432
  24 E0 40 42 PitchBend ch1 8512
  30 E0 10 43 PitchBend ch1 8592
  36 E0 60 43 PitchBend ch1 8672
  42 E0 30 44 PitchBend ch1 8752
  48 E0 00 45 PitchBend ch1 8832
  54 E0 50 45 PitchBend ch1 8912
  60 E0 20 46 PitchBend ch1 8992
  66 E0 70 46 PitchBend ch1 9072
  72 E0 40 47 PitchBend ch1 9152
  78 E0 10 48 PitchBend ch1 9232
  84 E0 60 48 PitchBend ch1 9312
  84 90 3C 00 NoteOn ch1 60 0
  90 E0 30 49 PitchBend ch1 9392
  96 E0 00 40 PitchBend ch1 8192
  96 FF 2F 00 EndOfTrack
)"},
        {"wave_now", {}, RISE_AND_FALL + "P: \\W(0,3,xB0,x0B,?) C2;\n", nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 B0 0B 00 Control ch1 11 0
  0 B0 0B 0A Control ch1 11 10
  0 90 3C 64 NoteOn ch1 60 100
  12 B0 0B 14 Control ch1 11 20
  24 B0 0B 00 Control ch1 11 0
  84 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"wave_every_note", {}, RISE_AND_FALL + "P: \\WR(5,3,xB0,x0B,?) C4 D4 \\WR# E4;\n", nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 B0 0B 05 Control ch1 11 5
  0 B0 0B 0F Control ch1 11 15
  0 90 3C 64 NoteOn ch1 60 100
  12 B0 0B 19 Control ch1 11 25
  24 B0 0B 05 Control ch1 11 5
  42 90 3C 00 NoteOn ch1 60 0
  48 B0 0B 05 Control ch1 11 5
  48 B0 0B 0F Control ch1 11 15
  48 90 3E 64 NoteOn ch1 62 100
  60 B0 0B 19 Control ch1 11 25
  72 B0 0B 05 Control ch1 11 5
  90 90 3E 00 NoteOn ch1 62 0
  96 90 40 64 NoteOn ch1 64 100
  138 90 40 00 NoteOn ch1 64 0
  144 FF 2F 00 EndOfTrack
)"},
        {"wave_number_out_of_range", {"/IE"}, "P: \\W(0,24,xB0,x0B,?) C4;\n", "[Error 020] 数値が範囲外です\n",
         PLAIN_C4},
        {"wave_not_defined", {"/IE"}, "P: \\WR(0,5,xB0,x0B,?) C4;\n", "[Error 028] 波形が定義されていません\n",
         PLAIN_C4},
        {"wave_without_arguments", {"/IE"}, "P: \\W C4;\n", "[Error 033] 文法が違います\n", PLAIN_C4},
        {"wave_slots_run_out", {"/IE"}, tooManyReservations(), "[Error 032] 多すぎます\n",
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 91 3C 64 NoteOn ch2 60 100
  42 91 3C 00 NoteOn ch2 60 0
  48 FF 2F 00 EndOfTrack
)"},
};

// A new directory for each row keeps an earlier song's MIDI file from being taken for this one's.
TEST(Glides, ListingsMatch) {
    for (const Song& s : SONGS) {
        SCOPED_TRACE(s.name);
        test::TempDir cwd;
        // Rows with a null printed also prove that the glide gives no warning, since printedText
        // then returns an empty list.
        test::expectSongListing(cwd, s.name, s.args, s.source, 0, test::printedText(s.printed), s.listing);
    }
}

// Without /IE an error ends the run after pass 2 with exit code 2.
TEST(Glides, ErrorStopsTheRun) {
    test::TempDir cwd;
    // The empty list leaves out /IE, which is the point of this case. compileSong only reports
    // what happened, so the checks follow here; it asks for a MIDI file only after exit code 0.
    test::SongRun song = test::compileSong(cwd, "bad_bend", "P: C4 _H;\n", {});
    EXPECT_EQ(song.run.exitCode, 2) << song.run.out;
    // Naming the character in the expected text shows that the H after the underscore was refused,
    // not some other part of the song.
    EXPECT_NE(song.run.out.find("[Error 021] 未定義の文字'H'があります"), std::string::npos) << song.run.out;
    // The temporary files must be gone on the error path too, not just after a completed run.
    EXPECT_FALSE(song.tempFilesLeft);
}

}  // namespace
}  // namespace tarvo
