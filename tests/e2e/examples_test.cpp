// The example songs of examples/, compiled by the real program from a copy
// in a scratch directory: each must compile without an error (and without a
// warning unless it means to show one), hold the events that show what it
// is about, and give a file that an independent reader accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "smf/smf_dump.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// A line that the listing of chunk `track` must hold (counted from 1 as in
// the listing; chunk 1 holds the song-wide events, chunk n + 1 MML track n).
// The lines of one chunk must come in the order given.
struct KeyEvent {
    int track;
    const char* line;
};

struct Example {
    const char* name;                // examples/<name>.mml
    std::vector<std::string> files;  // what else it reads, relative to examples/
    std::vector<std::string> args;
    bool optional;  // written elsewhere: the row is skipped while the song is missing
    bool mayWarn;   // the song shows a warning on purpose
    std::vector<KeyEvent> events;
    std::vector<const char*> absent;  // texts that no line of the listing may hold
};

const Example EXAMPLES[] = {
        {"demo",
         {},
         {},
         false,
         false,
         {{1, "0 FF 51 03 07 A1 20 Tempo 500000 us 120 bpm"}, {2, "0 90 4C 64 NoteOn ch1 76 100"}},
         {}},
        // The round: the macros of the included file play on all three
        // tracks, the second voice two bars after the first, the third two
        // bars after that; all end together.
        {"macros",
         {"include/frere_jacques.mml"},
         {},
         false,
         false,
         {{2, "0 90 48 60 NoteOn ch1 72 96"},
          {2, "768 90 4F 60 NoteOn ch1 79 96"},  // the 'twice(G8 A8 G8 F8 E C) of macro 3
          {2, "792 90 51 60 NoteOn ch1 81 96"},
          {2, "3840 FF 2F 00 EndOfTrack"},
          {3, "384 91 3C 58 NoteOn ch2 60 88"},
          {3, "3840 FF 2F 00 EndOfTrack"},
          {4, "768 92 30 5C NoteOn ch3 48 92"},
          {4, "3840 FF 2F 00 EndOfTrack"}},
         {}},
        // Two voices of track 1 start each note together; a chord's three
        // note-ons share their time and so do their note-offs.
        {"voices",
         {},
         {},
         false,
         false,
         {{2, "0 90 48 5C NoteOn ch1 72 92"},
          {2, "0 90 40 5C NoteOn ch1 64 92"},
          {2, "96 90 4F 5C NoteOn ch1 79 92"},
          {2, "96 90 4C 5C NoteOn ch1 76 92"},
          {3, "0 91 30 48 NoteOn ch2 48 72"},
          {3, "0 91 34 48 NoteOn ch2 52 72"},
          {3, "0 91 37 48 NoteOn ch2 55 72"},
          {3, "84 91 30 00 NoteOn ch2 48 0"},
          {3, "84 91 34 00 NoteOn ch2 52 0"},
          {3, "84 91 37 00 NoteOn ch2 55 0"},
          {4, "2304 FF 2F 00 EndOfTrack"}},
         {}},
        // Triplets of 16 steps, a sextuplet of 16 steps in a half note, and
        // the key signature of four sharps on the notes.
        {"tuplets",
         {},
         {},
         false,
         false,
         {{1, "0 FF 59 02 04 01 KeySignature C# minor sf 4"},
          {2, "0 90 38 40 NoteOn ch1 56 64"},
          {2, "16 90 3D 40 NoteOn ch1 61 64"},
          {2, "32 90 40 40 NoteOn ch1 64 64"},
          {2, "48 90 38 40 NoteOn ch1 56 64"},
          {2, "1104 90 44 40 NoteOn ch1 68 64"},
          {2, "1120 90 49 40 NoteOn ch1 73 64"},
          {2, "1136 90 4C 40 NoteOn ch1 76 64"},
          {2, "1344 FF 2F 00 EndOfTrack"},
          {4, "912 92 44 5C NoteOn ch3 68 92"},
          {4, "1344 FF 2F 00 EndOfTrack"}},
         {}},
        // Track 1: the expression rises from 30 to exactly 100, the vibrato
        // waveform starts with the first note, % sends the bend range once
        // and bends to G, the velocity rises over its span, and _F bends the
        // last note down and back to the centre as the expression reaches 0.
        // Track 2: the pan waveform and the swell that starts with the chord.
        {"changes",
         {},
         {},
         false,
         false,
         {{2, "0 B0 0B 1E Control ch1 11 30"},
          {2, "24 B0 01 10 Control ch1 1 16"},
          {2, "166 B0 65 00 Control ch1 101 0"},
          {2, "168 B0 06 0C Control ch1 6 12"},
          {2, "168 E0 56 2A PitchBend ch1 5462"},
          {2, "192 B0 0B 64 Control ch1 11 100"},
          {2, "192 E0 00 40 PitchBend ch1 8192"},
          {2, "624 90 43 4C NoteOn ch1 67 76"},
          {2, "768 90 47 58 NoteOn ch1 71 88"},
          {2, "1152 90 47 70 NoteOn ch1 71 112"},
          {2, "2304 E0 00 40 PitchBend ch1 8192"},
          {2, "2334 E0 56 3A PitchBend ch1 7510"},
          {2, "2352 B0 0B 00 Control ch1 11 0"},
          {2, "2352 E0 00 40 PitchBend ch1 8192"},
          {3, "0 B1 0A 40 Control ch2 10 64"},
          {3, "48 B1 0A 54 Control ch2 10 84"},
          {3, "48 B1 0B 46 Control ch2 11 70"},
          {3, "48 91 37 46 NoteOn ch2 55 70"},
          {3, "72 B1 0B 50 Control ch2 11 80"}},
         {}},
        // The reset and the tempo change are song-wide; the exclusive
        // message ends with its checksum 0D and F7; bank select, program
        // change and the bend range come before the shakuhachi's notes.
        {"extended",
         {},
         {},
         false,
         false,
         {{1, "0 F0 05 7E 7F 09 01 F7 SysEx len 5"},
          {1, "2304 FF 51 03 0B 71 B0 Tempo 750000 us 80 bpm"},
          {1, "2688 FF 51 03 10 59 44 Tempo 1071428 us 56 bpm"},
          {2, "0 C0 6B Program ch1 107"},
          {2, "0 F0 0A 7D 10 01 12 40 01 30 02 0D F7 SysEx len 10"},
          {2, "0 B0 5B 40 Control ch1 91 64"},
          {3, "0 B1 00 00 Control ch2 0 0"},
          {3, "0 B1 20 00 Control ch2 32 0"},
          {3, "0 C1 4D Program ch2 77"},
          {3, "0 B1 65 00 Control ch2 101 0"},
          {3, "0 B1 64 00 Control ch2 100 0"},
          {3, "0 B1 06 02 Control ch2 6 2"},
          {3, "1440 E1 00 20 PitchBend ch2 4096"},
          {3, "1440 91 41 58 NoteOn ch2 65 88"},
          {3, "1464 E1 00 40 PitchBend ch2 8192"}},
         {}},
        // The drum bar comes in at 96 ticks per quarter and lands at 48
        // steps per quarter on channel 10, sixteen times; its name and its
        // tempo stay out.
        {"import",
         {"import_input.mid"},
         {},
         false,
         false,
         {{4, "0 99 24 64 NoteOn ch10 36 100"},
          {4, "24 99 2A 40 NoteOn ch10 42 64"},
          {4, "48 99 26 64 NoteOn ch10 38 100"},
          {4, "2880 99 24 64 NoteOn ch10 36 100"},
          {4, "3072 FF 2F 00 EndOfTrack"},
          {2, "3072 FF 2F 00 EndOfTrack"}},
         {"'Groove'", "100 bpm"}},
        // Written for the compatibility mode; its warning is meant.
        {"zel", {}, {"/Y3"}, true, true, {}, {}},
};

const std::string EXAMPLES_DIR = std::string(TARVO_SOURCE_DIR) + "/examples/";

void copyIntoDir(const test::TempDir& dir, const std::string& file) {
    std::filesystem::create_directories(std::filesystem::path(dir.file(file)).parent_path());
    test::writeFile(dir.file(file), test::readFile(EXAMPLES_DIR + file));
}

// The listing's event lines, without their indent, one list per chunk.
std::vector<std::vector<std::string>> chunkLines(const std::string& listing) {
    std::vector<std::vector<std::string>> chunks;
    std::istringstream in(listing);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("track ", 0) == 0) {
            chunks.emplace_back();
        } else if (!chunks.empty() && line.rfind("  ", 0) == 0) {
            chunks.back().push_back(test::trimRight(line.substr(2)));
        }
    }
    return chunks;
}

TEST(Examples, CompileAndHoldTheirKeyEvents) {
    for (const Example& ex : EXAMPLES) {
        SCOPED_TRACE(ex.name);
        const std::string song = std::string(ex.name) + ".mml";
        if (ex.optional && !test::exists(EXAMPLES_DIR + song)) {
            std::cout << "note: examples/" << song << " is not there yet; its row is skipped\n";
            continue;
        }
        test::TempDir cwd;
        for (const std::string& file : ex.files) copyIntoDir(cwd, file);
        test::SongRun run = test::compileSong(cwd, ex.name, test::readFile(EXAMPLES_DIR + song), ex.args);
        const std::string& out = run.run.out;
        EXPECT_EQ(run.run.exitCode, 0) << out;
        EXPECT_FALSE(run.tempFilesLeft) << "temporary files left behind";
        EXPECT_EQ(out.find("[Error "), std::string::npos) << out;
        if (!ex.mayWarn) {
            EXPECT_EQ(out.find("[Warning "), std::string::npos) << out;
        }

        const std::string midi = cwd.file(std::string(ex.name) + ".mid");
        if (!test::exists(midi)) {
            ADD_FAILURE() << "no MIDI file written\n" << out;
            continue;
        }
        const SmfDump dump = dumpSmf(test::readFile(midi));
        EXPECT_TRUE(dump.ok()) << dump.error;
        const auto chunks = chunkLines(dump.listing);
        std::vector<std::size_t> next(chunks.size(), 0);  // where the search goes on in each chunk
        for (const KeyEvent& key : ex.events) {
            const auto c = static_cast<std::size_t>(key.track - 1);
            if (key.track < 1 || c >= chunks.size()) {
                ADD_FAILURE() << "no chunk " << key.track << " for \"" << key.line << "\"\n" << dump.listing;
                continue;
            }
            std::size_t i = next[c];
            while (i < chunks[c].size() && chunks[c][i] != key.line) ++i;
            if (i == chunks[c].size()) {
                ADD_FAILURE() << "chunk " << key.track << " lacks \"" << key.line << "\" (or has it too early)\n"
                              << dump.listing;
                continue;
            }
            next[c] = i + 1;
        }
        for (const char* text : ex.absent) {
            EXPECT_EQ(dump.listing.find(text), std::string::npos) << "\"" << text << "\" in\n" << dump.listing;
        }
        test::checkWithMidicsv(midi);
    }
}

}  // namespace
}  // namespace tarvo
