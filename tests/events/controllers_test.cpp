// Volume-like controller and RPN / NRPN writes, read back from the MIDI
// file that pass 3 makes of the context's events.
#include "events/controllers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "events/song_context.h"
#include "streams/expansion_stream.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using Events = std::vector<std::string>;

class ControllersTest : public testing::Test, protected test::SongFixture {
  protected:
    // Every case starts from a new compilation.
    void SetUp() override { fresh(); }

    // A context acting on track n, the options already set.
    // Nothing is read: the input stays empty.
    SongContext& make(int n = 0) { return startOnTrack(n); }

    // Ends pass 2 and lists the file's events as "time bytes" (running
    // status written out), without the end of track.
    Events events() { return songBytesWithoutEnd(); }

    // The name the cases know the compilation by.
    std::unique_ptr<test::TestCompilation>& run = compilation;
};

TEST_F(ControllersTest, RpnWriteSelectsBeforeAndResetsAfterTheData) {
    SongContext& ctx = make();
    moveTo(480);
    writeRpn(ctx, 0, 0, 12, NO_DATA_LSB);
    const TrackState& track = ctx.tracks[0];
    EXPECT_EQ(track.pendingDelta, 0);  // the data entry is the track's own
    EXPECT_EQ(track.lastRpnTime, 480);
    EXPECT_EQ(track.rpnResetLsb.offTrack, 0);
    EXPECT_EQ(track.rpnResetLsb.offPos, ctx.writers[0].lastEventPos);
    EXPECT_EQ(events(), (Events{"478 B0 65 00", "479 B0 64 00", "480 B0 06 0C", "481 B0 65 7F", "482 B0 64 7F"}));
}

TEST_F(ControllersTest, RpnWriteAtTimeZeroHasNoRoomBeforeItAndNoReset) {
    SongContext& ctx = make();
    writeRpn(ctx, 0, 0, 12, NO_DATA_LSB);
    EXPECT_EQ(ctx.writers[0].writePos, 0);  // nothing in the extra tracks
    EXPECT_EQ(events(), (Events{"0 B0 65 00", "0 B0 64 00", "0 B0 06 0C"}));
}

TEST_F(ControllersTest, NrpnWriteSendsTheDataLsbAndTheRpnResetOnTheTracksChannel) {
    SongContext& ctx = make(2);
    moveTo(96);
    writeNrpn(ctx, 1, 8, 64, 5);
    EXPECT_EQ(events(), (Events{"94 B2 63 01", "95 B2 62 08", "96 B2 06 40", "96 B2 26 05", "97 B2 65 7F",
                                "98 B2 64 7F"}));
}

TEST_F(ControllersTest, ASecondWriteVoidsTheFirstResetPairOnlyWhereItWouldFallAmongItsEvents) {
    const struct {
        std::int32_t second;
        Events expected;
    } cases[] = {
        // At the same time: no reset of its own, the first pair serves both.
        {480, {"478 B0 65 00", "479 B0 64 00", "480 B0 06 0C", "480 B0 65 00", "480 B0 64 00", "480 B0 06 02",
               "481 B0 65 7F", "482 B0 64 7F"}},
        {481, {"478 B0 65 00", "479 B0 64 00", "480 B0 06 0C", "481 B0 65 00", "481 B0 64 00", "481 B0 06 02",
               "482 B0 65 7F", "483 B0 64 7F"}},
        {484, {"478 B0 65 00", "479 B0 64 00", "480 B0 06 0C", "482 B0 65 00", "483 B0 64 00", "484 B0 06 02",
               "485 B0 65 7F", "486 B0 64 7F"}},
        {485, {"478 B0 65 00", "479 B0 64 00", "480 B0 06 0C", "481 B0 65 7F", "482 B0 64 7F", "483 B0 65 00",
               "484 B0 64 00", "485 B0 06 02", "486 B0 65 7F", "487 B0 64 7F"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        SetUp();
        SongContext& ctx = make();
        moveTo(480);
        writeRpn(ctx, 0, 0, 12, NO_DATA_LSB);
        moveTo(c.second);
        writeRpn(ctx, 0, 0, 2, NO_DATA_LSB);
        EXPECT_EQ(events(), c.expected);
    }
}

TEST_F(ControllersTest, VolumeLikeControllerFollowsTheZelConversion) {
    const struct {
        int compatLevel;
        int track;
        std::uint8_t fixedKey;
        int xController;
        int value;
        Events expected;
    } cases[] = {
        {0, 0, 0, 11, 100, {"0 B0 0B 64"}},
        {1, 0, 0, 11, 100, {"0 B0 0B 48"}},  // (100 - 64) * 2
        {1, 4, 0, 11, 100, {"0 B4 0B 64"}},  // an SSG voice keeps its scale
        {1, 2, 0, 7, 40, {"0 B2 07 00"}},    // below 64: 0
        {1, 0, 38, 11, 100, {}},             // a rhythm sound: nothing
        {1, 3, 0, 11, 160, {"0 B3 0B 7F"}},  // V20 on an SSG voice: held at 127
        {0, 0, 0, 11, -5, {"0 B0 0B 00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        SetUp();
        run->settings.compatLevel = c.compatLevel;
        run->settings.xController = c.xController;
        SongContext& ctx = make(c.track);
        ctx.current->fixedKey = c.fixedKey;
        sendVolumeLike(ctx, c.value);
        EXPECT_EQ(events(), c.expected);
    }
}

}  // namespace
}  // namespace tarvo
