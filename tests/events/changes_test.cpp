// Continuous changes and change arguments, read back from the MIDI file
// that pass 3 makes of the context's events.
#include "events/changes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "events/song_context.h"
#include "part/change_args.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using Events = std::vector<std::string>;
using Pattern = std::vector<std::int16_t>;

// In these byte templates -1 marks where the value goes, which is why the elements are wider than
// a byte. BEND's value takes the mark and the byte after it, low seven bits first. TEMPO's takes
// the mark and both bytes behind it, high byte first.
const Pattern VOLUME = {0xB0, 0x07, -1};
const Pattern BEND = {0xE0, -1, 0};
const Pattern TEMPO = {0xFF, 0x51, 0x03, -1, 0, 0};

// The member run is a reference to the fixture's pointer, not to the compilation, so it stays
// valid when a case loop calls SetUp again and the compilation is replaced.
class ChangesTest : public testing::Test, protected test::SongFixture {
  protected:
    // Every case starts from a new compilation.
    void SetUp() override { fresh(); }

    // A context on track 1 whose input holds text, the options already set.
    SongContext& make(const std::string& text = "") { return startOnTrack(0, text); }

    // Bypasses the argument parser, so the numbers reach generateChange unchecked and no input
    // text is needed. Call make first, because song is dereferenced here.
    void change(const Pattern& p, int kind, int from, int to, int duration, int shape = 0) {
        generateChange(*song, static_cast<int>(p.size()), p.data(), kind, from, to, duration, shape);
    }

    // The diagnostics' console output is dropped.
    void parse(const Pattern& p, int kind) {
        capture([&] { parseChangeArgs(*song, static_cast<int>(p.size()), p.data(), kind); });
    }

    // Ends pass 2 and lists the file's events as "time bytes" (running
    // status written out), without the end of track.
    Events events() { return songBytesWithoutEnd(); }

    // The name the cases know the compilation by.
    std::unique_ptr<test::TestCompilation>& run = compilation;
};

TEST_F(ChangesTest, StraightChangeStepsOncePerPeriodAndEndsExactlyOnTheEndValue) {
    SongContext& ctx = make();
    change(VOLUME, VALUE_7BIT, 0, 127, 192);
    EXPECT_EQ(ctx.tracks[0].time, 0);  // the track stays where it was
    const Events e = events();
    // 192 / 3 gives 64 steps, and the start value adds one event. Each value is cut down to an
    // integer: step 1 is 127 * 1 / 64 = 1 and step 63 is 127 * 63 / 64 = 125, or 7D.
    ASSERT_EQ(e.size(), 65u);  // period 192 / (127 / 2) = 3
    EXPECT_EQ(e[0], "0 B0 07 00");
    EXPECT_EQ(e[1], "3 B0 07 01");
    EXPECT_EQ(e[63], "189 B0 07 7D");
    EXPECT_EQ(e[64], "192 B0 07 7F");
}

// A step whose value equals the last one written makes no event. With shape 1 the value is still 0
// at 3, 6 and so on, so the second event comes only at 18.
TEST_F(ChangesTest, CurvesStartSlowlyOrMirroredQuickly) {
    const struct {
        int shape;
        Events first;
    } cases[] = {
        {1, {"0 B0 07 00", "18 B0 07 01", "25 B0 07 02"}},
        {-1, {"0 B0 07 00", "3 B0 07 04", "6 B0 07 08"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        SetUp();
        make();
        change(VOLUME, VALUE_7BIT, 0, 127, 192, c.shape);
        const Events e = events();
        ASSERT_GT(e.size(), 3u);
        EXPECT_EQ(Events(e.begin(), e.begin() + 3), c.first);
        EXPECT_EQ(e.back(), "192 B0 07 7F");
    }
}

TEST_F(ChangesTest, PitchBendChangeStepsByTheBendPeriod) {
    make();
    change(BEND, VALUE_PITCH_BEND, 0, 8191, 96);
    const Events e = events();
    // 96 / 6 gives 16 steps plus the start. The first step is 8191 / 16 = 511, sent as 8192 + 511
    // = 8703, which splits into 67 * 128 + 127, the bytes 7F 43.
    ASSERT_EQ(e.size(), 17u);  // every 192 / 32 = 6 steps
    EXPECT_EQ(e[0], "0 E0 00 40");
    EXPECT_EQ(e[1], "6 E0 7F 43");  // 511 above the centre
    EXPECT_EQ(e[16], "96 E0 7F 7F");
}

TEST_F(ChangesTest, TempoChangeWritesMicrosecondsPerQuarter) {
    make();
    change(TEMPO, VALUE_TEMPO, 120, 60, 192);
    // The change is linear in beats per minute, and each step is converted afterwards. The tempos
    // are 120, 105, 90, 75 and 60; 60000000 / 105 = 571428 is 08 B8 24. Interpolating the
    // microseconds instead would give other middle values.
    EXPECT_EQ(events(), (Events{"0 FF 51 03 07 A1 20", "48 FF 51 03 08 B8 24", "96 FF 51 03 0A 2C 2A",
                                "144 FF 51 03 0C 35 00", "192 FF 51 03 0F 42 40"}));
}

// A value out of range sets the error and is still written, whereas a syntax error or a bad length
// or shape writes nothing. Volume 200 is held at 127. Bend 9000 becomes 17192, of which the low 14
// bits are 808, or 28 06. Tempo -1 leaves the low 24 bits of -60000000, or 6C 79 00.
TEST_F(ChangesTest, SingleValuesOfEachKind) {
    const struct {
        Pattern pattern;
        int kind;
        const char* text;
        Events expected;
        int error;
    } cases[] = {
        {VOLUME, VALUE_7BIT, "(100)", {"0 B0 07 64"}, 0},
        {VOLUME, VALUE_7BIT, "(x7F)", {"0 B0 07 7F"}, 0},
        {VOLUME, VALUE_7BIT, "(200)", {"0 B0 07 7F"}, ERR_NUMBER_RANGE},
        {VOLUME, VALUE_7BIT, "(5, 5, 4)", {"0 B0 07 05"}, 0},  // no change: the value
        {VOLUME, VALUE_7BIT, "(5,9,0/)", {"0 B0 07 09"}, 0},   // no length: the end value
        {BEND, VALUE_PITCH_BEND, "(-8192)", {"0 E0 00 00"}, 0},
        {BEND, VALUE_PITCH_BEND, "(9000)", {"0 E0 28 06"}, ERR_NUMBER_RANGE},
        {TEMPO, VALUE_TEMPO, "(120)", {"0 FF 51 03 07 A1 20"}, 0},
        {TEMPO, VALUE_TEMPO, "(0)", {"0 FF 51 03 FF FF FF"}, 0},  // no beat: the slowest tempo
        {TEMPO, VALUE_TEMPO, "(-1)", {"0 FF 51 03 6C 79 00"}, ERR_NUMBER_RANGE},
        {VOLUME, VALUE_7BIT, "100)", {}, ERR_SYNTAX},
        {VOLUME, VALUE_7BIT, "(100", {}, ERR_SYNTAX},
        {VOLUME, VALUE_7BIT, "(0, 1, 4, 30000)", {}, ERR_NUMBER_RANGE},
        {VOLUME, VALUE_7BIT, "(0, 1, 4, -30000)", {}, ERR_NUMBER_RANGE},
        {VOLUME, VALUE_7BIT, "(0, 1, 4, 0, 20)", {}, ERR_NUMBER_RANGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The error number and the written events belong to the compilation, so without a renewal
        // one case's result would show up in the next.
        SetUp();
        make(c.text);
        parse(c.pattern, c.kind);
        EXPECT_EQ(run->diagnostics.errorNumber, c.error);
        EXPECT_EQ(events(), c.expected);
    }
}

TEST_F(ChangesTest, RejectedShapeSkipsTheRestOfTheArgument) {
    // 99 is refused as a shape while ", 5)" is still unread. The parser has to go on past the
    // closing bracket, or the leftover would be taken for song text; finding X next proves that it
    // does.
    SongContext& ctx = make("(0, 1, 4, 0, 99, 5) X");
    parse(VOLUME, VALUE_7BIT);
    EXPECT_EQ(run->diagnostics.errorNumber, ERR_NUMBER_RANGE);
    EXPECT_EQ(nextNonBlank(*ctx.input), 'X');
}

TEST_F(ChangesTest, ChangeArgumentsWriteAChangeOverTheirLengthWithoutTheTie) {
    // The length 2^2 is two halves of 96 steps each, and their sum is the time 192 of the last
    // event.
    SongContext& ctx = make("(0, 127, 2^2)");
    ctx.tracks[0].flags |= TF_WAVE_TIED;
    parse(VOLUME, VALUE_7BIT);
    EXPECT_NE(ctx.tracks[0].flags & TF_WAVE_TIED, 0u);  // restored after the call
    const Events e = events();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.front(), "0 B0 07 00");
    EXPECT_EQ(e.back(), "192 B0 07 7F");
}

TEST_F(ChangesTest, ZelLevel3CountsSevenBitValuesInEighths) {
    // Both settings have to be in place before make, which starts the context with the options as
    // they are then.
    run->settings.compatLevel = 3;
    run->settings.ssgInitLength = 0;
    // 15 * 8 = 120 is 78, while 16 * 8 = 128 is over the seven-bit range and is held at 127. The
    // two calls read the two brackets in turn, and both values land at the same time because a
    // single value does not move the track.
    make("(15)(16)");
    parse(VOLUME, VALUE_7BIT);
    parse(VOLUME, VALUE_7BIT);
    // The SSG initialisation of the Zel mode moves every track to 24.
    EXPECT_EQ(events(), (Events{"24 B0 07 78", "24 B0 07 7F"}));
}

// Zero step sizes and periods must neither divide by zero nor stall the change. In the tempo case
// the middle step is 119 beats per minute, 60000000 / 119 = 504201, or 07 B1 89. With no length
// there is no room for steps, so the end value stands alone.
TEST_F(ChangesTest, DegenerateStepsStillReachTheEndValue) {
    const struct {
        const char* name;
        Pattern pattern;
        int kind;
        int stepSize;
        int from, to, duration;
        Events expected;
    } cases[] = {
        // A span below the step size: one step, the end value at the end.
        {"small span", VOLUME, VALUE_7BIT, 2, 0, 1, 192, {"0 B0 07 00", "192 B0 07 01"}},
        {"no step size", VOLUME, VALUE_7BIT, 0, 0, 3, 6, {"0 B0 07 00", "2 B0 07 01", "4 B0 07 02", "6 B0 07 03"}},
        {"bend period 0", BEND, VALUE_PITCH_BEND, 2, 0, 2, 4, {"0 E0 00 40", "2 E0 01 40", "4 E0 02 40"}},
        {"tempo period 0", TEMPO, VALUE_TEMPO, 2, 120, 118, 2,
         {"0 FF 51 03 07 A1 20", "1 FF 51 03 07 B1 89", "2 FF 51 03 07 C2 3A"}},
        {"no length", VOLUME, VALUE_7BIT, 2, 0, 127, 0, {"0 B0 07 7F"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SongContext& ctx = make();
        // These fields belong to the context, so they can only be set after make and must be set
        // before the change runs.
        ctx.controlStepSize = c.stepSize;
        ctx.bendStepPeriod = 0;
        ctx.tempoStepPeriod = 0;
        change(c.pattern, c.kind, c.from, c.to, c.duration);
        EXPECT_EQ(events(), c.expected);
    }
}

TEST_F(ChangesTest, AChangeFillsFourMarksAndASingleValueEveryMark) {
    // The pattern has five marks. The change puts its value in the first four and leaves 00 in the
    // fifth, and the single value fills all five. The 06 is the length of what follows it, the
    // five data bytes and F7.
    const Pattern sysex = {0xF0, 0x06, -1, -1, -1, -1, -1, 0xF7};
    make("(1)");
    change(sysex, VALUE_7BIT, 0, 1, 2);
    parse(sysex, VALUE_7BIT);
    // The change leaves the track at 0, so the single value written after it also stands at 0 and
    // comes before the change's end value at 2.
    EXPECT_EQ(events(), (Events{"0 F0 06 00 00 00 00 00 F7", "0 F0 06 01 01 01 01 01 F7",
                                "2 F0 06 01 01 01 01 00 F7"}));
}

TEST_F(ChangesTest, ElementPositionSkipsWholeElementsAndStopsAtTheEnd) {
    // 0 | 10 2 | 100 50 3 | 110 5, 100 1 | 102 1 2, 0 | end
    WaveformDef w{};
    const std::int8_t data[] = {0, 10, 2, 100, 50, 3, 110, 5, 100, 1, 102, 1, 2, 0, WAVE_END};
    std::copy(std::begin(data), std::end(data), w.data);
    // Elements are counted from 1 behind the leading byte, and k = 0 gives the same place as k =
    // 1. Element 3 begins at byte 6 and its two pairs are skipped together, so element 4 begins at
    // byte 10. From k = 5 on the answer stays at the end mark, byte 14.
    const int expected[] = {1, 1, 3, 6, 10, 14, 14, 14};  // k = 0 to 7
    for (int k = 0; k < 8; ++k) EXPECT_EQ(elementPosition(w, k), expected[k]) << k;
    WaveformDef unended{};
    std::fill(std::begin(unended.data), std::end(unended.data), std::int8_t{5});
    // With no end mark to meet, the search has to stop at the size of the data, or it would read
    // beyond the array.
    EXPECT_EQ(elementPosition(unended, 255), WAVEFORM_DATA_SIZE);
}

}  // namespace
}  // namespace tarvo
