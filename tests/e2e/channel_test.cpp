// Velocity and channel commands compiled by the real program: each case is
// a song, the options it is compiled with, and the listing of the MIDI file
// it must give.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "smf/smf_dump.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// One song and its expected result. The name doubles as the stem of the .mml and .mid files, so it
// must be fit for a file name. The options go in front of the song's name on the command line.
struct ChannelSong {
    const char* name;
    std::vector<std::string> args;
    const char* source;
    const char* listing;
};

// With division 48 a quarter note lasts 48 steps and sounds for 42. V(100,40,1) falls by 60 over
// the 192 steps of a whole note, so the note at step 48 gets 100 - 60 * 48 / 192 = 85. @D10 and
// @D-10 give values equally far from the centre 8192: 38 * 128 + 52 = 4916 and 89 * 128 + 76 =
// 11468, each 3276 away.
const ChannelSong SONGS[] = {
        {"tempo_program_velocity", {}, "P: T120 @1 V(100,40,1) L4 C C C C C;\n",
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 51 03 07 A1 20 Tempo 500000 us 120 bpm
  0 FF 2F 00 EndOfTrack
track 2
  0 C0 00 Program ch1 0
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3C 55 NoteOn ch1 60 85
  90 90 3C 00 NoteOn ch1 60 0
  96 90 3C 46 NoteOn ch1 60 70
  138 90 3C 00 NoteOn ch1 60 0
  144 90 3C 37 NoteOn ch1 60 55
  186 90 3C 00 NoteOn ch1 60 0
  192 90 3C 28 NoteOn ch1 60 40
  234 90 3C 00 NoteOn ch1 60 0
  240 FF 2F 00 EndOfTrack
)"},
        {"zel_voices_and_pan", {"/Y1"}, "P: @58 C8 @P100 D8, @0 C4;\n",
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 99 28 48 NoteOn ch10 40 72
  21 99 28 00 NoteOn ch10 40 0
  24 B9 0A 32 Control ch10 10 50
  24 99 28 48 NoteOn ch10 40 72
  45 99 28 00 NoteOn ch10 40 0
  48 FF 2F 00 EndOfTrack
track 3
  0 C1 06 Program ch2 6
  0 91 30 48 NoteOn ch2 48 72
  42 91 30 00 NoteOn ch2 48 0
  48 FF 2F 00 EndOfTrack
)"},
        {"zel_detune_and_rhythm", {"/Y1"}, "P: \\T4 @D10 @5 C8, @D-10;\nP: \\T10 @16 @D3 @D1 R8 @D1;\n",
         R"(header format 1 tracks 4 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 B3 65 00 Control ch4 101 0
  0 B3 64 01 Control ch4 100 1
  0 B3 06 26 Control ch4 6 38
  0 B3 26 34 Control ch4 38 52
  0 99 26 64 NoteOn ch10 38 100
  21 99 26 00 NoteOn ch10 38 0
  24 FF 2F 00 EndOfTrack
track 3
  0 B4 65 00 Control ch5 101 0
  0 B4 64 01 Control ch5 100 1
  0 B4 06 59 Control ch5 6 89
  0 B4 26 4C Control ch5 38 76
  0 FF 2F 00 EndOfTrack
track 4
  0 99 24 48 NoteOn ch10 36 72
  0 99 26 7F NoteOn ch10 38 127
  1 99 24 00 NoteOn ch10 36 0
  1 99 26 00 NoteOn ch10 38 0
  24 99 24 48 NoteOn ch10 36 72
  25 99 24 00 NoteOn ch10 36 0
  25 FF 2F 00 EndOfTrack
)"},
};

TEST(ChannelCommands, ListingsMatch) {
    for (const ChannelSong& s : SONGS) {
        SCOPED_TRACE(s.name);
        test::TempDir cwd;
        // Exit code 0 and an empty list of texts mean that the song must compile without one
        // numbered error or warning.
        test::expectSongListing(cwd, s.name, s.args, s.source, 0, {}, s.listing);
    }
}

}  // namespace
}  // namespace tarvo
