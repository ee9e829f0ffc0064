// MIDI file imports compiled by the real program: each case writes its MIDI
// files beside the song, compiles it and compares the result as a listing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "smf/smf_dump.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::hex;

// A format 1 file, division 96, with one track chunk of the events given.
std::string smfDivision96(const std::string& events) {
    const std::string body = hex(events);
    const auto size = static_cast<unsigned char>(body.size());
    return hex("4D 54 68 64 00 00 00 06 00 01 00 01 00 60 4D 54 72 6B 00 00 00") + static_cast<char>(size) + body;
}

// A program change at 0 and a quarter note (96 ticks) after a quarter rest.
const std::string PROGRAM_AND_NOTE = smfDivision96("00 C0 05  60 90 40 64  60 90 40 00  00 FF 2F 00");

struct Import {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // written beside the song first
    const char* source;
    int exitCode;
    const char* printed;  // must appear in the output; nullptr: no numbered message at all
    const char* listing;  // nullptr: no MIDI file is written
};

const Import IMPORTS[] = {
        // Imported from track 1's time on; the track goes on after the
        // imported music, and the next P statement goes on from there.
        {"import_between_parts", {}, {{"in.mid", PROGRAM_AND_NOTE}}, "P: C4;\nN:in.mid, 1;\nP: D4;\n", 0, nullptr,
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 64 NoteOn ch1 60 100
  42 90 3C 00 NoteOn ch1 60 0
  48 C0 05 Program ch1 5
  96 90 40 64 NoteOn ch1 64 100
  144 90 40 00 NoteOn ch1 64 0
  144 90 3E 64 NoteOn ch1 62 100
  186 90 3E 00 NoteOn ch1 62 0
  192 FF 2F 00 EndOfTrack
)"},
        // A blank after the ':' belongs to the name; '\' and other letter
        // case find the file as well.
        {"names_as_written",
         {},
         {{" in.mid", PROGRAM_AND_NOTE}, {"sub/Other.mid", smfDivision96("00 91 3C 64  30 91 3C 00  00 FF 2F 00")}},
         "N: in.mid, 1;\nN:SUB\\other.MID, 2, P1;\n",
         0,
         nullptr,
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 C0 05 Program ch1 5
  48 90 40 64 NoteOn ch1 64 100
  96 90 40 00 NoteOn ch1 64 0
  96 FF 2F 00 EndOfTrack
track 3
  0 91 3C 64 NoteOn ch2 60 100
  24 91 3C 00 NoteOn ch2 60 0
  24 FF 2F 00 EndOfTrack
)"},
        // Song-wide with the tempo kept: the song-level chunk takes it all.
        {"song_wide_tempo", {}, {{"in.mid", smfDivision96("00 FF 51 03 07 A1 20  60 90 3C 64  00 FF 2F 00")}},
         "N:in.mid, 0, T0;\n", 0, nullptr,
         R"(header format 1 tracks 1 division 48
track 1
  0 FF 51 03 07 A1 20 Tempo 500000 us 120 bpm
  48 90 3C 64 NoteOn ch1 60 100
  48 FF 2F 00 EndOfTrack
)"},
        {"missing_file", {}, {}, "N:nothere.mid, 1;\n", 2, "[Error 002] ファイル\"nothere.mid\"をオープンできません",
         nullptr},
        // With /IE the events before the fault reach the file.
        {"cut_track_kept_with_ie", {"/IE"}, {{"in.mid", smfDivision96("00 90 3C 64  60 90 3C 00  60 90")}},
         "N:in.mid, 0;\n", 0, "[Error 039] MIDIファイルのフォーマットが不正です",
         R"(header format 1 tracks 1 division 48
track 1
  0 90 3C 64 NoteOn ch1 60 100
  48 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
        {"format_2", {}, {{"in.mid", hex("4D 54 68 64 00 00 00 06 00 02 00 00 00 60")}}, "N:in.mid, 1;\n", 2,
         "[Error 040] サポートしていないMIDIファイルのフォーマットです", nullptr},
};

TEST(Import, ListingsMatch) {
    for (const Import& m : IMPORTS) {
        SCOPED_TRACE(m.name);
        test::TempDir cwd;
        for (const auto& [name, bytes] : m.files) {
            if (std::size_t slash = name.find('/'); slash != std::string::npos)
                mkdir(cwd.file(name.substr(0, slash)).c_str(), 0700);
            test::writeFile(cwd.file(name), bytes);
        }
        test::expectSongListing(cwd, m.name, m.args, m.source, m.exitCode, test::printedText(m.printed), m.listing);
    }
}

}  // namespace
}  // namespace tarvo
