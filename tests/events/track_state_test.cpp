/*
 * Checks a single track's state without a whole song around it: the record it writes into its
 * store page, how its time and pending delta advance, and the velocity in force at a given time.
 * The velocity tests fill a TrackState from a Change row and call currentVelocity, which works out
 * a running change from the track's time and stores a new fixed velocity only when the change
 * ends. Time that would pass its upper limit ends the process, so those cases run in a child
 * process.
 */
#include "events/track_state.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/diagnostics.h"
#include "base/limits.h"
#include "base/messages.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

TEST(TrackState, WritesItsRecordsWithoutAnOwnerByte) {
    test::TestCompilation run;
    test::TempDir dir;
    EventStore store(run.diagnostics, dir.path() + "/");
    ASSERT_TRUE(store.ready());
    TrackState track(96);
    EXPECT_EQ(track.defaultLength, 96);
    track.store = &store;
    track.internalTrack = FIRST_OWN_TRACK + 2;
    // The track writes through its own pointers, so both must point at the store's page for this
    // internal track before the first event.
    track.pageBuffer = track.cursor = store.page(track.internalTrack);
    track.channel = 2;
    std::uint8_t noteOn[] = {0x90, 0x3C, 0x64};
    track.writeEvent(3, noteOn, 3);
    const std::uint8_t* page = store.page(track.internalTrack);
    // One delta byte and three message bytes make 4. The last event's position is 1, its status
    // byte, which has taken the track's channel: 90 becomes 92.
    EXPECT_EQ(track.writePos, 4);
    EXPECT_EQ((std::vector<int>{page[0], page[1], page[2], page[3]}), (std::vector<int>{0x03, 0x92, 0x3C, 0x64}));
    EXPECT_EQ(track.lastEventPos, 1);
}

TEST(TrackState, AdvanceMovesTimeAndPendingDeltaAlike) {
    // Steps are 64-bit because -3 * INT32_MAX does not fit in 32. A step back may make the pending
    // delta negative: 10 - 30 = -20. Landing exactly on MAX_TRACK_TIME is still allowed.
    const struct {
        std::int32_t time, pending;
        std::int64_t steps;
        std::int32_t movedTime, movedPending;
    } cases[] = {
        {0, 0, 48, 48, 48},
        {100, 10, -30, 70, -20},
        {MAX_TRACK_TIME - 48, 0, 48, MAX_TRACK_TIME, 48},
        // Far back the time is held; the pending delta moves as far as the time did.
        {0, 5, -3LL * INT32_MAX, -MAX_TRACK_TIME, 5 - MAX_TRACK_TIME},
    };
    test::TestCompilation run;
    for (const auto& c : cases) {
        TrackState track(48);
        track.time = c.time;
        track.pendingDelta = c.pending;
        advanceTrack(run.diagnostics, track, c.steps);
        EXPECT_EQ(track.time, c.movedTime) << c.steps;
        EXPECT_EQ(track.pendingDelta, c.movedPending) << c.steps;
    }
}

void advancePastTheLatestTime(std::int32_t time, std::int32_t pending) {
    // Text already buffered must leave through the old stdout before the descriptor is replaced,
    // or it would end up in the output the death test matches.
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);  // where the death test looks
    test::TestCompilation run;
    TrackState track(48);
    track.time = time;
    track.pendingDelta = pending;
    advanceTrack(run.diagnostics, track, 1);
}

TEST(TrackStateDeathTest, TimeOrPendingDeltaPastTheLatestTimeEndsTheRunWithError14) {
    // This style runs the test program afresh for the child, so the redirected stdout never
    // reaches the parent.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(advancePastTheLatestTime(MAX_TRACK_TIME, 0), testing::ExitedWithCode(EXIT_FATAL), "Error 014");
    // The time only reaches 1 here; the pending delta alone passes the limit, so each value needs
    // its own check.
    EXPECT_EXIT(advancePastTheLatestTime(0, MAX_TRACK_TIME), testing::ExitedWithCode(EXIT_FATAL), "Error 014");
}

struct Change {
    const char* name;
    std::int8_t curve;
    std::uint8_t velocity;
    std::int32_t target;
    std::int32_t start;
    std::int32_t end;
    std::int32_t time;
    int expected;
};

TrackState changing(const Change& c) {
    TrackState track(48);
    // Without this flag currentVelocity ignores the curve, target and span set below.
    track.flags = TF_VEL_CHANGING;
    track.velCurve = c.curve;
    track.velocity = c.velocity;
    track.velTarget = c.target;
    track.velStart = c.start;
    track.velEnd = c.end;
    track.time = c.time;
    return track;
}

TEST(Velocity, FollowsTheShapeOfTheRunningChange) {
    // The straight case is 40 + 60 * 30 / 60 = 70. Each curve level scales the elapsed time once
    // more: 30 * 30 / 60 = 15 gives 55, then 15 * 30 / 60 = 7 gives 47. A negative curve mirrors
    // this from the end: 60 - 15 = 45 gives 85. An empty span must not be divided by.
    const Change cases[] = {
        {"straight, halfway", 0, 40, 100, 0, 60, 30, 70},
        {"straight, at the start", 0, 40, 100, 10, 70, 10, 40},
        {"curve 1 starts slowly", 1, 40, 100, 0, 60, 30, 55},
        {"curve 2 slower still", 2, 40, 100, 0, 60, 30, 47},
        {"curve -1 starts quickly", -1, 40, 100, 0, 60, 30, 85},
        // -60 * 25 / 60 = -25, then -25 * 25 / 60 = -10 (not -11)
        {"falling curve truncates toward zero", 1, 100, 40, 0, 60, 25, 90},
        {"falling negative curve", -1, 100, 40, 0, 60, 30, 55},
        // start == end with the time before it: the change has not begun
        {"empty span", 0, 40, 100, 50, 50, 20, 40},
        // the span and f wrap as 32-bit values: 100 * 2000000000 / -294967296
        {"wrapping span", 0, 0, 100, -2000000000, 2000000000, 0, -678},
    };
    for (const Change& c : cases) {
        TrackState track = changing(c);
        EXPECT_EQ(currentVelocity(track), c.expected) << c.name;
        // Reading the velocity before the end changes nothing in the track, so it can be asked for
        // repeatedly.
        EXPECT_EQ(track.flags, TF_VEL_CHANGING) << c.name;
        EXPECT_EQ(track.velocity, c.velocity) << c.name;
    }
}

TEST(Velocity, EndOfTheChangeTakesTheTargetsLowByte) {
    // The time equals the end, which already counts as finished. The target 0x164 is cut to 0x64,
    // and only the changing flag is cleared; the other one stays.
    TrackState track = changing({"end", 0, 40, 0x164, 0, 60, 60, 0});
    track.flags |= TF_WAVE_TIED;
    EXPECT_EQ(currentVelocity(track), 0x64);
    EXPECT_EQ(track.velocity, 0x64);
    EXPECT_EQ(track.flags, TF_WAVE_TIED);
    track.time = 0;  // the change is over: the fixed velocity holds
    EXPECT_EQ(currentVelocity(track), 0x64);
}

TEST(Velocity, WithoutAChangeIsTheFixedVelocity) {
    TrackState track(48);
    EXPECT_EQ(currentVelocity(track), 100);
    track.velocity = 77;
    // An end far ahead of the time has no effect while the changing flag is clear.
    track.velEnd = 1000;
    EXPECT_EQ(currentVelocity(track), 77);
}

TEST(Velocity, RandomRangeStaysWithinItsBoundsEitherWayRound) {
    std::srand(1);
    // For a random change the start field holds both bounds, one in each byte: 90 * 256 + 70 and
    // 70 * 256 + 90 name the same range, so their order must not matter.
    for (std::int32_t packed : {90 * 256 + 70, 70 * 256 + 90}) {
        TrackState track = changing({"random", VEL_CURVE_RANDOM, 100, 100, packed, 1000, 0, 0});
        int lowest = 127, highest = 0;
        // Both bounds are included, which leaves 21 possible values; 2000 draws from a fixed seed
        // are ample to meet 70 and 90.
        for (int i = 0; i < 2000; ++i) {
            const int v = currentVelocity(track);
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        EXPECT_EQ(lowest, 70) << packed;
        EXPECT_EQ(highest, 90) << packed;
        EXPECT_EQ(track.velocity, 100);
    }
}

}  // namespace
}  // namespace tarvo
