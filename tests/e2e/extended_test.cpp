// Extended commands compiled by the real program: each case is a song, the
// options it is compiled with, and the MIDI file it must give as a listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "smf/smf_dump.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// Runs small songs through the compiler and compares exit code, messages and MIDI events with what
// each row states. The rows of SONGS must exit with 0 and give a listing, while a second, local
// table holds messages that must end the run with 2 and leave no MIDI file. Both tests hand each
// row to expectSongListing in a TempDir of its own, so no row sees another's files. A null pointer
// carries meaning in these rows: for printed it demands silence, and for the listing argument it
// demands that no file exists.
struct Song {
    const char* name;
    // Rows that expect an error but still a file need /IE here, because ListingsMatch requires
    // exit code 0 from every row.
    std::vector<std::string> args;
    // A std::string rather than a literal, since some songs are put together at start-up, from
    // WAVEFORM_2 or from 1024 repeated letters.
    std::string source;
    const char* printed;  // must appear in the output; nullptr: no numbered message at all
    const char* listing;
};

// Waveform 2: up by 10 at once, down by 10 an eighth later.
const std::string WAVEFORM_2 = "W: 2, 8, 10, 1, -10, 1;\n";

// The table must stay below WAVEFORM_2, which its rows read while both are initialised in order of
// definition. Times count 48 ticks to a quarter, and a plain note sounds for seven eighths of its
// length: C4 ends at 42, E2 at 84. Checksums make the summed bytes a multiple of 128: 40 + 00 + 7F
// + 00 is BF, so 41 follows. The tempo row goes from 120 to 60 over 192 ticks in four steps of 15
// bpm, and 60000000 / 105 is cut to 571428 microseconds.
const Song SONGS[] = {
    {"prog_before_the_note", {}, "P: R4 *Prog(25, 8) C4;\n", nullptr,
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  45 B0 00 08 Control ch1 0 8
  46 B0 20 08 Control ch1 32 8
  47 C0 18 Program ch1 24
  48 90 3C 64 NoteOn ch1 60 100
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
    {"address_and_data_checksum", {}, "P: *F0(x41, x10, x42, x12, x40, 0, x7F, 0, SR) C4;\n", nullptr,
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 F0 0A 41 10 42 12 40 00 7F 00 41 F7 SysEx len 10
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
    // The second SS adds to the 0x7D the first one left: 0x7D + 3 = 0x80.
    {"checksum_over_two_commands", {}, "P: *F0(x41, CS, 1, 2, SS) *f0(3, ss) C4;\n", nullptr,
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 F0 05 41 01 02 7D F7 SysEx len 5
  0 F0 03 03 00 F7 SysEx len 3
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
    {"minimum_prefixes", {}, "P: *Vol(100) *H(127) *Cha(10) *PT(20) *m(x90, x3C, x64) R4;\n", nullptr,
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 B0 07 64 Control ch1 7 100
  0 B0 40 7F Control ch1 64 127
  0 B9 05 14 Control ch10 5 20
  0 99 3C 64 NoteOn ch10 60 100
  48 FF 2F 00 EndOfTrack
)"},
    {"song_wide_tempo_change", {}, "P: C4 *Tempo(120, 60, 1) C1;\n", nullptr,
     R"(header format 1 tracks 2 division 48
track 1
  48 FF 51 03 07 A1 20 Tempo 500000 us 120 bpm
  96 FF 51 03 08 B8 24 Tempo 571428 us 105 bpm
  144 FF 51 03 0A 2C 2A Tempo 666666 us 90 bpm
  192 FF 51 03 0C 35 00 Tempo 800000 us 75 bpm
  240 FF 51 03 0F 42 40 Tempo 1000000 us 60 bpm
  240 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3C 64 NoteOn ch1 60 100
  216 90 3C 00 NoteOn ch1 60 0
  240 FF 2F 00 EndOfTrack
)"},
    {"rpn_write", {}, "P: R4 *RPN(0, 0, 2) C4;\n", nullptr,
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  46 B0 65 00 Control ch1 101 0
  47 B0 64 00 Control ch1 100 0
  48 B0 06 02 Control ch1 6 2
  48 90 3C 64 NoteOn ch1 60 100
  49 B0 65 7F Control ch1 101 127
  50 B0 64 7F Control ch1 100 127
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
    {"incomplete_message", {"/IE"}, "P: *Message(x90, x3C) C4;\n",
     "[Error 051] MIDIメッセージと見なせません\n",
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
    {"ex_is_no_command", {"/IE"}, "P: *Ex(80) C4;\n", "[Error 052] 未定義の拡張コマンドです\n",
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
    {"track_inside_a_voice_group", {"/IE"}, "P: [C4 *Track(3) D4, E2];\n",
     "[Error 041] トラック分割中は使用出来ません\n",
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
    {"track_then_next_track", {}, "P: *Track(3) C4, D4;\n", nullptr,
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
    {"one_channel_per_track", {"/IE"}, "P: *Channel(10, 11) C4;\n",
     "[Error 050] １トラック複数チャンネル出力はサポートしていません\n",
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 99 3C 64 NoteOn ch10 60 100
  42 99 3C 00 NoteOn ch10 60 0
  48 FF 2F 00 EndOfTrack
)"},
    {"song_wide_reset", {}, "P: R4 *Reset(0) C4;\n", nullptr,
     R"(header format 1 tracks 2 division 48
track 1
  48 F0 05 7E 7F 09 01 F7 SysEx len 5
  48 FF 2F 00 EndOfTrack
track 2
  48 90 3C 64 NoteOn ch1 60 100
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
)"},
    // 1024 bytes of text leave no room for the closing F7.
    {"exclusive_too_long", {"/IE"}, "P: *F0(\"" + std::string(1024, 'a') + "\") C4;\n",
     "[Error 045] メッセージが長すぎます\n",
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
    // The neighbours of the refused messages below: whole meta and exclusive
    // events, and a waveform value in a meta event's data.
    {"whole_meta_and_exclusive_messages", {}, "P: *M(xFF,1,2,\"hi\") *M(xF0,3,x7E,x7F,xF7) C4;\n", nullptr,
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 FF 01 02 68 69 Text len 2 'hi'
  0 F0 03 7E 7F F7 SysEx len 3
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
    {"waveform_value_in_meta_data", {}, WAVEFORM_2 + "P: \\W(5,2,xFF,1,1,?) C4;\n", nullptr,
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 FF 01 01 05 Text len 1 '\x05'
  0 FF 01 01 0F Text len 1 '\x0F'
  0 90 3C 64 NoteOn ch1 60 100
  24 FF 01 01 05 Text len 1 '\x05'
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
    // With /IE the refused message is left out and the rest is written.
    {"refused_message_left_out", {"/IE"}, "P: *M(xF1,5) C4;\n", "[Error 051] MIDIメッセージと見なせません",
     R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
};

// Messages that no track can hold end the run after pass 2: error 51, no file.
TEST(Extended, MessagesATrackCannotHoldWriteNoFile) {
    // These rows carry no expected text or listing, because the outcome is the same for all of
    // them. None may be given /IE: the song of mtc_quarter_frame also stands in SONGS as
    // refused_message_left_out, where that option turns the same error into exit code 0 and a
    // written file. The waveform rows put the ? where a meta event's length belongs or behind xF1.
    // In waveform_value_in_meta_data the length is a fixed 1 and the ? is only data, so that song
    // is accepted.
    const struct {
        const char* name;
        std::vector<std::string> args;
        std::string source;
    } songs[] = {
        {"meta_without_length", {}, "P: *M(xFF,1) C4 D4;\n"},
        {"end_of_track_without_length", {}, "P: *M(xFF,0) C4;\n"},
        {"exclusive_without_length", {}, "P: *M(xF0) C4;\n"},
        {"f7_without_length", {}, "P: *M(xF7) C4;\n"},
        {"status_byte_as_data", {}, "P: *M(x90,x3C,x80) C4;\n"},
        {"mtc_quarter_frame", {}, "P: *M(xF1,5) C4;\n"},
        {"waveform_value_as_meta_length", {}, WAVEFORM_2 + "P: \\W(5,2,xFF,1,?) C4;\n"},
        {"preset_waveform_value_as_meta_length", {"/Y3"}, "P: \\W(5,2,xFF,1,?) C4;\n"},
        {"waveform_system_message", {}, WAVEFORM_2 + "P: \\WR(0,2,xF1,?) C4;\n"},
        {"exclusive_8bit_data", {}, "P: *F0(x41,x80) C4;\n"},
    };
    // The row type has no name, so auto is the way to refer to it here.
    for (const auto& s : songs) {
        // Failures raised inside expectSongListing point at the helper's own lines. The trace adds
        // the row's name, without which nobody could tell which song failed.
        SCOPED_TRACE(s.name);
        test::TempDir cwd;
        // The message is searched for as part of the output, so it can be given without its line
        // end. The final nullptr makes a written MIDI file a failure, even if its contents would
        // be valid.
        test::expectSongListing(cwd, s.name, s.args, s.source, 2, {"[Error 051] MIDIメッセージと見なせません"}, nullptr);
    }
}

// Covers the songs that must produce a file, including those where /IE lets the run go on after an
// error. For these the listing also shows what remains once the faulty command is dropped, such as
// the plain C4 after an unknown command.
TEST(Extended, ListingsMatch) {
    for (const Song& s : SONGS) {
        SCOPED_TRACE(s.name);
        test::TempDir cwd;
        // The 0 applies to every row, so a song that must fail belongs in the other test's table.
        // printedText turns a null printed into an empty list, which forbids numbered messages
        // altogether instead of merely not asking for one.
        test::expectSongListing(cwd, s.name, s.args, s.source, 0, test::printedText(s.printed), s.listing);
    }
}

}  // namespace
}  // namespace tarvo
