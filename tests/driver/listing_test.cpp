// The source map and the event listing: each sounding note-on of the file
// leads back to the letter that made it, in plain parts, chords, voice
// groups, macro text and several tracks, and asking for them changes no
// byte of the MIDI file.
#include <tarvo/compiler.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarvo {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A macro, a plain part over a line break, a chord, a voice group, and a
// second track.
constexpr const char* SONG =
    "M: 1, E8 F8;\n"
    "P: T120 L4 C D\n"
    "  \\(CEG)2 [C2, G2] M1;\n"
    "P: R4 A4, O3 B4;\n";

constexpr const char* LISTING =
    "0 1:1:0 track 1 ch - Tempo 500000 us 120 bpm\n"
    "0 1:1:0 track 1 ch - EndOfTrack\n"
    "0 1:1:0 track 2 ch 1 NoteOn ch1 60 100 song.mml:2:12\n"
    "42 1:1:42 track 2 ch 1 NoteOn ch1 60 0\n"
    "48 1:2:0 track 2 ch 1 NoteOn ch1 62 100 song.mml:2:14\n"
    "90 1:2:42 track 2 ch 1 NoteOn ch1 62 0\n"
    "96 1:3:0 track 2 ch 1 NoteOn ch1 60 100 song.mml:3:5\n"
    "96 1:3:0 track 2 ch 1 NoteOn ch1 64 100 song.mml:3:6\n"
    "96 1:3:0 track 2 ch 1 NoteOn ch1 67 100 song.mml:3:7\n"
    "180 1:4:36 track 2 ch 1 NoteOn ch1 60 0\n"
    "180 1:4:36 track 2 ch 1 NoteOn ch1 64 0\n"
    "180 1:4:36 track 2 ch 1 NoteOn ch1 67 0\n"
    "192 2:1:0 track 2 ch 1 NoteOn ch1 60 100 song.mml:3:12\n"
    "192 2:1:0 track 2 ch 1 NoteOn ch1 67 100 song.mml:3:16\n"
    "276 2:2:36 track 2 ch 1 NoteOn ch1 60 0\n"
    "276 2:2:36 track 2 ch 1 NoteOn ch1 67 0\n"
    // The macro's notes stand at its call "M1".
    "288 2:3:0 track 2 ch 1 NoteOn ch1 64 100 song.mml:3:20\n"
    "309 2:3:21 track 2 ch 1 NoteOn ch1 64 0\n"
    "312 2:3:24 track 2 ch 1 NoteOn ch1 65 100 song.mml:3:20\n"
    "333 2:3:45 track 2 ch 1 NoteOn ch1 65 0\n"
    "384 3:1:0 track 2 ch 1 NoteOn ch1 69 100 song.mml:4:7\n"
    "426 3:1:42 track 2 ch 1 NoteOn ch1 69 0\n"
    "432 3:2:0 track 2 ch - EndOfTrack\n"
    "0 1:1:0 track 3 ch 2 NoteOn ch2 59 100 song.mml:4:14\n"
    "42 1:1:42 track 3 ch 2 NoteOn ch2 59 0\n"
    "48 1:2:0 track 3 ch - EndOfTrack\n";

TEST(Listing, NamesEachEventAndTheLetterOfEachNoteAndLeavesTheFileAsItWas) {
    TempDir dir;
    writeFile(dir.file("song.mml"), SONG);
    ASSERT_EQ(test::runTarvo({"song.mml"}, dir.path()).exitCode, 0);
    const std::string plain = readFile(dir.file("song.mid"));
    const auto run = test::runTarvo({"--listing=song.lst", "song.mml"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(readFile(dir.file("song.mid")), plain);
    EXPECT_EQ(readFile(dir.file("song.lst")), LISTING);
}

TEST(Listing, BarsFollowTheTimeSignaturesOfTheFile) {
    TempDir dir;
    writeFile(dir.file("song.mml"), "P: L4 C C C C;\nR: Beat, 3/4;\nP: C C C C;\nR: Beat, 6/8;\nP: L8 C C C C C C C;\n");
    const auto run = test::runTarvo({"--listing=song.lst", "song.mml"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string listing = readFile(dir.file("song.lst"));
    for (const char* line : {"144 1:4:0 track 2 ch 1 NoteOn ch1 60 100 song.mml:1:13\n",
                             "192 2:1:0 track 2 ch 1 NoteOn ch1 60 100 song.mml:3:4\n",
                             "336 3:1:0 track 2 ch 1 NoteOn ch1 60 100 song.mml:3:10\n",
                             "384 4:1:0 track 2 ch 1 NoteOn ch1 60 100 song.mml:5:7\n",
                             "504 4:6:0 track 2 ch 1 NoteOn ch1 60 100 song.mml:5:17\n",
                             "528 5:1:0 track 2 ch 1 NoteOn ch1 60 100 song.mml:5:19\n"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << listing;
}

// Notes from a named macro, from its argument and from a chord in a
// numbered macro stand at their calls, the notes after them where they
// stand, and those of an imported file at the statement that imports it.
TEST(Listing, MacroNotesStandAtTheirCallAndImportedNotesAtTheirStatement) {
    TempDir dir;
    writeFile(dir.file("in.mml"), "P: C D;\n");
    ASSERT_EQ(test::runTarvo({"in.mml"}, dir.path()).exitCode, 0);
    writeFile(dir.file("song.mml"), "D: riff, E \\1;\nM: 2, \\(GB)8;\nP: L8 C 'riff(A) M2 D;\nN:in.mid, 2;\n");
    const auto run = test::runTarvo({"--listing=song.lst", "song.mml"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::string listing = readFile(dir.file("song.lst"));
    for (const char* line : {"0 1:1:0 track 2 ch 1 NoteOn ch1 60 100 song.mml:3:7\n",
                             "24 1:1:24 track 2 ch 1 NoteOn ch1 64 100 song.mml:3:9\n",
                             "48 1:2:0 track 2 ch 1 NoteOn ch1 69 100 song.mml:3:9\n",
                             "72 1:2:24 track 2 ch 1 NoteOn ch1 67 100 song.mml:3:18\n",
                             "72 1:2:24 track 2 ch 1 NoteOn ch1 71 100 song.mml:3:18\n",
                             "96 1:3:0 track 2 ch 1 NoteOn ch1 62 100 song.mml:3:21\n",
                             "0 1:1:0 track 3 ch 1 NoteOn ch1 60 100 song.mml:4:2\n",
                             "48 1:2:0 track 3 ch 1 NoteOn ch1 62 100 song.mml:4:2\n"})
        EXPECT_NE(listing.find(line), std::string::npos) << line << listing;
}

// Both formats, from memory: the map holds every sounding note-on, in the
// order of the file, each with its chunk.
TEST(SourceMap, EveryNoteOnOfBothFormatsHasItsPlace) {
    struct Case {
        const char* format;
        std::vector<int> chunks;
    };
    const Case cases[] = {{"/F0", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}, {"/F1", {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3}}};
    for (const Case& c : cases) {
        CompileRequest request;
        request.sourceText = SourceText{SONG, "song.mml"};
        request.options = {c.format};
        request.midiInMemory = true;
        request.recordSourceMap = true;
        const CompileResult result = compile(request);
        ASSERT_EQ(result.exitCode, 0) << c.format;
        ASSERT_EQ(result.sourceMap.size(), c.chunks.size()) << c.format;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            EXPECT_EQ(result.sourceMap[i].chunk, c.chunks[i]) << c.format << " " << i;
            EXPECT_EQ(result.sourceMap[i].file, "song.mml");
            EXPECT_GT(result.sourceMap[i].line, 0);
        }
        request.recordSourceMap = false;
        const CompileResult without = compile(request);
        EXPECT_EQ(without.midi, result.midi) << c.format;
        EXPECT_TRUE(without.sourceMap.empty());
    }
}

// Far more notes than the table keeps in memory: the places come back
// from its file, each at its own line and column.
TEST(SourceMap, ALargeSongKeepsEveryPlace) {
    constexpr int LINES = 2000;
    constexpr int NOTES_PER_LINE = 100;
    constexpr int FIRST_NOTE_COLUMN = 8;  // after "P: L64 "
    std::string song;
    for (int i = 0; i < LINES; ++i) {
        song += "P: L64 ";
        for (int j = 0; j < NOTES_PER_LINE; ++j) song += "C ";
        song += ";\n";
    }
    CompileRequest request;
    request.sourceText = SourceText{song, "big.mml"};
    request.midiInMemory = true;
    request.recordSourceMap = true;
    const CompileResult result = compile(request);
    ASSERT_EQ(result.exitCode, 0);
    ASSERT_EQ(result.sourceMap.size(), static_cast<std::size_t>(LINES * NOTES_PER_LINE));
    for (std::size_t i = 0; i < result.sourceMap.size(); ++i) {
        const SourceMapEntry& entry = result.sourceMap[i];
        ASSERT_EQ(entry.line, static_cast<int>(i / NOTES_PER_LINE) + 1) << i;
        ASSERT_EQ(entry.column, FIRST_NOTE_COLUMN + 2 * static_cast<int>(i % NOTES_PER_LINE)) << i;
    }
}

}  // namespace
}  // namespace tarvo
