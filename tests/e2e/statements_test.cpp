// Information, per-track text and signature statements compiled by the real
// program: each case is a song, its options, the messages it must print
// and the MIDI file it must give, as an event listing.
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
    std::vector<std::string> printed;  // each must appear; empty: no numbered message at all
    const char* listing;
};

const Song SONGS[] = {
        {"song_information", {},
         "I: Title, Song;\nI: Copy, (c) me;\nR: Beat, 3/4;\nR: Key, E- 1;\nP: C4;\nR: Key, -3, 0;\n", {},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 03 05 20 53 6F 6E 67 TrackName len 5 ' Song'
  0 FF 02 07 20 28 63 29 20 6D 65 Copyright len 7 ' (c) me'
  0 FF 58 04 03 02 00 08 TimeSignature 3/4 clocks 0 32nds 8
  0 FF 59 02 06 01 KeySignature D# minor sf 6
  48 FF 59 02 FD 00 KeySignature Eb major sf -3
  48 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
        {"per_track_texts", {}, "P: C2, D2;\nX: 2, Lyric, la;\nX: 0, Mark, A;\nx: 1, track, Lead;\n", {},
         R"(header format 1 tracks 3 division 48
track 1
  96 FF 06 02 20 41 Marker len 2 ' A'
  96 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  84 90 3C 00 NoteOn ch1 60 0
  96 FF 03 05 20 4C 65 61 64 TrackName len 5 ' Lead'
  96 FF 2F 00 EndOfTrack
track 3
  0 91 3E 64 NoteOn ch2 62 100
  84 91 3E 00 NoteOn ch2 62 0
  96 FF 05 03 20 6C 61 Lyric len 3 ' la'
  96 FF 2F 00 EndOfTrack
)"},
        {"format_0", {"/F"}, "I: Title, T;\nP: C4;\nR: Beat, 2/4;\n", {},
         R"(header format 0 tracks 1 division 48
track 1
  0 FF 03 02 20 54 TrackName len 2 ' T'
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 58 04 02 02 00 08 TimeSignature 2/4 clocks 0 32nds 8
  48 FF 2F 00 EndOfTrack
)"},
        // Shift-JIS whose second bytes are '\' and '|', copied byte for byte.
        {"shift_jis_title", {}, "I: Title,\x83\x5C\x83\x7C\x82\xA0;\n", {},
         R"(header format 1 tracks 1 division 48
track 1
  0 FF 03 06 83 5C 83 7C 82 A0 TrackName len 6 'ソポあ'
  0 FF 2F 00 EndOfTrack
)"},
        // The line end reaches the text as CR LF whatever the source used.
        {"text_across_lines", {}, "I: Memo, a\nb;\nI: Memo, c\r\nd;\n", {},
         R"(header format 1 tracks 1 division 48
track 1
  0 FF 01 05 20 61 0D 0A 62 Text len 5 ' a\x0D\x0Ab'
  0 FF 01 05 20 63 0D 0A 64 Text len 5 ' c\x0D\x0Ad'
  0 FF 2F 00 EndOfTrack
)"},
        {"undefined_item", {}, "I: Lyric, a;\nP: C4;\n", {"[Warning 006] \"Lyric\":未定義の項目です\n"},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
        {"undefined_item_quiet_in_zel_mode", {"/Y1"}, "I: Lyric, a;\nI: Title, z;\n", {},
         R"(header format 1 tracks 1 division 48
track 1
  0 FF 03 02 20 7A TrackName len 2 ' z'
  0 FF 2F 00 EndOfTrack
)"},
        {"bad_track_number", {"/IE"}, "X: 33, Text, a;\nP: C4;\n", {"[Error 020] 数値が範囲外です\n"},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
        // The ';' read as the mode still ends the Key statement: the part
        // after it is played.
        {"signature_errors", {"/IE"}, "R: Beat, 3/6;\nR: Key, C;\nP: C4;\n",
         {"[Error 020] 数値が範囲外です\n", "[Error 033] 文法が違います\n"},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 59 02 00 00 KeySignature C major sf 0
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
};

TEST(Statements, ListingsMatch) {
    for (const Song& s : SONGS) {
        SCOPED_TRACE(s.name);
        test::TempDir cwd;
        test::expectSongListing(cwd, s.name, s.args, s.source, 0, s.printed, s.listing);
    }
}

}  // namespace
}  // namespace tarvo
