// Songs in the Zel dialect compiled by the real program at levels 1 to 3.
// Each case sits where two of the mode's rules meet and gives the whole
// listing it must produce; the last test compiles the example song.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "smf/smf_dump.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// The numbered messages of a run, "[Error 031]" or "[Warning 009]", in order.
std::vector<std::string> numberedMessages(const std::string& out) {
    static const std::string kinds[] = {"[Error ", "[Warning "};
    std::vector<std::string> found;
    for (std::size_t at = out.find('['); at != std::string::npos; at = out.find('[', at + 1)) {
        for (const std::string& kind : kinds) {
            const std::size_t end = at + kind.size() + 3;
            if (out.compare(at, kind.size(), kind) == 0 && end < out.size() && out[end] == ']') {
                found.push_back(out.substr(at, end + 1 - at));
            }
        }
    }
    return found;
}

// Compiles source with args and gives the listing of the MIDI file, or ""
// after a failure already reported.
std::string compileToListing(const std::string& name, const std::string& source, const std::vector<std::string>& args,
                             std::vector<std::string>& messages) {
    test::TempDir cwd;
    test::SongRun song = test::compileSong(cwd, name, source, args);
    EXPECT_EQ(song.run.exitCode, 0) << song.run.out;
    EXPECT_FALSE(song.tempFilesLeft) << "temporary files left behind";
    messages = numberedMessages(song.run.out);
    const std::string midi = cwd.file(name + ".mid");
    if (!test::exists(midi)) {
        ADD_FAILURE() << "no MIDI file written\n" << song.run.out;
        return "";
    }
    SmfDump dump = dumpSmf(test::readFile(midi));
    EXPECT_TRUE(dump.ok()) << dump.error;
    test::checkWithMidicsv(midi);
    return test::normalised(dump.listing);
}

struct ZelSong {
    const char* name;
    std::vector<std::string> args;  // "/Yn@": level n with an empty SSG message, for short listings
    const char* source;
    std::vector<std::string> messages;  // every numbered message printed, in order
    const char* listing;
};

const ZelSong SONGS[] = {
        // FM voice 0 plays program 7 an octave down; the velocity byte is
        // (velocity - 64) * 2, so 80 gives 32 and 60 gives a silent note.
        {"fm_velocity_byte_level1",
         {"/Y1"},
         "P: @0 V100 C4 C(V80)4 V60 C4;\n",
         {},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 C0 06 Program ch1 6
  0 90 30 48 NoteOn ch1 48 72
  42 90 30 00 NoteOn ch1 48 0
  48 90 30 20 NoteOn ch1 48 32
  90 90 30 00 NoteOn ch1 48 0
  96 90 30 00 NoteOn ch1 48 0
  138 90 30 00 NoteOn ch1 48 0
  144 FF 2F 00 EndOfTrack
)"},
        // From level 2 every note plays velocity 120 (112 on an FM track, 120 on
        // an SSG track) and V moves the volume controller in the track's scale.
        {"fixed_velocity_level2",
         {"/Y2@"},
         "P: V100 C4 C(V80)4, , , V12 C4 C4;\n",
         {},
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  24 B0 0B 48 Control ch1 11 72
  24 90 3C 70 NoteOn ch1 60 112
  66 90 3C 00 NoteOn ch1 60 0
  72 90 3C 70 NoteOn ch1 60 112
  114 90 3C 00 NoteOn ch1 60 0
  120 FF 2F 00 EndOfTrack
track 3
  24 B3 0B 60 Control ch4 11 96
  24 93 3C 78 NoteOn ch4 60 120
  66 93 3C 00 NoteOn ch4 60 0
  72 93 3C 78 NoteOn ch4 60 120
  114 93 3C 00 NoteOn ch4 60 0
  120 FF 2F 00 EndOfTrack
)"},
        // On tracks 4 to 6 V and @< count in eighths; level 1 sends no controller.
        {"ssg_velocity_in_eighths_level1",
         {"/Y1"},
         "P: , , , V12 C4 @<3 C4;\n",
         {},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 93 3C 60 NoteOn ch4 60 96
  42 93 3C 00 NoteOn ch4 60 0
  48 93 3C 48 NoteOn ch4 60 72
  90 93 3C 00 NoteOn ch4 60 0
  96 FF 2F 00 EndOfTrack
)"},
        // Past 127 the controller still goes out, held at 127; @> keeps velocity
        // 127, V keeps the old one.
        {"ssg_volume_past_the_top_level2",
         {"/Y2@", "/IE"},
         "P: , , , V15 @>1 C4, V16 C4;\n",
         {"[Error 020]", "[Error 020]"},
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  24 B3 0B 78 Control ch4 11 120
  24 B3 0B 7F Control ch4 11 127
  24 93 3C 78 NoteOn ch4 60 120
  66 93 3C 00 NoteOn ch4 60 0
  72 FF 2F 00 EndOfTrack
track 3
  24 B4 0B 7F Control ch5 11 127
  24 94 3C 78 NoteOn ch5 60 120
  66 94 3C 00 NoteOn ch5 60 0
  72 FF 2F 00 EndOfTrack
)"},
        // X takes the FM scale on tracks other than 4 to 6; at level 3 a 7-bit
        // value of a change form counts in eighths.
        {"x_command_level3",
         {"/Y3@"},
         "P: X100 X(15), , , X100;\n",
         {},
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  24 B0 0B 48 Control ch1 11 72
  24 B0 0B 78 Control ch1 11 120
  24 FF 2F 00 EndOfTrack
track 3
  24 B3 0B 64 Control ch4 11 100
  24 FF 2F 00 EndOfTrack
)"},
        // At level 3 an envelope length of 2 is trunc(2 * 48 * tempo / 4000)
        // steps: 2 at tempo 120, 3 at tempo 150.
        {"envelope_lengths_follow_tempo_level3",
         {"/Y3@"},
         "S: 12, 0, 1, 2, 3, 4, -2, 2, -3, 3, 16;\nP: , , , @12 V15 C4 T150 C4;\n",
         {},
         R"(header format 1 tracks 2 division 48
track 1
  72 FF 51 03 06 1A 80 Tempo 400000 us 150 bpm
  72 FF 2F 00 EndOfTrack
track 2
  24 B3 0B 78 Control ch4 11 120
  24 B3 0B 68 Control ch4 11 104
  24 B3 0B 78 Control ch4 11 120
  24 93 3C 78 NoteOn ch4 60 120
  26 B3 0B 50 Control ch4 11 80
  66 93 3C 00 NoteOn ch4 60 0
  72 B3 0B 78 Control ch4 11 120
  72 B3 0B 68 Control ch4 11 104
  72 93 3C 78 NoteOn ch4 60 120
  75 B3 0B 50 Control ch4 11 80
  114 93 3C 00 NoteOn ch4 60 0
  120 FF 2F 00 EndOfTrack
)"},
        // The dialect's pan runs to 255: halved, and 256 is out of range.
        {"pan_halved",
         {"/Y1", "/IE"},
         "P: @P100 @P255 @P256 C4;\n",
         {"[Error 020]"},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 B0 0A 32 Control ch1 10 50
  0 B0 0A 7F Control ch1 10 127
  0 90 3C 48 NoteOn ch1 60 72
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
        // X statements are refused and write nothing.
        {"x_statement_refused",
         {"/Y1", "/IE"},
         "X: 1, Text, a;\nP: C4;\n",
         {"[Error 031]"},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 48 NoteOn ch1 60 72
  42 90 3C 00 NoteOn ch1 60 0
  48 FF 2F 00 EndOfTrack
)"},
        // A repeat left open at ',' or ';' only warns.
        {"open_repeat_warns",
         {"/Y2@"},
         "P: |C4, |D4;\n",
         {"[Warning 009]", "[Warning 009]"},
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  24 90 3C 70 NoteOn ch1 60 112
  66 90 3C 00 NoteOn ch1 60 0
  72 FF 2F 00 EndOfTrack
track 3
  24 91 3E 70 NoteOn ch2 62 112
  66 91 3E 00 NoteOn ch2 62 0
  72 FF 2F 00 EndOfTrack
)"},
        // An item of the dialect's own is dropped without warning 6; known items
        // still work.
        {"unknown_item_quiet",
         {"/Y3@"},
         "I: Zel, x;\nI: Title, t;\nP: C4;\n",
         {},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 03 02 20 74 TrackName len 2 ' t'
  0 FF 2F 00 EndOfTrack
track 2
  24 90 3C 70 NoteOn ch1 60 112
  66 90 3C 00 NoteOn ch1 60 0
  72 FF 2F 00 EndOfTrack
)"},
        // The SSG set-up of /Y2@ goes to tracks 4 to 6, a message a step, and
        // takes an eighth however long it is.
        {"ssg_messages_from_option",
         {"/Y2@B07900C051"},
         "P: C4;\n",
         {},
         R"(header format 1 tracks 5 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  24 90 3C 70 NoteOn ch1 60 112
  66 90 3C 00 NoteOn ch1 60 0
  72 FF 2F 00 EndOfTrack
track 3
  0 B3 79 00 Control ch4 121 0
  1 C3 51 Program ch4 81
  24 FF 2F 00 EndOfTrack
track 4
  0 B4 79 00 Control ch5 121 0
  1 C4 51 Program ch5 81
  24 FF 2F 00 EndOfTrack
track 5
  0 B5 79 00 Control ch6 121 0
  1 C5 51 Program ch6 81
  24 FF 2F 00 EndOfTrack
)"},
        // B0 79 lacks its value byte: it is left out, and the eighth stays.
        {"ssg_message_cut_short",
         {"/Y2@B079"},
         "P: C4;\n",
         {},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  24 90 3C 70 NoteOn ch1 60 112
  66 90 3C 00 NoteOn ch1 60 0
  72 FF 2F 00 EndOfTrack
)"},
        // A bad digit starts the message again, here with the data byte 01,
        // which is no message: it is left out (its step kept) and the message
        // after it is written whole.
        {"ssg_message_after_bad_digit",
         {"/Y@B0ZZ01B07900"},
         "P: C4;\n",
         {"[Warning 002]", "[Warning 002]"},
         R"(header format 1 tracks 5 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  24 90 3C 70 NoteOn ch1 60 112
  66 90 3C 00 NoteOn ch1 60 0
  72 FF 2F 00 EndOfTrack
track 3
  1 B3 79 00 Control ch4 121 0
  24 FF 2F 00 EndOfTrack
track 4
  1 B4 79 00 Control ch5 121 0
  24 FF 2F 00 EndOfTrack
track 5
  1 B5 79 00 Control ch6 121 0
  24 FF 2F 00 EndOfTrack
)"},
        // Voice 58 sounds key 40 on channel 10 whatever the note; a fixed key keeps
        // its own velocity at level 2, and a chord keeps its own keys.
        {"rhythm_voice_on_fm_track",
         {"/Y2@"},
         "P: @58 V100 C4 \\(CE)4 @2 C4;\n",
         {},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  24 99 28 48 NoteOn ch10 40 72
  66 99 28 00 NoteOn ch10 40 0
  72 99 3C 48 NoteOn ch10 60 72
  72 99 40 48 NoteOn ch10 64 72
  114 99 3C 00 NoteOn ch10 60 0
  114 99 40 00 NoteOn ch10 64 0
  119 C0 30 Program ch1 48
  120 90 3C 70 NoteOn ch1 60 112
  162 90 3C 00 NoteOn ch1 60 0
  168 FF 2F 00 EndOfTrack
)"},
        // SSG voice 5 is a rhythm sound, an S statement of type 1 makes voice 11
        // the noise on key 42; voices 0 and 20 are programs 81 and 90 at level 1.
        {"rhythm_and_noise_voices_on_ssg_track",
         {"/Y1"},
         "S: 11, 1;\nP: , , , @5 V10 C4 @11 C4 @0 C4 @20 C4;\n",
         {},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 99 26 50 NoteOn ch10 38 80
  42 99 26 00 NoteOn ch10 38 0
  48 99 2A 50 NoteOn ch10 42 80
  90 99 2A 00 NoteOn ch10 42 0
  95 C3 50 Program ch4 80
  96 93 3C 50 NoteOn ch4 60 80
  138 93 3C 00 NoteOn ch4 60 0
  143 C3 59 Program ch4 89
  144 93 3C 50 NoteOn ch4 60 80
  186 93 3C 00 NoteOn ch4 60 0
  192 FF 2F 00 EndOfTrack
)"},
        // Strokes on track 10 sound at level * velocity / 16 in the FM scale:
        // levels 16, 16 and 13 give 72, 72 and 34; level 31 is held at 127. A
        // sound struck twice at one time sounds once.
        {"rhythm_strokes_level1",
         {"/Y1"},
         "P: , , , , , , , , , @16 @48 @77 @D7 @D1 R8 @D32 R8;\n",
         {},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 99 24 48 NoteOn ch10 36 72
  0 99 26 48 NoteOn ch10 38 72
  0 99 31 22 NoteOn ch10 49 34
  1 99 24 00 NoteOn ch10 36 0
  1 99 26 00 NoteOn ch10 38 0
  1 99 31 00 NoteOn ch10 49 0
  24 99 25 7F NoteOn ch10 37 127
  25 99 25 00 NoteOn ch10 37 0
  48 FF 2F 00 EndOfTrack
)"},
        // The same strokes at level 2: velocity 120 for every one of them.
        {"rhythm_strokes_level2",
         {"/Y2@"},
         "P: , , , , , , , , , @16 @48 @77 @D7 @D1 R8 @D32 R8;\n",
         {},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  24 99 24 70 NoteOn ch10 36 112
  24 99 26 70 NoteOn ch10 38 112
  24 99 31 70 NoteOn ch10 49 112
  25 99 24 00 NoteOn ch10 36 0
  25 99 26 00 NoteOn ch10 38 0
  25 99 31 00 NoteOn ch10 49 0
  48 99 25 70 NoteOn ch10 37 112
  49 99 25 00 NoteOn ch10 37 0
  72 FF 2F 00 EndOfTrack
)"},
        // @D detunes tracks 4 to 6 by fine tuning (3 gives 56 41, -2 gives 69 15),
        // with the selection ahead of the data once the time allows it; on track 1
        // it does nothing.
        {"detune_on_ssg_tracks",
         {"/Y1"},
         "P: @D3 C4 C4, , , @D3 C4 @D-2 C4;\n",
         {},
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 48 NoteOn ch1 60 72
  42 90 3C 00 NoteOn ch1 60 0
  48 90 3C 48 NoteOn ch1 60 72
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
track 3
  0 B3 65 00 Control ch4 101 0
  0 B3 64 01 Control ch4 100 1
  0 B3 06 38 Control ch4 6 56
  0 B3 26 29 Control ch4 38 41
  0 93 3C 64 NoteOn ch4 60 100
  42 93 3C 00 NoteOn ch4 60 0
  46 B3 65 00 Control ch4 101 0
  47 B3 64 01 Control ch4 100 1
  48 B3 06 45 Control ch4 6 69
  48 B3 26 0F Control ch4 38 15
  48 93 3C 64 NoteOn ch4 60 100
  49 B3 65 7F Control ch4 101 127
  50 B3 64 7F Control ch4 100 127
  90 93 3C 00 NoteOn ch4 60 0
  96 FF 2F 00 EndOfTrack
)"},
        // Outside the mode @D is read and ignored.
        {"detune_outside_mode",
         {},
         "P: \\T4 @D3 C4;\n",
         {},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 93 3C 64 NoteOn ch4 60 100
  42 93 3C 00 NoteOn ch4 60 0
  48 FF 2F 00 EndOfTrack
)"},
        // Bends wider than two octaves: no warning 5 in the mode; '%' keeps 26
        // semitones of sensitivity, '_' takes 24.
        {"wide_bends_level1",
         {"/Y1"},
         "P: C4 % >>D4, C8 _>>D 0,8 R4.;\n",
         {},
         R"(header format 1 tracks 3 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  0 90 3C 48 NoteOn ch1 60 72
  46 B0 65 00 Control ch1 101 0
  47 B0 64 00 Control ch1 100 0
  48 B0 06 1A Control ch1 6 26
  48 E0 7F 7F PitchBend ch1 16383
  49 B0 65 7F Control ch1 101 127
  50 B0 64 7F Control ch1 100 127
  90 90 3C 00 NoteOn ch1 60 0
  96 FF 2F 00 EndOfTrack
track 3
  0 B1 65 00 Control ch2 101 0
  0 B1 64 00 Control ch2 100 0
  0 B1 06 18 Control ch2 6 24
  0 E1 00 40 PitchBend ch2 8192
  0 91 3C 48 NoteOn ch2 60 72
  1 B1 65 7F Control ch2 101 127
  2 B1 64 7F Control ch2 100 127
  6 E1 50 40 PitchBend ch2 8272
  12 E1 20 41 PitchBend ch2 8352
  18 E1 70 41 PitchBend ch2 8432
  21 91 3C 00 NoteOn ch2 60 0
  24 E1 00 40 PitchBend ch2 8192
  96 FF 2F 00 EndOfTrack
)"},
        // The same bends outside the mode: warning 5 for each, sensitivity 26.
        {"wide_bends_outside_mode",
         {},
         "P: C4 % >>D4, C8 _>>D 0,8 R4.;\n",
         {"[Warning 005]", "[Warning 005]"},
         R"(header format 1 tracks 3 division 48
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
track 3
  0 B1 65 00 Control ch2 101 0
  0 B1 64 00 Control ch2 100 0
  0 B1 06 1A Control ch2 6 26
  0 E1 00 40 PitchBend ch2 8192
  0 91 3C 64 NoteOn ch2 60 100
  1 B1 65 7F Control ch2 101 127
  2 B1 64 7F Control ch2 100 127
  6 E1 49 40 PitchBend ch2 8265
  12 E1 12 41 PitchBend ch2 8338
  18 E1 5B 41 PitchBend ch2 8411
  21 91 3C 00 NoteOn ch2 60 0
  24 E1 00 40 PitchBend ch2 8192
  96 FF 2F 00 EndOfTrack
)"},
        // A level-3 envelope plays with the note; a rhythm voice then gives its
        // slot back and keeps its own velocity.
        {"envelope_then_rhythm_voice_level3",
         {"/Y3@"},
         "S: 13, 0, 0, 0, 0, 0, -1, 1, -2, 2, 16;\nP: , , , @13 V8 C8 @5 C8;\n",
         {},
         R"(header format 1 tracks 2 division 48
track 1
  0 FF 2F 00 EndOfTrack
track 2
  24 B3 0B 40 Control ch4 11 64
  24 B3 0B 38 Control ch4 11 56
  24 B3 0B 40 Control ch4 11 64
  24 93 3C 78 NoteOn ch4 60 120
  25 B3 0B 28 Control ch4 11 40
  45 93 3C 00 NoteOn ch4 60 0
  48 99 26 40 NoteOn ch10 38 64
  69 99 26 00 NoteOn ch10 38 0
  72 FF 2F 00 EndOfTrack
)"},
};

TEST(Zel, ListingsMatch) {
    for (const ZelSong& s : SONGS) {
        SCOPED_TRACE(s.name);
        std::vector<std::string> messages;
        const std::string listing = compileToListing(s.name, s.source, s.args, messages);
        EXPECT_EQ(messages, s.messages);
        EXPECT_EQ(listing, test::normalised(s.listing));
    }
}

// The chunks of a listing by their number; chunk 1 is the song's.
std::map<int, std::vector<std::string>> chunks(const std::string& listing) {
    std::map<int, std::vector<std::string>> result;
    std::istringstream in(listing);
    int chunk = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("track ", 0) == 0) {
            chunk = std::stoi(line.substr(6));
        } else if (chunk > 0) {
            result[chunk].push_back(line.substr(line.find_first_not_of(' ')));
        }
    }
    return result;
}

// examples/zel.mml: tracks 1 to 6 and 10 have chunks 2 to 8. Each level
// lists events that must be in its chunks, in this order.
TEST(Zel, ExampleSong) {
    const std::string source = test::readFile(std::string(TARVO_SOURCE_DIR) + "/examples/zel.mml");
    struct Expected {
        int chunk;
        std::vector<std::string> events;
    };
    const struct {
        const char* level;
        std::vector<Expected> expected;
    } levels[] = {
            {"/Y1",
             {{1,
               {"0 FF 03 0F 20 48 61 72 62 6F 75 72 20 4C 69 67 68 74 73 TrackName len 15 ' Harbour Lights'",
                "0 FF 51 03 06 EF 91 Tempo 454545 us 132 bpm"}},
              {2, {"0 C0 47 Program ch1 71", "0 B0 0A 40 Control ch1 10 64", "0 90 40 60 NoteOn ch1 64 96"}},
              {4, {"0 C2 25 Program ch3 37", "0 B2 0A 30 Control ch3 10 48", "0 92 28 6C NoteOn ch3 40 108"}},
              {5, {"0 C3 00 Program ch4 0", "0 B3 06 38 Control ch4 6 56", "0 B3 26 29 Control ch4 38 41",
                   "0 93 4C 68 NoteOn ch4 76 104"}},
              {6, {"0 B4 06 45 Control ch5 6 69", "0 94 4F 58 NoteOn ch5 79 88", "96 94 4E 68 NoteOn ch5 78 104"}},
              {7, {"24 99 2A 48 NoteOn ch10 42 72"}},
              {8, {"0 99 24 48 NoteOn ch10 36 72", "0 99 31 22 NoteOn ch10 49 34", "360 99 25 7F NoteOn ch10 37 127"}}}},
            {"/Y2",
             {{1, {"24 FF 51 03 06 EF 91 Tempo 454545 us 132 bpm"}},
              {2, {"23 C0 47 Program ch1 71", "24 B0 0B 60 Control ch1 11 96", "24 90 40 70 NoteOn ch1 64 112"}},
              {5, {"0 B3 00 01 Control ch4 0 1", "2 C3 50 Program ch4 80", "6 B3 65 7F Control ch4 101 127",
                   "22 B3 65 00 Control ch4 101 0", "24 B3 0B 68 Control ch4 11 104", "24 93 4C 78 NoteOn ch4 76 120",
                   "26 B3 64 7F Control ch4 100 127"}},
              {6, {"24 B4 0B 58 Control ch5 11 88", "120 B4 0B 68 Control ch5 11 104", "216 B4 0B 58 Control ch5 11 88"}},
              {7, {"48 99 2A 48 NoteOn ch10 42 72"}},
              {8, {"24 99 24 70 NoteOn ch10 36 112", "24 99 31 70 NoteOn ch10 49 112"}}}},
            {"/Y3",
             {{2, {"24 90 40 70 NoteOn ch1 64 112"}},
              {5, {"24 B3 0B 68 Control ch4 11 104", "24 B3 0B 60 Control ch4 11 96", "24 93 4C 78 NoteOn ch4 76 120",
                   "27 B3 0B 58 Control ch4 11 88", "30 B3 0B 50 Control ch4 11 80", "36 B3 0B 40 Control ch4 11 64",
                   "45 93 4C 00 NoteOn ch4 76 0"}},
              {6, {"24 B4 0B 40 Control ch5 11 64", "28 B4 0B 48 Control ch5 11 72", "36 B4 0B 58 Control ch5 11 88",
                   "74 B4 0B 48 Control ch5 11 72"}},
              {7, {"48 99 2A 48 NoteOn ch10 42 72"}},
              {8, {"24 99 31 70 NoteOn ch10 49 112"}}}},
    };
    for (const auto& l : levels) {
        SCOPED_TRACE(l.level);
        std::vector<std::string> messages;
        const std::string listing = compileToListing("zel", source, {l.level}, messages);
        EXPECT_EQ(messages, std::vector<std::string>{"[Warning 009]"});
        const auto found = chunks(listing);
        EXPECT_EQ(found.size(), 8u);
        for (const Expected& e : l.expected) {
            SCOPED_TRACE("chunk " + std::to_string(e.chunk));
            const auto it = found.find(e.chunk);
            ASSERT_NE(it, found.end());
            auto from = it->second.begin();
            for (const std::string& event : e.events) {
                from = std::find(from, it->second.end(), event);
                EXPECT_NE(from, it->second.end()) << "missing or out of order: " << event;
                if (from == it->second.end()) break;
            }
        }
        // The SSG voices are programs at level 1 only.
        if (l.level != std::string("/Y1")) {
            EXPECT_EQ(listing.find("Program ch4 0\n"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace tarvo
