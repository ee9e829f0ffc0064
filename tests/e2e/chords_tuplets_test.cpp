// Chords and tuplets compiled by the real program: each case is a song, the
// options it is compiled with, and the MIDI file it must give, as an event
// listing (nullptr: no file may be written).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "smf/smf_dump.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

struct Song {
    const char* name;
    std::vector<std::string> args;
    const char* source;
    int exitCode;
    const char* printed;  // must appear in the output; nullptr: no numbered message at all
    const char* listing;
};

const Song SONGS[] = {
        // A track of chords alone still gets its chunk.
        {"chord_triad", {}, "P: \\(CEG)4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  0 90 40 64 NoteOn ch1 64 100
  0 90 43 64 NoteOn ch1 67 100
  42 90 3C 00 NoteOn ch1 60 0
  42 90 40 00 NoteOn ch1 64 0
  42 90 43 00 NoteOn ch1 67 0
  48 FF 2F 00 EndOfTrack
)"},
        {"chord_octave_stays", {}, "P: \\(C>C)2 C4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  0 90 48 64 NoteOn ch1 72 100
  84 90 3C 00 NoteOn ch1 60 0
  84 90 48 00 NoteOn ch1 72 0
  96 90 48 64 NoteOn ch1 72 100
  138 90 48 00 NoteOn ch1 72 0
  144 FF 2F 00 EndOfTrack
)"},
        {"chord_tie_one_note", {}, "P: \\(CEG)4 ^(E)4 D4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  0 90 40 64 NoteOn ch1 64 100
  0 90 43 64 NoteOn ch1 67 100
  42 90 3C 00 NoteOn ch1 60 0
  42 90 43 00 NoteOn ch1 67 0
  90 90 40 00 NoteOn ch1 64 0
  96 90 3E 64 NoteOn ch1 62 100
  138 90 3E 00 NoteOn ch1 62 0
  144 FF 2F 00 EndOfTrack
)"},
        {"triplet", {}, "P: L8 {CDE}4 C4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  14 90 3C 00 NoteOn ch1 60 0
  16 90 3E 64 NoteOn ch1 62 100
  30 90 3E 00 NoteOn ch1 62 0
  32 90 40 64 NoteOn ch1 64 100
  46 90 40 00 NoteOn ch1 64 0
  48 90 3C 64 NoteOn ch1 60 100
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
        // 19, 19, 19, 19, 20 steps.
        {"quintuplet_carry", {}, "P: L4 {CDEFG}2;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  16 90 3C 00 NoteOn ch1 60 0
  19 90 3E 64 NoteOn ch1 62 100
  35 90 3E 00 NoteOn ch1 62 0
  38 90 40 64 NoteOn ch1 64 100
  54 90 40 00 NoteOn ch1 64 0
  57 90 41 64 NoteOn ch1 65 100
  73 90 41 00 NoteOn ch1 65 0
  76 90 43 64 NoteOn ch1 67 100
  93 90 43 00 NoteOn ch1 67 0
  96 FF 2F 00 EndOfTrack
)"},
        // The rest keeps its eighth (24 steps) after the error.
        {"tuplet_number_length", {"/IE"}, "P: L8 {CR8E}4;\n", 0,
         "[Error 024] 連符の中ではこのコマンドは使用できません\n",
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  14 90 3C 00 NoteOn ch1 60 0
  40 90 40 64 NoteOn ch1 64 100
  54 90 40 00 NoteOn ch1 64 0
  56 FF 2F 00 EndOfTrack
)"},
        {"tuplet_text_ends", {"/IE"}, "P: C4 L8 {C D", 0, "[Error 025] 連符が途中で終わりました\n",
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
        {"tuplet_unclosed_fails", {}, "P: L8 {C D;\n", 2, "[Error 025] 連符が途中で終わりました\n", nullptr},
};

TEST(ChordsTuplets, ListingsMatch) {
    for (const Song& s : SONGS) {
        SCOPED_TRACE(s.name);
        test::TempDir cwd;
        test::expectSongListing(cwd, s.name, s.args, s.source, s.exitCode, test::printedText(s.printed), s.listing);
    }
}

}  // namespace
}  // namespace tarvo
