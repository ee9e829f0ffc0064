// N statement bodies run through the import handler on a fresh song, with
// MIDI files the tests write themselves; the file that pass 3 then writes is
// compared as a listing.
#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "events/song_context.h"
#include "song/song_interpreter.h"
#include "song/statements.h"
#include "streams/expansion_stream.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::hex;
using test::u32;
// A track chunk around events written in hex, with its true length.
std::string trackChunk(const std::string& events) {
    std::string body = hex(events);
    return "MTrk" + u32(body.size()) + body;
}

std::string header(int format, int tracks, int division) {
    return "MThd" + u32(6) + hex("00") + static_cast<char>(format) + hex("00") + static_cast<char>(tracks) +
           static_cast<char>(division >> 8) + static_cast<char>(division & 0xFF);
}

// A format 1 file with one chunk per entry of tracks.
std::string smf(int division, const std::vector<std::string>& tracks, int format = 1) {
    std::string file = header(format, static_cast<int>(tracks.size()), division);
    for (const std::string& events : tracks) file += trackChunk(events);
    return file;
}

struct Outcome {
    std::vector<std::string> messages;  // "E039" in order
    std::string printed;
    std::string rest;  // the text after what the handler read
    std::string listing;
};

std::string songChunk(const std::string& events = "", int end = 0) {
    return "track 1\n" + events + "  " + std::to_string(end) + " FF 2F 00 EndOfTrack\n";
}
std::string trackChunkListing(int number, const std::string& events, int end) {
    return "track " + std::to_string(number) + "\n" + events + "  " + std::to_string(end) + " FF 2F 00 EndOfTrack\n";
}
std::string fileListing(int chunks, const std::string& body) {
    return "header format 1 tracks " + std::to_string(chunks) + " division 48\n" + body;
}

class MidiImport : public testing::Test, protected test::SongFixture {
  protected:
    // A fixture file in the files directory; its full path.
    std::string fixture(const std::string& bytes, const std::string& name = "in.mid") {
        test::writeFile(files.file(name), bytes);
        return files.file(name);
    }

    using Hook = std::function<void(SongContext&)>;

    // Runs one statement body (the text after "N:"); every track stands at
    // `advance` first, check looks at the song right after the statement.
    // Every statement is read by a new compilation.
    Outcome run(const std::string& body, int advance = 0, const Hook& check = {}) {
        fresh();
        const StatementRun run = runStatement(body, advance, [&](SongInterpreter& interp, SongContext& ctx) {
            midiImportStatement(interp);
            if (check) check(ctx);
        });
        return {test::messageCodes(run.printed), run.printed, run.rest, run.song.listing};
    }

    test::TempDir files;
};

// Division 96 into resolution 48: source times halve, truncated. Every
// track stands at 10 first; track 2 goes on after the longest source track,
// the first (400 ticks: 200 steps). Tempo and time signature are dropped by
// default, the text and the program change are kept, and channels stay the
// file's.
TEST_F(MidiImport, RescalesIntoTrackAndAdvancesByLongestTrack) {
    const std::string path = fixture(smf(96, {
        "00 C1 05  81 70 91 40 64  81 20 91 40 00  00 FF 2F 00",
        "00 FF 51 03 07 A1 20  00 FF 58 04 04 02 18 08  00 FF 03 04 'Lead'"
        "  64 90 3C 64  01 80 3C 40  00 FF 2F 00",
    }));
    Outcome outcome = run(path + ", 2;P: C;", 10, [](SongContext& ctx) {
        EXPECT_EQ(ctx.tracks[1].time, 210);
        EXPECT_EQ(ctx.tracks[1].pendingDelta, 200);
        EXPECT_EQ(ctx.tracks[1].channel, 1);
        EXPECT_EQ(ctx.current, &ctx.tracks[1]);
    });
    EXPECT_TRUE(outcome.messages.empty()) << outcome.printed;
    EXPECT_EQ(outcome.rest, "P: C;");
    EXPECT_EQ(outcome.listing, fileListing(2, songChunk() + trackChunkListing(2,
                                                              "  10 C1 05 Program ch2 5\n"
                                                              "  10 FF 03 04 4C 65 61 64 TrackName len 4 'Lead'\n"
                                                              "  60 90 3C 64 NoteOn ch1 60 100\n"
                                                              "  60 80 3C 40 NoteOff ch1 60 64\n"
                                                              "  130 91 40 64 NoteOn ch2 64 100\n"
                                                              "  210 91 40 00 NoteOn ch2 64 0\n",
                                                              210)));
}

TEST_F(MidiImport, FrontBlockIsSkipped) {
    const std::string file = smf(48, {"00 90 3C 64  30 90 3C 00  00 FF 2F 00"});
    const std::string plain = run(fixture(file) + ", 1;").listing;
    Outcome blocked = run(fixture(std::string(128, 'x') + file) + ", 1;");
    EXPECT_TRUE(blocked.messages.empty()) << blocked.printed;
    EXPECT_NE(plain.find("NoteOn ch1 60 100"), std::string::npos) << plain;
    EXPECT_EQ(blocked.listing, plain);
}

// A data byte first takes the running status, which starts as 80, goes on
// from one track chunk into the next, is not changed by meta events and is
// taken over by exclusive events too.
TEST_F(MidiImport, RunningStatus) {
    const std::string path = fixture(smf(48, {"00 3C 40  00 91 3E 64  00 FF 01 01 'a'  00 3E 00  00 FF 2F 00",
                                              "00 40 64  00 F0 01 F7  00 02 7E F7  00 FF 2F 00"}));
    Outcome outcome = run(path + ", 1;");
    EXPECT_TRUE(outcome.messages.empty()) << outcome.printed;
    EXPECT_EQ(outcome.listing, fileListing(2, songChunk() + trackChunkListing(2,
                                                              "  0 80 3C 40 NoteOff ch1 60 64\n"
                                                              "  0 91 3E 64 NoteOn ch2 62 100\n"
                                                              "  0 FF 01 01 61 Text len 1 'a'\n"
                                                              "  0 91 3E 00 NoteOn ch2 62 0\n"
                                                              "  0 91 40 64 NoteOn ch2 64 100\n"
                                                              "  0 F0 01 F7 SysEx len 1\n"
                                                              "  0 F0 02 7E F7 SysEx len 2\n",
                                                              0)));
}

// One event of every kind a filter letter names, all at time 0 in track 1.
TEST_F(MidiImport, FilterLetters) {
    struct Kind {
        char key;
        const char* events;
        const char* line;
    };
    const Kind kinds[] = {
        {'x', "FF 01 01 'a'", "FF 01 01 61 Text len 1 'a'"},
        {'t', "FF 51 03 07 A1 20", "FF 51 03 07 A1 20 Tempo 500000 us 120 bpm"},
        {'b', "FF 58 04 03 02 18 08", "FF 58 04 03 02 18 08 TimeSignature 3/4 clocks 24 32nds 8"},
        {'k', "FF 59 02 00 00", "FF 59 02 00 00 KeySignature C major sf 0"},
        {'e', "F0 03 7E 7F F7", "F0 03 7E 7F F7 SysEx len 3"},
        {'f', "F7 01 F7", "F7 01 F7 SysExF7 len 1"},
        {'m', "B0 00 01", "B0 00 01 Control ch1 0 1"},
        {'l', "B0 20 02", "B0 20 02 Control ch1 32 2"},
        {'v', "B0 07 64", "B0 07 64 Control ch1 7 100"},
        {'p', "C0 05", "C0 05 Program ch1 5"},
        {'n', "90 3C 64", "90 3C 64 NoteOn ch1 60 100"},
    };
    std::string events;
    for (const Kind& kind : kinds) events += std::string("00 ") + kind.events + " ";
    const std::string path = fixture(smf(48, {events + "00 FF 2F 00"}));
    struct Case {
        const char* filters;  // after the track number
        const char* kept;     // keys of the events that reach the file
    };
    const Case cases[] = {
        {";", "xefmlvpn"},          {", T0;", "xtefmlvpn"},      {", T0 B0 K0;", "xtbkefmlvpn"},
        {", X1;", "efmlvpn"},       {", E1;", "xmlvpn"},         {", P1;", "xefvn"},
        {", P;", "xefvn"},          {", x1e T5;", "mlvpn"},      {", X1X0;", "xefmlvpn"},
        {", ;", "xefmlvpn"},        {", P2 K0;", "xkefvn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filters);
        std::string expected;
        for (const Kind& kind : kinds)
            if (std::string(c.kept).find(kind.key) != std::string::npos) expected += std::string("  0 ") + kind.line + "\n";
        Outcome outcome = run(path + ", 1" + c.filters);
        EXPECT_TRUE(outcome.messages.empty()) << outcome.printed;
        EXPECT_EQ(outcome.listing, fileListing(2, songChunk() + trackChunkListing(2, expected, 0)));
    }
}

// Track 0: the events belong to no track and land in the song-level chunk at
// track 1's time, which stays where it was.
TEST_F(MidiImport, SongWideImport) {
    const std::string path = fixture(smf(96, {"00 FF 51 03 07 A1 20  60 92 3C 64  60 92 3C 00  00 FF 2F 00"}));
    Outcome outcome = run(path + ", 0, T0;", 24, [](SongContext& ctx) {
        EXPECT_EQ(ctx.tracks[0].time, 24);
        EXPECT_EQ(ctx.tracks[0].pendingDelta, 24);
        EXPECT_EQ(ctx.tracks[0].trackIndex, 0);
        EXPECT_EQ(ctx.tracks[0].channel, 0);
    });
    EXPECT_TRUE(outcome.messages.empty()) << outcome.printed;
    EXPECT_EQ(outcome.listing, fileListing(1, songChunk("  24 FF 51 03 07 A1 20 Tempo 500000 us 120 bpm\n"
                                                        "  72 92 3C 64 NoteOn ch3 60 100\n"
                                                        "  120 92 3C 00 NoteOn ch3 60 0\n",
                                                        120)));
}

// A format 0 file's single track is imported like any other track.
TEST_F(MidiImport, FormatZeroImportsItsTrack) {
    const std::string path = fixture(smf(48, {"00 90 3C 64  30 90 3C 00  00 FF 2F 00"}, 0));
    Outcome outcome = run(path + ", 3;", 5, [](SongContext& ctx) { EXPECT_EQ(ctx.tracks[2].time, 53); });
    EXPECT_TRUE(outcome.messages.empty()) << outcome.printed;
    EXPECT_EQ(outcome.listing, fileListing(2, songChunk() + trackChunkListing(2,
                                                                             "  5 90 3C 64 NoteOn ch1 60 100\n"
                                                                             "  53 90 3C 00 NoteOn ch1 60 0\n",
                                                                             53)));
}

// Names from a song may use '\' and other letter case.
TEST_F(MidiImport, NameWithBackslashesAndOtherCase) {
    const std::string dir = files.file("Sub");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    test::writeFile(dir + "/Song.MID", smf(48, {"00 90 3C 64  00 FF 2F 00"}));
    Outcome outcome = run(files.path() + "\\sub\\song.mid, 1;");
    EXPECT_TRUE(outcome.messages.empty()) << outcome.printed;
    EXPECT_NE(outcome.listing.find("NoteOn ch1 60 100"), std::string::npos) << outcome.listing;
}

TEST_F(MidiImport, MissingFileIsErrorTwo) {
    const std::string path = files.file("nothere.mid");
    Outcome outcome = run(path + ", 1;P: C;");
    EXPECT_EQ(outcome.messages, std::vector<std::string>{"E002"});
    EXPECT_NE(outcome.printed.find("\"" + path + "\""), std::string::npos) << outcome.printed;
    EXPECT_EQ(outcome.rest, "P: C;");
    EXPECT_EQ(outcome.listing, fileListing(1, songChunk()));
}

// Statement errors: nothing is imported and the statement is read to its end.
TEST_F(MidiImport, StatementErrors) {
    const std::string path = fixture(smf(48, {"00 90 3C 64  00 FF 2F 00"}));
    struct Case {
        std::string body;
        std::vector<std::string> messages;
        const char* rest;
    };
    const Case cases[] = {
        {";P: C;", {}, "P: C;"},  // an include pass 1 replaced
        {path + ";P: C;", {}, "P: C;"},
        {path + ", 33;P: C;", {"E020"}, "P: C;"},
        {path + ", -1;P: C;", {"E020"}, "P: C;"},
        {path + ", ;P: C;", {"E020"}, "P: C;"},
        {path + ", 1 ;P: C;", {"E033"}, "P: C;"},  // no blank before the ';'
        {path + ", 1 X1;P: C;", {"E033"}, "P: C;"},
        {path + ", 0, T0, X1;P: C;", {"E021"}, "P: C;"},
        {path + ", 1, Q;P: C;", {"E021"}, "P: C;"},
        {std::string(300, 'a') + ", 1;P: C;", {"E033"}, "P: C;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        Outcome outcome = run(c.body);
        EXPECT_EQ(outcome.messages, c.messages) << outcome.printed;
        EXPECT_EQ(outcome.rest, c.rest);
        EXPECT_EQ(outcome.listing, fileListing(1, songChunk()));
    }
}

// Broken and hostile files, imported song-wide so that whatever was written
// before a fault shows in the song-level chunk.
TEST_F(MidiImport, BrokenAndHostileFiles) {
    const std::string note = "00 90 3C 64  30 90 3C 00  ";
    const std::string kept = "  0 90 3C 64 NoteOn ch1 60 100\n  48 90 3C 00 NoteOn ch1 60 0\n";
    const std::string end = "00 FF 2F 00";
    std::string sysexData;
    for (int i = 0; i < 5000; ++i) sysexData += "01 ";
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> messages;
        std::string listing;  // of the song-level chunk's events
        int end = 0;          // time of its last event
    };
    const Case cases[] = {
        {"empty file", "", {"E039"}, ""},
        {"no MThd at 0 or 128", std::string(200, 'x'), {"E039"}, ""},
        {"header cut short", "MThd" + u32(6) + hex("00 01 00"), {"E039"}, ""},
        {"format 2", smf(48, {note + end}, 2), {"E040"}, ""},
        {"format high byte", hex("'MThd' 00 00 00 06 01 01 00 01 00 30") + trackChunk(note + end), {"E040"}, ""},
        {"division 0", smf(0, {note + end}), {"E039"}, ""},
        {"SMPTE division", smf(0xE728, {note + end}), {"E040"}, ""},
        {"track cut inside an event", smf(48, {note + "10 90"}), {"E039"}, kept, 48},
        {"track cut after a delta", smf(48, {note + "10"}), {"E039"}, kept, 48},
        {"no End of Track", smf(48, {note}), {"E039"}, kept, 48},
        {"second chunk not MTrk", header(1, 2, 48) + trackChunk(note + end) + "MTrX" + u32(4) + hex(end), {"E039"}, kept, 48},
        {"fewer chunks than the header says", header(1, 2, 48) + trackChunk(note + end), {"E039"}, kept, 48},
        {"chunk length past the end is not trusted",
         header(1, 1, 48) + "MTrk" + u32(0xFFFFFFFF) + hex(note + end), {}, kept, 48},
        {"delta longer than 4 bytes", smf(48, {note + "81 81 81 81 00 90 3C 64  " + end}), {"E039"}, kept, 48},
        {"length longer than 4 bytes", smf(48, {note + "00 F0 FF FF FF FF 01 F7  " + end}), {"E039"}, kept, 48},
        {"meta length past the end", smf(48, {note + "00 FF 01 7F 'abc'"}), {"E039"}, kept, 48},
        {"sysex length past the end", smf(48, {note + "00 F0 83 00 F7"}), {"E039"}, kept, 48},
        {"time beyond what a track counts", smf(1, {note + "FF FF FF 7F 90 3E 64  " + end}), {"E039"},
         "  0 90 3C 64 NoteOn ch1 60 100\n  2304 90 3C 00 NoteOn ch1 60 0\n", 2304},
        // A track holds none of these: read over with their data and dropped,
        // also under their running status.
        {"system common and real-time events",
         smf(48, {"00 F1 05  00 06  00 F2 01 02  00 F3 03  00 F4  00 F6  00 F8  00 FE  " + note + end}), {}, kept, 48},
        {"meta and exclusive events a track may not hold",
         smf(48, {"00 FF 20 02 00 00  00 FF 81 00  00 F0 02 90 F7  00 F7 01 F8  " + note + end}), {}, kept, 48},
        {"a status byte among a channel message's data", smf(48, {note + "00 90 3C 90 00  " + end}), {"E039"}, kept,
         48},
        {"events over 3999 bytes are left out, once reported",
         smf(48, {note + "00 F0 A7 08 " + sysexData + "00 F0 A7 08 " + sysexData + "00 90 3E 64  " + end}),
         {"E045"}, kept + "  48 90 3E 64 NoteOn ch1 62 100\n", 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = run(fixture(c.file) + ", 0;", 0, [](SongContext& ctx) {
            EXPECT_EQ(ctx.tracks[0].trackIndex, 0);
            EXPECT_EQ(ctx.tracks[0].channel, 0);
        });
        EXPECT_EQ(outcome.messages, c.messages) << outcome.printed;
        EXPECT_EQ(outcome.listing, fileListing(1, songChunk(c.listing, c.end)));
    }
}

// After a fault inside a track the target track keeps its time: neither the
// placeholder nor the advance is written.
TEST_F(MidiImport, FaultLeavesTrackTimeAlone) {
    const std::string path = fixture(smf(48, {"00 90 3C 64  30 90 3C 00  00 FF 2F 00", "60 90 3E"}));
    Outcome outcome = run(path + ", 4;", 12, [](SongContext& ctx) {
        EXPECT_EQ(ctx.tracks[3].time, 12);
        EXPECT_EQ(ctx.tracks[3].pendingDelta, 12);
        EXPECT_EQ(ctx.tracks[3].channel, 3);
    });
    EXPECT_EQ(outcome.messages, std::vector<std::string>{"E039"});
}

}  // namespace
}  // namespace tarvo
