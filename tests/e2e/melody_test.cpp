// Melodies compiled by the real program: each case is a song, the options
// it is compiled with, and the MIDI file it must give, as an event listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "smf/smf_dump.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// Feeds short song sources through the compiler one at a time and checks exit status, messages and
// the resulting event listing. The cases are plain data: a row of the table holds the input and
// all the expected results, and a single loop hands its fields to the shared helper
// test::expectSongListing, so covering new behaviour means adding a row and no new code. Rows
// share no state, since the loop gives each one its own TempDir. Rows are filled by position, so
// the order of the fields here must match the order of the values in the table.
struct Melody {
    // Used twice by the loop: as the trace label shown with a failure, and as the song name given
    // to the helper. Keep it unique so that a failure leads to one row, and keep it to characters
    // that are fit for a file name.
    const char* name;
    // An empty list compiles with the defaults. The rows that expect an "[Error ...]" message pass
    // "/IE" and still expect exit code 0 and a full listing; positions_test.cpp shows songs with
    // errors ending in 1 or 2 without it. "/SN" silences the step check but changes no events:
    // step_check_hidden has the same source and listing as steps_out_of_line, and differs in
    // expecting no message.
    std::vector<std::string> args;
    // C++ escapes are resolved before the compiler sees the text, so "\\T3" arrives as \T3 and
    // "\'" as a plain quote. Commas in a P statement move on to the next track, counted from the
    // selected one: "P: \\T3 C4, D4;" puts C4 on channel 3 and D4 on channel 4.
    const char* source;
    // Zero in all rows, including those that expect a warning or an error message, so a message
    // alone does not imply a failing status here.
    int exitCode;
    // The text may run over several lines, which pins the details as well as the message number.
    // In steps_out_of_line, "1:48 / 2:96" gives the track lengths in steps: one quarter note is
    // 48, two are 96.
    const char* printed;  // must appear in the output; nullptr: no numbered message at all
    // Event rows give the time in steps from the start of the chunk, the raw bytes, then their
    // decoded form. "42 90 3C 00 NoteOn ch1 60 0" is status 90 (note on, channel 1), key 3C = 60
    // and velocity 0, which ends the note. A note sounds for 7/8 of its length: C4 lasts 48 and
    // stops at 42, D2 lasts 96 and stops after 84, E8 lasts 24 and stops after 21. With a tie the
    // cut applies to the last part alone, so C4 ^4 stops at 48 + 42 = 90, not 84.
    const char* listing;
};

// Several rows pin rules that are easy to break. Fifths last 192 / 5 = 38.4 steps and the fraction
// is carried, so notes start at 0, 38, 76, 115 and 153 and the track ends at 192 exactly; rounding
// each length to 38 would end it at 190. A jump count is the number of jumps, so 2 plays the note
// three times, while 0 still jumps once. A repeat without a number plays twice. @T2 moves track 1
// from 48 to track 2's end at 96. An octave set inside one voice of a group does not reach the
// next voice or the notes after the group.
const Melody MELODIES[] = {
        {"two_tracks_in_step", {}, "P: C4 D4 E4 F4, C2 C2;\n", 0, nullptr,
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3E 64 NoteOn ch1 62 100
  90 90 3E 00 NoteOn ch1 62 0
  96 90 40 64 NoteOn ch1 64 100
  138 90 40 00 NoteOn ch1 64 0
  144 90 41 64 NoteOn ch1 65 100
  186 90 41 00 NoteOn ch1 65 0
  192 FF 2F 00 EndOfTrack
track 3
  0 91 3C 64 NoteOn ch2 60 100
  84 91 3C 00 NoteOn ch2 60 0
  96 91 3C 64 NoteOn ch2 60 100
  180 91 3C 00 NoteOn ch2 60 0
  192 FF 2F 00 EndOfTrack
)"},
        {"steps_out_of_line", {}, "P: C4, C4 C4;\n", 0, "[Warning 001] ステップがずれています:\n1:48 / 2:96\n",
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
track 3
  0 91 3C 64 NoteOn ch2 60 100
  42 91 3C 00 NoteOn ch2 60 0
  48 91 3C 64 NoteOn ch2 60 100
  90 91 3C 00 NoteOn ch2 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"one_track_never_warns", {}, "P: C4 D2 E8;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3E 64 NoteOn ch1 62 100
  132 90 3E 00 NoteOn ch1 62 0
  144 90 40 64 NoteOn ch1 64 100
  165 90 40 00 NoteOn ch1 64 0
  168 FF 2F 00 EndOfTrack
)"},
        {"step_check_hidden", {"/SN"}, "P: C4, C4 C4;\n", 0, nullptr,
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
track 3
  0 91 3C 64 NoteOn ch2 60 100
  42 91 3C 00 NoteOn ch2 60 0
  48 91 3C 64 NoteOn ch2 60 100
  90 91 3C 00 NoteOn ch2 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"lower_case", {}, "p: o5 c4 d8 r8;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 48 64 NoteOn ch1 72 100
  42 90 48 00 NoteOn ch1 72 0
  48 90 4A 64 NoteOn ch1 74 100
  69 90 4A 00 NoteOn ch1 74 0
  96 FF 2F 00 EndOfTrack
)"},
        {"repeat_twice", {}, "P: |C|;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3C 64 NoteOn ch1 60 100
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"repeat_once", {}, "P: |C|1;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
        {"repeat_three_times", {}, "P: |CDE|3;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3E 64 NoteOn ch1 62 100
  90 90 3E 00 NoteOn ch1 62 0
  96 90 40 64 NoteOn ch1 64 100
  138 90 40 00 NoteOn ch1 64 0
  144 90 3C 64 NoteOn ch1 60 100
  186 90 3C 00 NoteOn ch1 60 0
  192 90 3E 64 NoteOn ch1 62 100
  234 90 3E 00 NoteOn ch1 62 0
  240 90 40 64 NoteOn ch1 64 100
  282 90 40 00 NoteOn ch1 64 0
  288 90 3C 64 NoteOn ch1 60 100
  330 90 3C 00 NoteOn ch1 60 0
  336 90 3E 64 NoteOn ch1 62 100
  378 90 3E 00 NoteOn ch1 62 0
  384 90 40 64 NoteOn ch1 64 100
  426 90 40 00 NoteOn ch1 64 0
  432 FF 2F 00 EndOfTrack
)"},
        {"comment_to_line_end", {}, "P: C4 :: D4; E4\n D4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3E 64 NoteOn ch1 62 100
  90 90 3E 00 NoteOn ch1 62 0
  96 FF 2F 00 EndOfTrack
)"},
        {"select_then_next_track", {}, "P: \\T3 C4, D4;\n", 0, nullptr,
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 92 3C 64 NoteOn ch3 60 100
  42 92 3C 00 NoteOn ch3 60 0
  48 FF 2F 00 EndOfTrack
track 3
  0 93 3E 64 NoteOn ch4 62 100
  42 93 3E 00 NoteOn ch4 62 0
  48 FF 2F 00 EndOfTrack
)"},
        {"no_track_after_32", {"/IE"}, "P: \\T32 C4, D4;\n", 0, "[Error 017] 32トラックまでです\n",
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 9F 3C 64 NoteOn ch16 60 100
  42 9F 3C 00 NoteOn ch16 60 0
  48 9F 3E 64 NoteOn ch16 62 100
  90 9F 3E 00 NoteOn ch16 62 0
  96 FF 2F 00 EndOfTrack
)"},
        {"fifths_carry", {}, "P: C5 C5 C5 C5 C5;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  33 90 3C 00 NoteOn ch1 60 0
  38 90 3C 64 NoteOn ch1 60 100
  71 90 3C 00 NoteOn ch1 60 0
  76 90 3C 64 NoteOn ch1 60 100
  110 90 3C 00 NoteOn ch1 60 0
  115 90 3C 64 NoteOn ch1 60 100
  148 90 3C 00 NoteOn ch1 60 0
  153 90 3C 64 NoteOn ch1 60 100
  187 90 3C 00 NoteOn ch1 60 0
  192 FF 2F 00 EndOfTrack
)"},
        {"tie", {}, "P: C4 ^4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"octaves", {}, "P: O5 C4 < C4 >> C4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 48 64 NoteOn ch1 72 100
  42 90 48 00 NoteOn ch1 72 0
  48 90 3C 64 NoteOn ch1 60 100
  90 90 3C 00 NoteOn ch1 60 0
  96 90 54 64 NoteOn ch1 84 100
  138 90 54 00 NoteOn ch1 84 0
  144 FF 2F 00 EndOfTrack
)"},
        {"sync_to_track", {}, "P: C4;\nP: \\T2 C2;\nP: @T2 C4;\n", 0, nullptr,
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  96 90 3C 64 NoteOn ch1 60 100
  138 90 3C 00 NoteOn ch1 60 0
  144 FF 2F 00 EndOfTrack
track 3
  0 91 3C 64 NoteOn ch2 60 100
  84 91 3C 00 NoteOn ch2 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"sync_back", {}, "P: R4 @T-12 C4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  36 90 3C 64 NoteOn ch1 60 100
  78 90 3C 00 NoteOn ch1 60 0
  84 FF 2F 00 EndOfTrack
)"},
        {"sync_on", {}, "P: @T+12 C4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  12 90 3C 64 NoteOn ch1 60 100
  54 90 3C 00 NoteOn ch1 60 0
  60 FF 2F 00 EndOfTrack
)"},
        {"sync_latest", {}, "P: C4;\nP: \\T2 C2;\nP: @T C4;\n", 0, nullptr,
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  96 90 3C 64 NoteOn ch1 60 100
  138 90 3C 00 NoteOn ch1 60 0
  144 FF 2F 00 EndOfTrack
track 3
  0 91 3C 64 NoteOn ch2 60 100
  84 91 3C 00 NoteOn ch2 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"sync_all", {}, "P: C4;\nP: \\T2 C2;\nP: @T# C4, D4;\n", 0, nullptr,
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  96 90 3C 64 NoteOn ch1 60 100
  138 90 3C 00 NoteOn ch1 60 0
  144 FF 2F 00 EndOfTrack
track 3
  0 91 3C 64 NoteOn ch2 60 100
  84 91 3C 00 NoteOn ch2 60 0
  96 91 3E 64 NoteOn ch2 62 100
  138 91 3E 00 NoteOn ch2 62 0
  144 FF 2F 00 EndOfTrack
)"},
        {"jump_counts_visits", {}, "A: top;\nP: C4;\nJ: 2, top;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3C 64 NoteOn ch1 60 100
  90 90 3C 00 NoteOn ch1 60 0
  96 90 3C 64 NoteOn ch1 60 100
  138 90 3C 00 NoteOn ch1 60 0
  144 FF 2F 00 EndOfTrack
)"},
        {"jump_zero_jumps_once", {}, "A: Top;\nP: C4;\nJ: 0, TOP;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3C 64 NoteOn ch1 60 100
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"jump_to_missing_label", {"/IE"}, "P: C4;\nJ: 1, nowhere;\nP: C4;\n", 0, "[Error 038] ラベル\"nowhere\"が見つかりません\n",
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3C 64 NoteOn ch1 60 100
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"macro_with_arguments", {}, "D: pair, \\1\\(2);\nP: \'pair(C4,C4) \'PAIR(C4);\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3C 64 NoteOn ch1 60 100
  90 90 3C 00 NoteOn ch1 60 0
  96 90 3C 64 NoteOn ch1 60 100
  138 90 3C 00 NoteOn ch1 60 0
  144 FF 2F 00 EndOfTrack
)"},
        {"voices_then_tie", {}, "P: [c4,e4,g4]^4 d4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  0 90 40 64 NoteOn ch1 64 100
  0 90 43 64 NoteOn ch1 67 100
  90 90 3C 00 NoteOn ch1 60 0
  90 90 40 00 NoteOn ch1 64 0
  90 90 43 00 NoteOn ch1 67 0
  96 90 3E 64 NoteOn ch1 62 100
  138 90 3E 00 NoteOn ch1 62 0
  144 FF 2F 00 EndOfTrack
)"},
        {"voices_out_of_step", {"/IE"}, "P: [c4,e2] d4;\n", 0, "[Error 044] トラック分割でステップがずれています:\n48 / 96\n",
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  0 90 40 64 NoteOn ch1 64 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3E 64 NoteOn ch1 62 100
  84 90 40 00 NoteOn ch1 64 0
  90 90 3E 00 NoteOn ch1 62 0
  96 FF 2F 00 EndOfTrack
)"},
        {"voice_octave_ends_with_it", {}, "P: [o5c4,c4] c4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 48 64 NoteOn ch1 72 100
  0 90 3C 64 NoteOn ch1 60 100
  42 90 48 00 NoteOn ch1 72 0
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3C 64 NoteOn ch1 60 100
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
        {"seven_nested_groups", {}, "P: [[[[[[[c4]]]]]]];\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
        {"eighth_nested_group", {"/IE"}, "P: [[[[[[[[c4]]]]]]];\n", 0, "[Error 053] トラック分割のネストが深すぎます\n",
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
        {"close_without_group", {"/IE"}, "P: c4 ] d4;\n", 0, "[Error 033] 文法が違います\n",
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3E 64 NoteOn ch1 62 100
  90 90 3E 00 NoteOn ch1 62 0
  96 FF 2F 00 EndOfTrack
)"},
        {"group_only_track_has_its_chunk", {}, "P: [c4,d4];\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  0 90 3E 64 NoteOn ch1 62 100
  42 90 3C 00 NoteOn ch1 60 0
  42 90 3E 00 NoteOn ch1 62 0
  48 FF 2F 00 EndOfTrack
)"},
        {"events_only_in_extra_tracks_keep_their_chunk", {}, "W: 3, 8, 10, 1, -10, 1, 5, 2;\nP: \\W(40,3,xB0,x0B,?);\n", 0,
         nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 B0 0B 28 Control ch1 11 40
  0 B0 0B 32 Control ch1 11 50
  24 B0 0B 28 Control ch1 11 40
  48 B0 0B 2D Control ch1 11 45
  48 FF 2F 00 EndOfTrack
)"},
};

// The whole table runs as one googletest case. A failed assertion inside the helper leaves at most
// the helper, so the loop carries on and one run can report several broken rows.
TEST(Melody, ListingsMatch) {
    for (const Melody& m : MELODIES) {
        // The trace lasts until the end of this pass of the loop and is attached to failures
        // raised inside the helper. Without it they would all point at the same helper lines, with
        // nothing to say which row was being compiled.
        SCOPED_TRACE(m.name);
        // Declared inside the loop so that it is built and destroyed once per row. Moved outside,
        // files left by one song could be found by the next, and a song that wrote no MIDI file
        // might go unnoticed.
        test::TempDir cwd;
        // printedText turns the nullable pointer into the form the helper takes;
        // statements_test.cpp passes its list of strings in the same place, where an empty list
        // has the meaning nullptr has here. Passing m.printed directly would lose that case, as a
        // string cannot be built from a null pointer.
        test::expectSongListing(cwd, m.name, m.args, m.source, m.exitCode, test::printedText(m.printed), m.listing);
    }
}

}  // namespace
}  // namespace tarvo
