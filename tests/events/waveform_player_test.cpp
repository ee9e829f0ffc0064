// Waveform playback, per-note waveforms and their slots, read back from
// the MIDI file that pass 3 makes of the context's events.
#include "events/waveform_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "events/changes.h"
#include "events/song_context.h"
#include "part/notes.h"
#include "streams/expansion_stream.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using Events = std::vector<std::string>;
using Bytes = std::vector<std::int8_t>;

const std::int16_t EXPRESSION[] = {0xB0, 0x0B, -1};
constexpr int W = 3;  // the waveform the tests define

class WaveformPlayerTest : public testing::Test, protected test::SongFixture {
  protected:
    // Every case starts from a new compilation.
    void SetUp() override { fresh(); }

    // A context on track 1 whose input holds text, the options already set.
    SongContext& make(const std::string& text = "") { return startOnTrack(0, text); }

    void define(const Bytes& data, std::int32_t unit) {
        WaveformDef& w = song->waveforms[W];
        std::copy(data.begin(), data.end(), w.data);
        w.unit = unit;
    }

    void play(int from, int duration) {
        generateChange(*song, 3, EXPRESSION, VALUE_7BIT, from, 0, duration, SHAPE_WAVEFORM + W);
    }

    // Ends pass 2 and lists the file's events as "time bytes" (running
    // status written out), without the end of track.
    Events events() { return songBytesWithoutEnd(); }

    // The name the cases know the compilation by.
    std::unique_ptr<test::TestCompilation>& run = compilation;
};

TEST_F(WaveformPlayerTest, ElementsPlayFromTheStartValue) {
    const struct {
        const char* name;
        Bytes data;
        std::int32_t unit;
        int from;
        int duration;
        Events expected;
    } cases[] = {
        // A change of 0 and a value held for no length write nothing; their
        // time goes to the next event.
        {"merged steps", {0, 10, 2, 0, 3, 5, 0, 5, 1, WAVE_END}, 2, 20, NO_END,
         {"0 B0 0B 14", "0 B0 0B 1E", "10 B0 0B 28"}},
        {"set and continued change", {0, WAVE_SET, 120, 4, -100, -10, 4, WAVE_END}, 1, 50, NO_END,
         {"0 B0 0B 32", "0 B0 0B 78", "4 B0 0B 0A"}},
        {"go-to until the duration", {0, 1, 1, WAVE_GO_TO, 1, 0, WAVE_END}, 1, 0, 6,
         {"0 B0 0B 00", "0 B0 0B 01", "1 B0 0B 02", "2 B0 0B 03", "3 B0 0B 04", "4 B0 0B 05", "5 B0 0B 06",
          "6 B0 0B 07"}},
        {"repeat twice", {0, 2, 1, WAVE_REPEAT, 1, 2, 1, WAVE_END}, 1, 0, NO_END,
         {"0 B0 0B 00", "0 B0 0B 02", "1 B0 0B 04", "2 B0 0B 06"}},
        {"percent of the start value",
         {0, WAVE_PERCENT_SWITCH, 1, 0, -50, 2, WAVE_SET, 75, 2, WAVE_PERCENT_SWITCH, 0, 0, 10, 2, WAVE_END}, 1, 40,
         NO_END, {"0 B0 0B 28", "0 B0 0B 14", "2 B0 0B 1E", "4 B0 0B 28"}},
        {"end byte before the duration", {0, 1, 4, 1, 4, WAVE_END}, 1, 0, 100,
         {"0 B0 0B 00", "0 B0 0B 01", "4 B0 0B 02"}},
        {"no end: up to the end byte", {0, 1, 4, 1, 4, 1, 4, WAVE_END}, 1, 0, NO_END,
         {"0 B0 0B 00", "0 B0 0B 01", "4 B0 0B 02", "8 B0 0B 03"}},
        {"duration", {0, 1, 4, 1, 4, 1, 4, WAVE_END}, 1, 0, 6, {"0 B0 0B 00", "0 B0 0B 01", "4 B0 0B 02"}},
        {"negative length counts nothing", {0, 5, -3, 5, 2, WAVE_END}, 1, 0, NO_END,
         {"0 B0 0B 00", "0 B0 0B 05", "0 B0 0B 0A"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        make();
        define(c.data, c.unit);
        play(c.from, c.duration);
        EXPECT_EQ(events(), c.expected);
    }
}

TEST_F(WaveformPlayerTest, JumpsOutsideTheElementsAndEndlessLoopsEnd) {
    const struct {
        const char* name;
        Bytes data;
        int duration;
        Events expected;
    } cases[] = {
        {"go-to element 0 is element 1", {0, 5, 2, WAVE_GO_TO, 0, 2, WAVE_END}, 5,
         {"0 B0 0B 00", "0 B0 0B 05", "2 B0 0B 0A", "4 B0 0B 0F"}},
        {"go-to past the last element ends", {0, 5, 2, WAVE_GO_TO, 9, 2, WAVE_END}, NO_END,
         {"0 B0 0B 00", "0 B0 0B 05"}},
        // Operands are unsigned: -56 is element 200.
        {"repeat past the last element ends", {0, 5, 2, WAVE_REPEAT, -56, 3, 2, WAVE_END}, NO_END,
         {"0 B0 0B 00", "0 B0 0B 05"}},
        // Going round without time passing, and without ever changing.
        {"go-to with length 0", {0, 1, 0, WAVE_GO_TO, 1, 0, WAVE_END}, NO_END, {"0 B0 0B 00"}},
        {"silent go-to", {0, 0, 1, WAVE_GO_TO, 1, 0, WAVE_END}, NO_END, {"0 B0 0B 00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        make();
        define(c.data, 1);
        play(0, c.duration);
        EXPECT_EQ(events(), c.expected);
    }
}

TEST_F(WaveformPlayerTest, ZelLevel3StartsFromTheVelocityAndTimesLengthsByTheTempo) {
    run->settings.compatLevel = 3;
    run->settings.ssgInitLength = 0;
    SongContext& ctx = make();
    define({0, 1, 3, 1, 3, WAVE_END}, 5);
    ctx.tempo = 125;  // 48 * 125 / 4000 = 1.5 steps per length unit
    ctx.current->velocity = 80;
    play(0, NO_END);
    // The SSG initialisation moves every track to 24; values count in eighths.
    EXPECT_EQ(events(), (Events{"24 B0 0B 50", "24 B0 0B 58", "28 B0 0B 60"}));
}

// 50 and 60 in turn every 12 steps.
const Bytes SWING = {0, 10, 12, -10, 12, WAVE_GO_TO, 1, 0, WAVE_END};

TEST_F(WaveformPlayerTest, OverATieTheWaveformGoesOnWhereTheNoteLeftIt) {
    SongContext& ctx = make();
    define(SWING, 1);
    moveTo(48);
    TrackState& track = *ctx.current;
    track.flags |= TF_WAVE_TIED;
    track.sinceNoteOn = 96;  // a note of 48 steps tied to 48 more
    track.lastLength = 48;
    play(50, 0);
    EXPECT_EQ(events(), (Events{"48 B0 0B 3C", "60 B0 0B 32", "72 B0 0B 3C", "84 B0 0B 32"}));
}

TEST_F(WaveformPlayerTest, ReservedWaveformsStartWithEveryNoteAndRunOnOverTies) {
    SongContext& ctx = make("4");
    define(SWING, 1);
    const int slot = findFreeWaveSlot(ctx);
    ASSERT_EQ(slot, 0);
    fillWaveSlot(ctx, slot, 0, W, 3, 50, EXPRESSION);
    TrackState& track = *ctx.current;
    track.flags |= TF_WAVE_PER_NOTE;
    track.gate = 0;  // so that the tie's waveform starts at the tie itself
    emitNote(ctx, 48, track.gate, 60, 100);
    tieCommand(ctx);
    EXPECT_NE(track.flags & TF_WAVE_TIED, 0u);
    // The note stops its waveform one unit before its end; the tie goes on.
    EXPECT_EQ(events(), (Events{"0 B0 0B 32", "0 B0 0B 3C", "0 90 3C 64", "12 B0 0B 32", "24 B0 0B 3C",
                                "36 B0 0B 32", "48 B0 0B 3C", "48 90 3C 00", "60 B0 0B 32", "72 B0 0B 3C",
                                "84 B0 0B 32"}));
}

TEST_F(WaveformPlayerTest, SlotsAreTakenInOrderUntilNoneIsLeft) {
    SongContext& ctx = make();
    std::int16_t pattern[WAVE_PATTERN_SIZE + 10] = {0xB0, 0x0B, -1};
    for (int i = 0; i < WAVE_SLOT_COUNT; ++i) {
        ASSERT_EQ(findFreeWaveSlot(ctx), i);
        fillWaveSlot(ctx, i, 1, W, WAVE_PATTERN_SIZE + 10, 40, pattern);
    }
    EXPECT_EQ(ctx.waveSlots[23].count, WAVE_PATTERN_SIZE);
    EXPECT_EQ(ctx.waveSlots[23].pattern[2], -1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(findFreeWaveSlot(ctx), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run->diagnostics.errorNumber, ERR_NO_MORE_WAVEFORMS);
    ctx.waveSlots[5].owner = WAVE_SLOT_FREE;
    EXPECT_EQ(findFreeWaveSlot(ctx), 5);
}

}  // namespace
}  // namespace tarvo
