// Pass 3 on event stores filled record by record: which chunks a song
// gets, the order and times of their events, and End of Track.
#include "smf/smf_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "events/event_store.h"
#include "smf/smf_check.h"
#include "smf/smf_dump.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::TempDir;
using Bytes = std::vector<std::uint8_t>;

const Bytes END = {END_MARKER};

std::string hex(int byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

class SmfWriterTest : public testing::Test {
  protected:
    TempDir work, outDir;
    std::unique_ptr<test::TestCompilation> run;
    std::unique_ptr<EventStore> store;  // until pass 3 takes it
    std::unique_ptr<TrackWriter> writers[INTERNAL_TRACK_COUNT];
    std::string console;

    void SetUp() override { freshStore(); }

    // For cases run one after the other in a test: a new compilation too.
    void freshStore() {
        for (auto& w : writers) w.reset();
        store.reset();
        run = std::make_unique<test::TestCompilation>();
        store = std::make_unique<EventStore>(run->diagnostics, work.path() + "/");
        ASSERT_TRUE(store->ready());
    }

    TrackWriter& writer(int track) {
        auto& w = writers[track];
        if (!w) {
            w = std::make_unique<TrackWriter>();
            // The own internal tracks carry no owner byte.
            w->ownerByte = track < FIRST_OWN_TRACK;
            w->store = store.get();
            w->internalTrack = track;
            w->pageBuffer = w->cursor = store->page(track);
            w->trackIndex = track >= FIRST_OWN_TRACK ? track - FIRST_OWN_TRACK : -1;
        }
        return *w;
    }

    // One record at an absolute time; owner is the MML track (0-based) the
    // record of an extra track belongs to, -1 for the song level.
    void put(int track, std::int32_t time, Bytes bytes, int owner = -1, int channel = 0) {
        TrackWriter& w = writer(track);
        if (track < FIRST_OWN_TRACK) w.trackIndex = owner;
        w.channel = static_cast<std::uint8_t>(channel);
        w.writeEvent(time - w.time, bytes.data(), static_cast<int>(bytes.size()));
        w.time = time;
    }

    std::string outPath() const { return outDir.file("out.mid"); }

    // Runs pass 3 and gives the listing of the file it wrote. With notes
    // the note-ons are collected, which takes the full way for every record.
    std::string compile(int format, std::vector<WrittenNote>* notes = nullptr) {
        for (auto& w : writers)
            if (w) w->flush();
        run->settings.smfFormat = format;
        run->settings.outputName = outPath();
        testing::internal::CaptureStdout();
        bool ok = false;
        {
            SmfWriter smf(run->diagnostics, run->settings, std::move(store));
            if (notes != nullptr) smf.collectNotes(notes);
            ok = smf.run();
        }
        console = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(ok) << console;
        const std::string file = test::readFile(outPath());
        SmfDump dump = dumpSmf(file);
        EXPECT_TRUE(dump.ok()) << dump.listing;
        const SmfFault fault = checkSmf(file);
        EXPECT_TRUE(fault.ok()) << "the strict reader rejects it: " << fault.text() << "\n" << dump.listing;
        return dump.listing;
    }
};

const std::string EMPTY_SONG[2] = {
    "header format 0 tracks 1 division 48\ntrack 1\n  0 FF 2F 00 EndOfTrack\n",
    "header format 1 tracks 1 division 48\ntrack 1\n  0 FF 2F 00 EndOfTrack\n",
};

TEST_F(SmfWriterTest, SongWithoutEventsIsOneEndOfTrack) {
    for (int format : {0, 1}) {
        freshStore();
        EXPECT_EQ(compile(format), EMPTY_SONG[format]);
        EXPECT_NE(console.find("Writing... ﾍｯﾀﾞ(ﾌｫｰﾏｯﾄ" + std::to_string(format) + " / 1ﾄﾗｯｸ)\n"
                               "Writing... ﾄﾗｯｸ 1(4 bytes)\nMIDIデータ完成！\n"),
                  std::string::npos)
            << console;
    }
}

TEST_F(SmfWriterTest, MissingOrUnreadyStoreCountsAsEmpty) {
    for (int format : {0, 1}) {
        store.reset();
        EXPECT_EQ(compile(format), EMPTY_SONG[format]);
        testing::internal::CaptureStdout();  // its error 5
        store = std::make_unique<EventStore>(run->diagnostics, work.path() + "/nosuchdir/");
        testing::internal::GetCapturedStdout();
        ASSERT_FALSE(store->ready());
        EXPECT_EQ(compile(format), EMPTY_SONG[format]);
    }
}

// When the chunk ends: at the own track's end marker, right after a later
// event of an extra track, or in format 0 at the latest track end.
TEST_F(SmfWriterTest, EndOfTrackTime) {
    struct Case {
        const char* name;
        int format;
        bool lateExtraNote;  // a note-off of track 1 in an extra track, after its end
        bool secondTrack;    // MML track 2 ends at 120
        const char* chunk;   // the chunk of MML track 1
    };
    const Case cases[] = {
        {"format 0", 0, false, false,
         "  0 90 3C 64 NoteOn ch1 60 100\n  90 90 3C 00 NoteOn ch1 60 0\n  96 FF 2F 00 EndOfTrack\n"},
        {"format 1", 1, false, false,
         "  0 90 3C 64 NoteOn ch1 60 100\n  90 90 3C 00 NoteOn ch1 60 0\n  96 FF 2F 00 EndOfTrack\n"},
        {"extra after end", 1, true, false,
         "  0 90 3C 64 NoteOn ch1 60 100\n  90 90 3C 00 NoteOn ch1 60 0\n  100 80 3C 00 NoteOff ch1 60 0\n"
         "  100 FF 2F 00 EndOfTrack\n"},
        {"format 0 latest end", 0, false, true,
         "  0 90 3C 64 NoteOn ch1 60 100\n  0 91 40 64 NoteOn ch2 64 100\n  90 90 3C 00 NoteOn ch1 60 0\n"
         "  120 FF 2F 00 EndOfTrack\n"},
    };
    for (const Case& c : cases) {
        freshStore();
        put(96, 0, {0x90, 0x3C, 0x64});
        put(96, 90, {0x90, 0x3C, 0x00});
        put(96, 96, END);
        if (c.lateExtraNote) put(0, 100, {0x80, 0x3C, 0x00}, 0);
        if (c.secondTrack) {
            put(97, 0, {0x90, 0x40, 0x64}, -1, 1);
            put(97, 120, END, -1, 1);
        }
        std::string listing = compile(c.format);
        std::string head = "header format " + std::to_string(c.format) + " tracks 1 division 48\ntrack 1\n";
        if (c.format == 1) head = "header format 1 tracks 2 division 48\ntrack 1\n  0 FF 2F 00 EndOfTrack\ntrack 2\n";
        EXPECT_EQ(listing, head + c.chunk) << c.name;
    }
}

TEST_F(SmfWriterTest, SameTimeGoesToTheLowerInternalTrack) {
    put(100, 0, {0x90, 0x3C, 0x64}, -1, 4);
    put(100, 10, {0x90, 0x3E, 0x64}, -1, 4);
    put(3, 10, {0xB0, 0x07, 0x50}, 4, 4);
    put(100, 20, END, -1, 4);
    const char* events =
        "  0 94 3C 64 NoteOn ch5 60 100\n  10 B4 07 50 Control ch5 7 80\n  10 94 3E 64 NoteOn ch5 62 100\n"
        "  20 FF 2F 00 EndOfTrack\n";
    EXPECT_EQ(compile(0), std::string("header format 0 tracks 1 division 48\ntrack 1\n") + events);
}

// MML tracks 1 and 3 have own data; track 2 only wrote into extra tracks,
// interleaved there with records of track 3 and of the song level.
class ThreeTrackSong : public SmfWriterTest {
  protected:
    void SetUp() override {
        SmfWriterTest::SetUp();
        put(0, 0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // song level
        put(0, 6, {0xC1, 0x05}, 1, 1);                     // MML track 2
        put(0, 12, {0xB2, 0x0A, 0x40}, 2, 2);              // MML track 3
        put(1, 3, {0x91, 0x30, 0x64}, 1, 1);
        put(1, 30, {0x92, 0x30, 0x00}, 2, 2);
        put(96, 0, {0x90, 0x3C, 0x64});
        put(96, 48, END);
        put(98, 0, {0x92, 0x30, 0x64}, -1, 2);
        put(98, 36, END, -1, 2);
    }
};

TEST_F(ThreeTrackSong, Format1HasAChunkPerOwnTrack) {
    EXPECT_EQ(compile(1),
              "header format 1 tracks 3 division 48\n"
              "track 1\n  0 FF 51 03 07 A1 20 Tempo 500000 us 120 bpm\n  0 FF 2F 00 EndOfTrack\n"
              "track 2\n  0 90 3C 64 NoteOn ch1 60 100\n  48 FF 2F 00 EndOfTrack\n"
              "track 3\n  0 92 30 64 NoteOn ch3 48 100\n  12 B2 0A 40 Control ch3 10 64\n"
              "  30 92 30 00 NoteOn ch3 48 0\n  36 FF 2F 00 EndOfTrack\n");
    EXPECT_NE(console.find("Writing... ﾍｯﾀﾞ(ﾌｫｰﾏｯﾄ1 / 3ﾄﾗｯｸ)\n"), std::string::npos) << console;
}

TEST_F(ThreeTrackSong, Format0HoldsEverySource) {
    EXPECT_EQ(compile(0),
              "header format 0 tracks 1 division 48\ntrack 1\n"
              "  0 FF 51 03 07 A1 20 Tempo 500000 us 120 bpm\n  0 90 3C 64 NoteOn ch1 60 100\n"
              "  0 92 30 64 NoteOn ch3 48 100\n  3 91 30 64 NoteOn ch2 48 100\n  6 C1 05 Program ch2 5\n"
              "  12 B2 0A 40 Control ch3 10 64\n  30 92 30 00 NoteOn ch3 48 0\n  48 FF 2F 00 EndOfTrack\n");
}

TEST_F(SmfWriterTest, VoidedEventKeepsTheTimeOfTheNext) {
    put(96, 0, {0x90, 0x3C, 0x64}, -1, 3);
    put(96, 42, {0x90, 0x3C, 0x00}, -1, 3);
    writer(96).patchByte(writer(96).lastEventPos, VOIDED_EVENT);
    put(96, 48, {0x90, 0x3E, 0x64}, -1, 3);
    put(0, 20, {0x90, 0x3C, 0x00}, 0, 3);
    writer(0).patchByte(writer(0).lastEventPos, VOIDED_EVENT);
    put(0, 60, {0x80, 0x3E, 0x00}, 0, 3);
    put(96, 72, END, -1, 3);
    EXPECT_EQ(compile(1),
              "header format 1 tracks 2 division 48\ntrack 1\n  0 FF 2F 00 EndOfTrack\n"
              "track 2\n  0 93 3C 64 NoteOn ch4 60 100\n  48 93 3E 64 NoteOn ch4 62 100\n"
              "  60 83 3E 00 NoteOff ch4 62 0\n  72 FF 2F 00 EndOfTrack\n");
}

TEST_F(SmfWriterTest, LongSysexAndChunkLength) {
    Bytes sysex = {0xF0, 0x81, 0x48};
    for (int i = 0; i < 199; ++i) sysex.push_back(static_cast<std::uint8_t>(i & 0x7F));
    sysex.push_back(0xF7);
    put(0, 0, sysex);
    std::string listing = compile(0);
    EXPECT_NE(listing.find("  0 F0 81 48 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ... SysEx len 200\n"),
              std::string::npos)
        << listing;
    // delta, F0, two length bytes, 200 data bytes, then 00 FF 2F 00.
    const long chunkLength = 1 + 1 + 2 + 200 + 4;
    std::string file = test::readFile(outPath());
    ASSERT_EQ(file.size(), 14u + 8u + chunkLength);
    EXPECT_EQ(file.substr(18, 4), std::string("\0\0\0\xD0", 4));
    EXPECT_NE(console.find("Writing... ﾄﾗｯｸ 1(208 bytes)\n"), std::string::npos) << console;
}

// Enough records in two alternating tracks that their blocks interleave.
TEST_F(SmfWriterTest, TracksReadBackAcrossInterleavedBlocks) {
    std::string expected = "header format 0 tracks 1 division 48\ntrack 1\n";
    for (int i = 0; i < 200; ++i) {
        auto key = static_cast<std::uint8_t>(i & 0x7F);
        put(96, 2 * i, {0x90, key, 0x64});
        put(5, 2 * i + 1, {0xB0, 0x01, key}, 0);
        expected += "  " + std::to_string(2 * i) + " 90 " + hex(key) + " 64 NoteOn ch1 " +
                    std::to_string(key) + " 100\n";
        expected += "  " + std::to_string(2 * i + 1) + " B0 01 " + hex(key) + " Control ch1 1 " +
                    std::to_string(key) + "\n";
    }
    put(96, 400, END);
    EXPECT_EQ(compile(0), expected + "  400 FF 2F 00 EndOfTrack\n");
}

// The short ways of the merge copy, skip and spool plain records straight
// from the store's blocks; the full way, which collecting the note-ons
// takes for every record, must write the same files. Shared and own tracks
// interleave, with voided events, system exclusives, deltas of several
// bytes and records that cross their blocks' ends.
TEST_F(SmfWriterTest, ShortWaysWriteWhatTheFullWayWrites) {
    auto fill = [this] {
        std::int32_t times[INTERNAL_TRACK_COUNT] = {};
        const int tracks[] = {0, 1, 2, 7, 96, 97, 98};
        for (int i = 0; i < 4000; ++i) {
            const int track = tracks[(i * 5 + i / 3) % 7];
            const int owner = track < FIRST_OWN_TRACK ? (i % 4) - 1 : -1;
            std::int32_t& time = times[track];
            time += i % 17 == 0 ? 300 + i : (i % 29 == 0 ? 20000 : i % 4);
            const auto key = static_cast<std::uint8_t>(i & 0x7F);
            if (i % 31 == 0) {
                put(track, time, {0xF0, 0x02, key, 0xF7}, owner, i % 16);
            } else if (i % 9 == 0) {
                put(track, time, {0xC0, key}, owner, i % 16);
            } else {
                put(track, time, {0x90, key, static_cast<std::uint8_t>(i % 3 == 0 ? 0 : 0x64)}, owner, i % 16);
                if (i % 7 == 0) writer(track).patchByte(writer(track).lastEventPos, VOIDED_EVENT);
            }
        }
        for (int own = 96; own <= 98; ++own) put(own, times[own] + 10, END);
    };
    for (int format : {0, 1}) {
        freshStore();
        fill();
        std::vector<WrittenNote> notes;
        const std::string fullWay = compile(format, &notes);
        const std::string fullFile = test::readFile(outPath());
        freshStore();
        fill();
        EXPECT_EQ(compile(format), fullWay) << "format " << format;
        EXPECT_EQ(test::readFile(outPath()), fullFile) << "format " << format;
        EXPECT_GT(notes.size(), 2000u);
    }
}

// A record cut anywhere ends its internal track; what came before stays.
TEST_F(SmfWriterTest, RecordCutShortEndsTheInternalTrack) {
    for (std::int32_t cut = 1; cut <= 12; ++cut) {
        freshStore();
        put(0, 0, {0x90, 0x3C, 0x64}, 0);          // owner, delta, 3 bytes: ends at 5
        put(0, 1, {0xF0, 0x03, 0x01, 0x02, 0xF7}, 0);  // owner, delta, F0, length, 3 bytes: ends at 12
        put(96, 0, {0x90, 0x3C, 0x64}, -1, 1);
        put(96, 4, END, -1, 1);
        store->trackEnd[0] = cut;
        std::string listing = compile(0);
        std::string expected = "header format 0 tracks 1 division 48\ntrack 1\n";
        if (cut >= 5) expected += "  0 90 3C 64 NoteOn ch1 60 100\n";
        expected += "  0 91 3C 64 NoteOn ch2 60 100\n";
        if (cut >= 12) expected += "  1 F0 03 01 02 F7 SysEx len 3\n";
        EXPECT_EQ(listing, expected + "  4 FF 2F 00 EndOfTrack\n") << "cut at " << cut;
    }
}

// A stored event whose counted length takes in bytes of the records after
// it, or that no record of pass 2 starts with, ends its internal track
// there: nothing after it is copied, the other tracks go on, and the file
// stays valid (the fixture holds every file to the strict reader). An event
// in step that a track cannot hold is dropped and the records after it kept.
TEST_F(SmfWriterTest, EventThatLeavesTheRecordsStepEndsItsInternalTrack) {
    struct Case {
        const char* name;
        int track;          // 0: shared, records of MML track 1; 96: its own
        Bytes first;        // at 0, then a note on at 1 and off at 2
        bool restKept;
        const char* shown;  // what the file holds of the first, at 0
    };
    const Case cases[] = {
        {"meta in step", 0, {0xFF, 0x01, 0x02, 0x41, 0x42}, true, "  0 FF 01 02 41 42 Text len 2 'AB'\n"},
        {"meta length past its record", 0, {0xFF, 0x01, 0x03}, false, ""},
        {"meta length past its record, own track", 96, {0xFF, 0x01, 0x02}, false, ""},
        {"exclusive length past its record", 0, {0xF0, 0x06, 0x41, 0xF7}, false, ""},
        {"length of more than four bytes", 96, {0xFF, 0x01, 0x81, 0x81, 0x81, 0x81, 0x01, 0x41}, false, ""},
        {"status no record starts with", 96, {0x40}, false, ""},
        {"End of Track in step", 0, {0xFF, 0x2F, 0x00}, true, ""},
        {"system message in step", 0, {0xF1, 0x05}, true, ""},
        {"exclusive with a status byte, in step", 0, {0xF0, 0x03, 0x41, 0x90, 0xF7}, true, ""},
        {"tempo of two bytes, in step", 96, {0xFF, 0x51, 0x02, 0x07, 0xA1}, true, ""},
    };
    const std::string rest = "  1 90 3C 64 NoteOn ch1 60 100\n  2 80 3C 00 NoteOff ch1 60 0\n";
    const std::string otherTrack = "  0 91 40 64 NoteOn ch2 64 100\n";
    const std::string end = "  3 FF 2F 00 EndOfTrack\n";
    for (const Case& c : cases) {
        for (int format : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", format " + std::to_string(format));
            freshStore();
            put(c.track, 0, c.first, 0);
            put(c.track, 1, {0x90, 0x3C, 0x64}, 0);
            put(c.track, 2, {0x80, 0x3C, 0x00}, 0);
            put(96, 3, END);
            put(97, 0, {0x90, 0x40, 0x64}, -1, 1);
            put(97, 3, END, -1, 1);
            const std::string kept = c.shown + (c.restKept ? rest : "");
            // An own track that ended early never reached its end marker.
            const std::string chunkEnd = c.track == 96 && !c.restKept ? "  0 FF 2F 00 EndOfTrack\n" : end;
            const std::string expected =
                    format == 0 ? "header format 0 tracks 1 division 48\ntrack 1\n" + std::string(c.shown) +
                                          otherTrack + (c.restKept ? rest : "") + end
                                : "header format 1 tracks 3 division 48\ntrack 1\n  0 FF 2F 00 EndOfTrack\n"
                                  "track 2\n" + kept + chunkEnd + "track 3\n" + otherTrack + end;
            EXPECT_EQ(compile(format), expected);
        }
    }
}

// Records of three MML tracks spread over two shared extra tracks: each
// chunk gets its own, in time order and before its own track's at equal
// times, a system exclusive too long for one piece of what the song-level
// chunk sets aside among them; an extra track that ends after a track's
// end marker takes that chunk's End of Track back to its last event.
TEST_F(SmfWriterTest, Format1ChunksTakeTheirRecordsFromTheSharedTracks) {
    Bytes longSysex = {0xF0, 0x81, 0xBB, 0x40};  // 24000 bytes follow
    longSysex.insert(longSysex.end(), 24000 - 1, 0x55);
    longSysex.push_back(0xF7);
    for (int i = 0; i < 40; ++i) {
        const auto key = static_cast<std::uint8_t>(0x30 + i);
        put(0, 10 * i, {0x90, key, 0x40}, i % 3, i % 3);
        put(1, 10 * i + 5 * (i % 2), {0xB0, 0x07, key}, (i + 1) % 3, (i + 1) % 3);
    }
    put(1, 400, longSysex, 2);
    put(1, 450, {0xB0, 0x0A, 0x40}, 1, 1);
    for (int n = 0; n < 3; ++n) {
        put(96 + n, 0, {0xC0, static_cast<std::uint8_t>(n)}, -1, n);
        put(96 + n, 420, END, -1, n);
    }
    std::string listing = compile(1);
    EXPECT_NE(listing.find("track 2\n  0 90 30 40 NoteOn ch1 48 64\n  0 C0 00 Program ch1 0\n  20 B0"),
              std::string::npos)
        << listing;
    EXPECT_NE(listing.find("  390 90 57 40 NoteOn ch1 87 64\n  420 FF 2F 00 EndOfTrack\ntrack 3"), std::string::npos);
    EXPECT_NE(listing.find("  450 B1 0A 40 Control ch2 10 64\n  450 FF 2F 00 EndOfTrack\ntrack 4"), std::string::npos);
    EXPECT_NE(listing.find("track 4\n  0 C2 02 Program ch3 2\n  15 B2 07 31"), std::string::npos);
    EXPECT_NE(listing.find("  400 F0 81 BB 40 55 55"), std::string::npos);
    EXPECT_TRUE(listing.ends_with(" SysEx len 24000\n  420 FF 2F 00 EndOfTrack\n"));
}

// A long own track crosses blocks; records of the shared track at the same
// times come first, and a voided event passes its time on.
TEST_F(SmfWriterTest, Format1OwnTrackAcrossBlocksMeetsTheSharedTrack) {
    std::string expected = "header format 1 tracks 2 division 48\ntrack 1\n  0 FF 2F 00 EndOfTrack\ntrack 2\n";
    for (int i = 0; i < 300; ++i) {
        const auto key = static_cast<std::uint8_t>(i & 0x7F);
        if (i % 2 == 0) {
            put(3, 2 * i, {0xB0, 0x01, key}, 0);
            expected += "  " + std::to_string(2 * i) + " B0 01 " + hex(key) + " Control ch1 1 " + std::to_string(key) + "\n";
        }
        if (i % 50 == 7) {
            put(96, 2 * i, {VOIDED_EVENT, 0, 0});
            continue;
        }
        put(96, 2 * i, {0x90, key, 0x64});
        expected += "  " + std::to_string(2 * i) + " 90 " + hex(key) + " 64 NoteOn ch1 " + std::to_string(key) + " 100\n";
    }
    put(96, 700, END);
    EXPECT_EQ(compile(1), expected + "  700 FF 2F 00 EndOfTrack\n");
}

TEST_F(SmfWriterTest, UncreatableOutputWritesNothing) {
    run->settings.outputName = outDir.file("missing/out.mid");
    testing::internal::CaptureStdout();
    bool ok = true;
    {
        SmfWriter smf(run->diagnostics, run->settings, std::move(store));
        ok = smf.run();
    }
    console = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(ok);
    EXPECT_EQ(console.find("Writing..."), std::string::npos) << console;
    EXPECT_EQ(console.find("MIDIデータ完成"), std::string::npos) << console;
    EXPECT_TRUE(outDir.entries().empty());
}

}  // namespace
}  // namespace tarvo
