// O, '<', '>', X, T, @P, '@n' and @D played through the part dispatcher,
// read back from the track state and the events of the file pass 3 writes.
#include "part/channel_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "events/song_context.h"
#include "part/part_dispatcher.h"
#include "streams/expansion_stream.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using Strings = std::vector<std::string>;

// Plays short command texts on a new song and compares the error numbers, the track state and the
// bytes of the written events with expected values. A test calls play(), or load() and then run()
// when it must alter the song in between. State is read before events() or noteOns(), because
// these end pass 2, so a further look at events needs another play(). The compatibility level
// passed to play() holds for that one song and is 0 unless given.
class ChannelCommandsTest : public testing::Test, protected test::SongFixture {
  protected:
    ChannelCommandsTest() : SongFixture(test::SECOND_PASS) {}
    void SetUp() override { load("", 0); }

    // A new song whose pass 2 reads one part statement body; the streams
    // of the song before go with its compilation.
    void load(const std::string& body, int compatLevel) {
        // The level is set on the new compilation and before startSong(), so the song runs under
        // it from its first command. The body gets its closing ';' here, which is why the case
        // texts have none.
        fresh();
        settings().compatLevel = compatLevel;
        feed(body + ";");
        startSong();
    }

    // The messages reported, as "E020".
    Strings run() { return test::errorCodes(capture([&] { runPart(*song); })); }
    Strings play(const std::string& body, int compatLevel = 0) {
        load(body, compatLevel);
        return run();
    }

    // Ends pass 2; the events of the file as "time bytes", those whose bytes
    // begin with prefix. Format 1 also lists the chunks as "track n".
    Strings events(const std::string& prefix = "", int format = 0) {
        // The prefix is compared with the start of the bytes, not of the time, and an empty one
        // matches each event. In format 1 the "track n" lines are kept whatever the prefix is.
        Strings list;
        std::istringstream lines(songListing(format));
        for (std::string line; std::getline(lines, line);) {
            if (format == 1 && line.rfind("track ", 0) == 0) list.push_back(line);
            const auto e = test::eventLine(line);
            if (e && e->bytes.rfind(prefix, 0) == 0) list.push_back(e->time + " " + e->bytes);
        }
        return list;
    }

    // Note-ons with a velocity, note-offs left out.
    Strings noteOns() {
        // A note-on with velocity 0 serves as a note-off, so an entry ending in " 00" is dropped.
        // The prefix "9" takes in all channels, which lets a test see a stroke that moved to
        // channel 10.
        Strings list;
        for (const std::string& e : events("9")) {
            if (!e.ends_with(" 00")) list.push_back(e);
        }
        return list;
    }
};

TEST_F(ChannelCommandsTest, Octave) {
    // Octaves run from -1 to 9, and a step outside is refused as a whole instead of being cut to
    // the limit: "O4 >6" would reach 10, so the octave stays 4. "O9 <10" lands exactly on -1 and
    // passes. A bare "O" reports a missing number, E007, not a range error.
    const struct {
        const char* text;
        int octave;
        Strings messages;
    } cases[] = {
            {"O4 >", 5, {}},        {"O5 >3", 8, {}},        {"O4 >6", 4, {"E020"}}, {"O-1 >", 0, {}},
            {"O9 <10", -1, {}},     {"O4 <6", 4, {"E020"}},  {"O10", 4, {"E020"}},   {"O", 4, {"E007"}},
            {"O8 >", 9, {}},        {"O9 >", 9, {"E020"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), c.messages);
        EXPECT_EQ(track().octave, c.octave);
    }
}

TEST_F(ChannelCommandsTest, TempoIsWrittenForTheWholeSong) {
    // The tempo is stored in microseconds per quarter: 120 gives 500000, or 07 A1 20, and 60 gives
    // 1000000, or 0F 42 40. Both go to the first chunk while the note goes to the second, and the
    // current track is still the first one afterwards.
    EXPECT_EQ(play("T120 C4 T60"), Strings{});
    EXPECT_EQ(song->tempo, 60);
    EXPECT_EQ(track().trackIndex, 0);
    EXPECT_EQ(events("", 1), (Strings{"track 1", "0 FF 51 03 07 A1 20", "48 FF 51 03 0F 42 40", "48 FF 2F 00",
                                      "track 2", "0 90 3C 64", "42 90 3C 00", "48 FF 2F 00"}));
    // A refused tempo leaves the 120 of a new song and writes no event. Unlike "O" or "@", a bare
    // "T" counts as out of range.
    for (const char* text : {"T0", "T1001", "T"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(play(text), Strings{"E020"});
        EXPECT_EQ(song->tempo, 120);
        EXPECT_EQ(events("FF 51"), Strings{});
    }
}

TEST_F(ChannelCommandsTest, ProgramChangeComesOneStepEarly) {
    // The program is written one step before the track's time, so after R4 it stands at 47 and not
    // at 48. At time 0 there is no earlier step and it stays at 0. Numbers count from 1 in the
    // text and from 0 in the byte, so @128 becomes 7F.
    const struct {
        const char* text;
        Strings programs;
        Strings messages;
    } cases[] = {
            {"@1", {"0 C0 00"}, {}},
            {"R4 @1 C4", {"47 C0 00"}, {}},
            {"@128", {"0 C0 7F"}, {}},
            {"@129", {}, {"E020"}},
            {"@0", {}, {"E020"}},
            {"@-1", {}, {"E020"}},
            {"@", {}, {"E007"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), c.messages);
        EXPECT_EQ(events("C"), c.programs);
    }
}

TEST_F(ChannelCommandsTest, Pan) {
    // At level 1 the number is halved to fit the 7-bit controller: 100 becomes 50, hex 32, and 255
    // becomes 127. The same text can therefore be valid at one level and an error at the other, as
    // 128 and up are at level 0.
    const struct {
        int level;
        const char* text;
        Strings pans;
        Strings messages;
    } cases[] = {
            {0, "@P64", {"0 B0 0A 40"}, {}},
            {0, "@P128", {}, {"E020"}},
            {0, "@P", {}, {"E007"}},
            {1, "@P100", {"0 B0 0A 32"}, {}},  // the dialect's pan spans 0..255
            {1, "@P255", {"0 B0 0A 7F"}, {}},
            {1, "@P256", {}, {"E020"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text, c.level), c.messages);
        EXPECT_EQ(events("B0 0A"), c.pans);
    }
}

TEST_F(ChannelCommandsTest, VolumeLikeControllerValueOrChange) {
    const struct {
        int level;
        const char* text;
        Strings messages;
    } cases[] = {
            {0, "X128", {"E020"}},
            {0, "X", {"E007"}},
            {0, "X(200)", {"E020"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text, c.level), c.messages);
    }
    // Without a change, "X100" and "X(64)" take the same path to controller 11, one value each. At
    // level 1 the 100 comes out as 72, hex 48.
    play("X100 X(64)");
    EXPECT_EQ(events("B0"), (Strings{"0 B0 0B 64", "0 B0 0B 40"}));
    play("X100", 1);
    EXPECT_EQ(events("B0"), Strings{"0 B0 0B 48"});  // the dialect's upper half
    // The change spans a whole note, 4 * 48 = 192 steps, and must reach both end values exactly.
    // The size check comes first because front() and back() may not be used on an empty list.
    play("X(0,127,1)");
    const Strings change = events("B0");
    ASSERT_GE(change.size(), 3u);
    EXPECT_EQ(change.front(), "0 B0 0B 00");
    EXPECT_EQ(change.back(), "192 B0 0B 7F");
}

TEST_F(ChannelCommandsTest, ZelVoicesOnMelodicTracks) {
    // A rhythm voice fixes the key, so C4 and D4 both sound 28. A melodic voice after it has to
    // bring back the track's own channel and transposition: "@58 @1 C4" ends on channel 1 with key
    // 60 - 12 = 48, hex 30.
    const struct {
        const char* text;
        int channel;
        int transpose;
        Strings events;  // program changes and note-ons
    } cases[] = {
            {"@58 C4 D4", 9, 0, {"0 99 28 48", "48 99 28 48"}},  // a rhythm sound on channel 10
            {"@0 C4", 0, -12, {"0 C0 06", "0 90 30 48"}},
            {"@14 C4", 0, 0, {"0 C0 7B", "0 90 3C 48"}},
            {"@100 C4", 0, 0, {"0 C0 00", "0 90 3C 48"}},
            {"@58 @1 C4", 0, -12, {"0 C0 3A", "0 90 30 48"}},
            {"\\T11 @59 @1", 10, -12, {"0 CA 3A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text, 1), Strings{});
        // One case moves to track 11 with \T11, so the state is taken from the track the text
        // ended on.
        const TrackState& t = *song->current;
        EXPECT_EQ(t.channel, c.channel);
        EXPECT_EQ(t.transpose, c.transpose);
        Strings got;
        for (const std::string& e : events()) {
            const std::string bytes = e.substr(e.find(' ') + 1);
            // Only note events lose their " 00" entries. A program change to 0, as in the "@100"
            // case, ends the same way and has to stay in the list.
            if (bytes[0] == 'C' || (bytes[0] == '9' && !bytes.ends_with(" 00"))) got.push_back(e);
        }
        EXPECT_EQ(got, c.events);
    }
    EXPECT_EQ(play("@256", 1), Strings{"E020"});
}

TEST_F(ChannelCommandsTest, ZelVoicesOnSsgTracks) {
    // Level 1: programs from the SSG table, or a rhythm sound.
    EXPECT_EQ(play("\\T4 @0 C4 @5 C4", 1), Strings{});
    EXPECT_EQ(events("C3"), Strings{"0 C3 50"});
    play("\\T4 @5 C4", 1);
    EXPECT_EQ(noteOns(), Strings{"0 99 26 64"});
    EXPECT_EQ(play("\\T4 @22", 1), Strings{"E020"});
    // Level 2: the own channel, and no program change after the SSG set-up.
    play("\\T4 @5 @1", 2);
    EXPECT_EQ(track(4).channel, 3);
    EXPECT_EQ(track(4).fixedKey, 0);
    // stoi reads the leading time and stops at the blank. Program changes from the set-up may
    // stand before step 24, but the voices must add none later.
    for (const std::string& e : events("C3")) EXPECT_LT(std::stoi(e), 24) << e;
}

TEST_F(ChannelCommandsTest, SsgEnvelopesAtLevelThree) {
    // @5 first makes the track a rhythm track, and @1 then @2 follow on the same channel. The
    // second envelope has to replace the first in its slot, so just one slot is owned and it holds
    // waveform 2. Its start value 12 comes from V12.
    play("\\T4 V12 @5 @1 @2", 3);
    TrackState& t = track(4);
    EXPECT_EQ(t.channel, 3);
    EXPECT_EQ(t.fixedKey, 0);
    EXPECT_NE(t.flags & TF_WAVE_PER_NOTE, 0u);
    int owned = 0;
    for (const WaveSlot& slot : song->waveSlots) {
        if (slot.owner != 3) continue;
        ++owned;
        EXPECT_EQ(slot.waveform, 2);
        EXPECT_EQ(slot.start, 12);
        ASSERT_EQ(slot.count, 3);
        EXPECT_EQ(slot.pattern[0], 0xB0);
        EXPECT_EQ(slot.pattern[1], 0x0B);
        EXPECT_LT(slot.pattern[2], 0);
    }
    EXPECT_EQ(owned, 1);
    // A rhythm voice gives its slot back.
    play("\\T4 @1 @5", 3);
    // The flag and the slot have to go together: a slot left with an owner would be lost to other
    // tracks, and a negative owner is what marks it free.
    EXPECT_EQ(track(4).flags & TF_WAVE_PER_NOTE, 0u);
    EXPECT_EQ(track(4).channel, 9);
    EXPECT_EQ(track(4).fixedKey, 38);
    for (const WaveSlot& slot : song->waveSlots) EXPECT_LT(slot.owner, 0);
    // No slot free.
    load("\\T4 @1", 3);
    // load() and run() are split here so that the slots can be taken after the song starts and
    // before @1 looks for one. On failure the flag must stay off, as there is no slot behind it.
    for (WaveSlot& slot : song->waveSlots) slot.owner = 0;
    EXPECT_EQ(run(), Strings{"E029"});
    EXPECT_EQ(track(4).flags & TF_WAVE_PER_NOTE, 0u);
}

TEST_F(ChannelCommandsTest, RhythmTrackVoicesSetLevels) {
    // On the rhythm track these numbers set levels and select no voice, so no program change may
    // appear, and @255 is valid where @256 is refused on a melodic track.
    EXPECT_EQ(play("\\T10 @70 @191 @192 @255", 1), Strings{});
    const std::vector<int> levels(song->rhythmLevels, song->rhythmLevels + RHYTHM_LEVEL_COUNT);
    EXPECT_EQ(levels, (std::vector<int>{31, 31, 6, 31, 31, 31}));
    EXPECT_EQ(events("C"), Strings{});
}

// Level 16 of 16 keeps the velocity: 100, which the dialect's scale makes 72.
TEST_F(ChannelCommandsTest, RhythmStrokesOncePerTime) {
    // The number is a set of bits, one per sound: 1 is key 24 and 3 adds key 26. A sound strikes
    // once at a given time, so @D1 after @D3 adds nothing, while @D3 after @D1 adds only the
    // missing 26. Strokes do not advance the track, and the 48 steps come from R4 alone.
    EXPECT_EQ(play("\\T10 @16 @48 @D3 @D1 R4 @D1 @D3", 1), Strings{});
    EXPECT_EQ(track(10).time, 48);
    EXPECT_EQ(noteOns(), (Strings{"0 99 24 48", "0 99 26 48", "48 99 24 48", "48 99 26 48"}));
    play("\\T10 @D63", 1);
    EXPECT_EQ(track(10).time, 0);
    EXPECT_EQ(noteOns(), (Strings{"0 99 24 7F", "0 99 26 7F", "0 99 31 7F", "0 99 2C 7F", "0 99 2F 7F", "0 99 25 7F"}));
    play("\\T10 @D1", 1);
    EXPECT_EQ(events("99 24"), (Strings{"0 99 24 7F", "1 99 24 00"}));  // one step long
    // Outside the Zel mode and on other tracks nothing is written.
    for (const char* text : {"\\T10 @D1", "@D1"}) {
        // The text is turned into a std::string because comparing the two pointers would not
        // compare characters.
        play(text, std::string(text) == "@D1" ? 1 : 0);
        EXPECT_EQ(events("9"), Strings{}) << text;
    }
}

TEST_F(ChannelCommandsTest, DetuneOnSsgTracks) {
    // The data bytes form a 14-bit value around 8192. @D10 gives 38 * 128 + 52 = 4916 and @D-10
    // gives 89 * 128 + 76 = 11468, both 3276 from the centre, so a positive number lowers the
    // pitch. Large numbers stop at 0 and 16383 instead of wrapping.
    const struct {
        const char* text;
        Strings data;
    } cases[] = {
            {"@D10", {"0 B3 06 26", "0 B3 26 34"}},
            {"@D-10", {"0 B3 06 59", "0 B3 26 4C"}},
            {"@D0", {"0 B3 06 40", "0 B3 26 00"}},
            {"@D1000", {"0 B3 06 00", "0 B3 26 00"}},
            {"@D-1000", {"0 B3 06 7F", "0 B3 26 7F"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(std::string("\\T4 ") + c.text, 1), Strings{});
        const Strings all = events("B3");
        // Exactly four events means two to select parameter 0/1, fine tuning, and two for the
        // data, with no reset of the selection afterwards.
        ASSERT_EQ(all.size(), 4u);
        EXPECT_EQ(all[0], "0 B3 65 00");
        EXPECT_EQ(all[1], "0 B3 64 01");
        EXPECT_EQ(Strings(all.begin() + 2, all.end()), c.data);
    }
}

}  // namespace
}  // namespace tarvo
