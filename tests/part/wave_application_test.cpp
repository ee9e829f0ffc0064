// '\W', '\WR' and '\WR#' played through the part dispatcher, read back from
// the waveform slots, the track state and the events of the file pass 3
// writes.
#include "part/wave_application.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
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

// Waveform 3: up by 10 at once, again after 12 steps, then down by 20
// after 12 more.
constexpr std::int8_t RISE_AND_FALL[] = {0, 10, 1, 10, 1, -20, 1, WAVE_END};
constexpr int RISE_AND_FALL_UNIT = 12;

class WaveApplicationTest : public testing::Test, protected test::SongFixture {
  protected:
    WaveApplicationTest() : SongFixture(test::SECOND_PASS) {}

    // A new song with waveform 3 defined, whose pass 2 reads one part
    // statement body; the streams of the song before go with its
    // compilation.
    void load(const std::string& body) {
        SongFixture::load(body + ";");
        WaveformDef& w = song->waveforms[3];
        std::copy(std::begin(RISE_AND_FALL), std::end(RISE_AND_FALL), w.data);
        w.unit = RISE_AND_FALL_UNIT;
    }

    // The messages reported, as "E020" or "W008".
    Strings run() { return test::messageCodes(capture([&] { runPart(*song); })); }
    Strings play(const std::string& body) {
        load(body);
        return run();
    }

    // Slots owned by track n (counted from 1), in slot order.
    std::vector<int> slotsOf(int n) const {
        std::vector<int> slots;
        for (int i = 0; i < WAVE_SLOT_COUNT; ++i) {
            if (song->waveSlots[i].owner == n - 1) slots.push_back(i);
        }
        return slots;
    }

    // Ends pass 2; the events of the format 0 file as "time bytes", those
    // whose bytes begin with prefix.
    Strings events(const std::string& prefix) { return songBytes(prefix); }
};

TEST_F(WaveApplicationTest, AppliedNowFromTheTracksTime) {
    const struct {
        const char* text;
        const char* prefix;
        Strings listing;
    } cases[] = {
            {"\\W(0,3,xB0,x0B,?) C2", "B0", {"0 B0 0B 00", "0 B0 0B 0A", "12 B0 0B 14", "24 B0 0B 00"}},
            {"R4 \\W(5 3, xB0, x0B, ?) C4", "B0", {"48 B0 0B 05", "48 B0 0B 0F", "60 B0 0B 19", "72 B0 0B 05"}},
            // On the track's own channel; the end length cuts the playback.
            {"R4, \\w(0,3,xB0,x0B,?,E,16)", "B1", {"0 B1 0B 00", "0 B1 0B 0A", "12 B1 0B 14"}},
            // A trailing ',' before ')' ends the list as well, and the ')'
            // may be left out.
            {"\\W(0,3,xB0,x0B,?,)", "B0", {"0 B0 0B 00", "0 B0 0B 0A", "12 B0 0B 14", "24 B0 0B 00"}},
            {"\\W(0,3,xB0,x0B,?", "B0", {"0 B0 0B 00", "0 B0 0B 0A", "12 B0 0B 14", "24 B0 0B 00"}},
            // The value may stand in the data of a meta or exclusive message.
            {"\\W(0,3,xFF,1,1,?) C2", "FF 01", {"0 FF 01 01 00", "0 FF 01 01 0A", "12 FF 01 01 14", "24 FF 01 01 00"}},
            {"\\W(0,3,xF0,3,x43,?,xF7) C2", "F0", {"0 F0 03 43 00 F7", "0 F0 03 43 0A F7", "12 F0 03 43 14 F7",
                                                  "24 F0 03 43 00 F7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), Strings{});
        EXPECT_EQ(slotsOf(1), std::vector<int>{});
        EXPECT_EQ(track().flags & TF_WAVE_PER_NOTE, 0u);
        EXPECT_EQ(events(c.prefix), c.listing);
    }
}

TEST_F(WaveApplicationTest, ReservedForEveryNoteUntilCancelled) {
    EXPECT_EQ(play("\\WR(5,3,xB0,x0B,?) C4 D4"), Strings{});
    ASSERT_EQ(slotsOf(1), std::vector<int>{0});
    const WaveSlot& slot = song->waveSlots[0];
    EXPECT_EQ(slot.waveform, 3);
    EXPECT_EQ(slot.start, 5);
    ASSERT_EQ(slot.count, 3);
    EXPECT_EQ(std::vector<int>(slot.pattern, slot.pattern + 3), (std::vector<int>{0xB0, 0x0B, -1}));
    EXPECT_NE(track().flags & TF_WAVE_PER_NOTE, 0u);
    EXPECT_EQ(events("B0"), (Strings{"0 B0 0B 05", "0 B0 0B 0F", "12 B0 0B 19", "24 B0 0B 05", "48 B0 0B 05",
                                     "48 B0 0B 0F", "60 B0 0B 19", "72 B0 0B 05"}));

    EXPECT_EQ(play("\\WR(5,3,xB0,x0B,?) C4 \\WR# D4"), Strings{});
    EXPECT_EQ(slotsOf(1), std::vector<int>{});
    EXPECT_EQ(track().flags & TF_WAVE_PER_NOTE, 0u);
    EXPECT_EQ(events("B0"), (Strings{"0 B0 0B 05", "0 B0 0B 0F", "12 B0 0B 19", "24 B0 0B 05"}));
}

TEST_F(WaveApplicationTest, EachReservationTakesASlotAndCancelIsPerTrack) {
    EXPECT_EQ(play("\\WR(0,3,xB0,x0B,?) \\WR(0,3,xB0,7,?), \\WR(0,3,xB0,x0A,?), \\WR#"), Strings{});
    EXPECT_EQ(slotsOf(1), (std::vector<int>{0, 1}));
    EXPECT_EQ(slotsOf(2), std::vector<int>{2});
    EXPECT_EQ(slotsOf(3), std::vector<int>{});
    // The 25th reservation finds no slot.
    std::string body;
    for (int i = 0; i < WAVE_SLOT_COUNT; ++i) body += "\\WR(0,3,xB0,x0B,?) ";
    EXPECT_EQ(play(body + ", \\WR(0,3,xB0,x0B,?)"), Strings{"E032"});
    EXPECT_EQ(track(2).flags & TF_WAVE_PER_NOTE, 0u);
}

TEST_F(WaveApplicationTest, RejectedArgumentsApplyNothing) {
    const struct {
        const char* text;
        Strings messages;
    } cases[] = {
            {"\\W C4", {"E033"}},  // what follows is read as commands
            {"\\WR C4", {"E033"}},
            {"\\W(0,24,xB0,x0B,?) C4", {"E020"}},
            {"\\WR(0,-1,xB0,x0B,?) C4", {"E020"}},
            {"\\W(0,,xB0,x0B,?) C4", {"E020"}},
            {"\\W(0,5,xB0,x0B,?) C4", {"E028"}},
            {"\\WR(0,5,xB0,x0B,?) C4", {"E028"}},
            {"\\W(,3,xB0,x0B,?) C4", {"E007"}},
            {"\\W(0,3,xB0,Z,?) C4", {"E033"}},  // the rest of the list is skipped
            {"\\W(0,6,xB0,x0B,?) C4", {}},      // a definition that had an error: silently unusable
            // The pattern must be one whole MIDI message.
            {"\\W(0,3,?,x0B,?) C4", {"E051"}},
            {"\\WR(0,3,xB0,x0B) C4", {"E051"}},
            {"\\W(0,3) C4", {"E051"}},
            // ... for every value: no value in a length, a status or a meta
            // type, no byte from 80 where a data byte belongs, no system
            // message a track cannot hold.
            {"\\W(5,3,xFF,1,?) C4", {"E051"}},
            {"\\WR(0,3,xF0,?,1,xF7) C4", {"E051"}},
            {"\\W(0,3,xF0,x81,?,1) C4", {"E051"}},
            {"\\W(0,3,xFF,?,0) C4", {"E051"}},
            {"\\W(0,3,xFF,x51,3,?,0) C4", {"E051"}},
            {"\\W(0,3,xB0,x80,?) C4", {"E051"}},
            {"\\W(0,3,xF1,?) C4", {"E051"}},
            {"\\WR(0,3,xF2,?,?) C4", {"E051"}},
            {"\\W(0,3,xFF,x59,2,?,0) C4", {"E051"}},  // a key of 8 sharps or more
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        load(c.text);
        song->waveforms[6].data[0] = -2;
        EXPECT_EQ(run(), c.messages);
        EXPECT_EQ(slotsOf(1), std::vector<int>{});
        EXPECT_EQ(track().flags & TF_WAVE_PER_NOTE, 0u);
        EXPECT_EQ(track().time, 48);
        EXPECT_EQ(events("B0"), Strings{});
    }
}

TEST_F(WaveApplicationTest, APatternHoldsFiftyEntries) {
    // An exclusive message of exactly 50 bytes: F0, its length 48, 47 data
    // bytes and F7; an end length may still follow.
    std::string fifty = "\\WR(0,3,xF0,48";
    for (int i = 0; i < 47; ++i) fifty += ",0";
    EXPECT_EQ(play(fifty + ",xF7,E,4) C4"), Strings{});
    ASSERT_EQ(slotsOf(1), std::vector<int>{0});
    EXPECT_EQ(song->waveSlots[0].count, WAVE_PATTERN_SIZE);
    // One more is rejected, and the rest of its list is not read as commands.
    EXPECT_EQ(play(fifty + ",0,xF7) C4"), Strings{"E032"});
    EXPECT_EQ(slotsOf(1), std::vector<int>{});
    EXPECT_EQ(song->current, &song->tracks[0]);
    EXPECT_EQ(track().time, 48);
}

}  // namespace
}  // namespace tarvo
