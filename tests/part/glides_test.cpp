// '%', '$' and '_' played through the part dispatcher, read back from the
// track state and the events of the file pass 3 writes.
#include "part/glides.h"

#include <gtest/gtest.h>

#include <cstdio>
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
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {

namespace {

using Strings = std::vector<std::string>;

class GlidesTest : public testing::Test, protected test::SongFixture {
  protected:
    GlidesTest() : SongFixture(test::SECOND_PASS) {}

    // Plays one part statement body; the messages reported, as "E021" or
    // "W005". The streams of the song before go with its compilation.
    Strings play(const std::string& body, int compatLevel = 0, unsigned optionFlags = 0) {
        fresh();
        settings().compatLevel = compatLevel;
        settings().optionFlags = optionFlags;
        feed(body + ";");
        startSong();
        return test::messageCodes(capture([&] { runPart(*song); }));
    }

    // Ends pass 2; the events of the format 0 file as "time bytes", those
    // whose bytes begin with prefix, the end of track left out, and the
    // notes too unless withNotes.
    Strings events(const std::string& prefix = "", bool withNotes = true) {
        Strings list;
        for (const test::ListedEvent& e : songEvents()) {
            if (e.bytes.rfind("FF 2F", 0) == 0 || (!withNotes && e.bytes.rfind("90", 0) == 0)) continue;
            if (e.bytes.rfind(prefix, 0) == 0) list.push_back(e.time + " " + e.bytes);
        }
        return list;
    }
};

TEST(BendRange, WidensOnlyWhenTheLastOneIsTooNarrow) {
    const struct {
        int last;
        int diff;
        bool forBendTo;
        int compatLevel;
        int range;
        bool warned;
    } cases[] = {
            {0, 4, false, 0, 12, false},   {0, -12, false, 0, 12, false}, {0, 13, false, 0, 24, false},
            {12, 4, false, 0, 12, false},  {2, 2, false, 0, 2, false},    {2, 3, false, 0, 12, false},
            {24, 0, false, 0, 24, false},  {26, 4, false, 0, 12, false},  // wider than two octaves is never kept
            {0, 0, false, 0, 12, false},   {0, 26, false, 0, 26, true},   {0, -26, true, 0, 26, true},
            {0, 26, false, 1, 26, false},  {0, 26, true, 1, 24, false},   {0, 131, true, 0, 127, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.last << " " << c.diff << " " << c.forBendTo << " " << c.compatLevel);
        test::TestCompilation compilation;
        compilation.settings.compatLevel = c.compatLevel;
        testing::internal::CaptureStdout();
        EXPECT_EQ(chooseBendRange(compilation.diagnostics, compilation.settings, c.last, c.diff, c.forBendTo),
                  c.range);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("[Warning 005]") != std::string::npos, c.warned);
    }
    EXPECT_EQ(bendValue(4, 12), 2730);
    EXPECT_EQ(bendValue(-4, 12), -2730);
    EXPECT_EQ(bendValue(12, 12), 8191);
    EXPECT_EQ(bendValue(-12, 12), -8192);
}

TEST_F(GlidesTest, PercentGlidesByPitchBend) {
    const struct {
        const char* text;
        Strings listing;
        Strings messages;
    } cases[] = {
            {"O4 C4 % E4",
             {"0 90 3C 64", "46 B0 65 00", "47 B0 64 00", "48 B0 06 0C", "48 E0 2A 55", "49 B0 65 7F", "50 B0 64 7F",
              "90 90 3C 00"},
             {}},
            {"C4 % >C4",
             {"0 90 3C 64", "46 B0 65 00", "47 B0 64 00", "48 B0 06 0C", "48 E0 7F 7F", "49 B0 65 7F", "50 B0 64 7F",
              "90 90 3C 00"},
             {}},
            {"C4 % >>D4",
             {"0 90 3C 64", "46 B0 65 00", "47 B0 64 00", "48 B0 06 1A", "48 E0 7F 7F", "49 B0 65 7F", "50 B0 64 7F",
              "90 90 3C 00"},
             {"W005"}},
            // Chained: the second bend is measured from C as well, the
            // sensitivity is not sent again, and the next struck note
            // first centres the bend.
            {"C4 % D4 % E4 C4",
             {"0 90 3C 64", "46 B0 65 00", "47 B0 64 00", "48 B0 06 0C", "48 E0 55 4A", "49 B0 65 7F", "50 B0 64 7F",
              "96 E0 2A 55", "138 90 3C 00", "144 E0 00 40", "144 90 3C 64", "186 90 3C 00"},
             {}},
            // After a rest nothing sounds: E is struck.
            {"C4 R4 % E4", {"0 90 3C 64", "42 90 3C 00", "96 90 40 64", "138 90 40 00"}, {}},
            // Only entry 0 of a chord glides on; the others end where it starts.
            {"\\(CE)4 % D4",
             {"0 90 3C 64", "0 90 40 64", "46 B0 65 00", "47 B0 64 00", "48 90 40 00", "48 B0 06 0C", "48 E0 55 4A",
              "49 B0 65 7F", "50 B0 64 7F", "90 90 3C 00"},
             {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), c.messages);
        EXPECT_EQ(events(), c.listing);
    }
}

TEST_F(GlidesTest, SensitivityIsSentOnlyWhenItChanges) {
    EXPECT_EQ(play("C4 % E4 C4 % D4 C4 % >D4"), Strings{});
    EXPECT_EQ(events("B0 06"), (Strings{"48 B0 06 0C", "240 B0 06 18"}));
    EXPECT_EQ(play("C4 % >>D4", 1), Strings{});  // the Zel mode glides as wide without a word
    EXPECT_EQ(track().bendRange, 26);
}

TEST_F(GlidesTest, DollarUsesThePortamentoControllers) {
    EXPECT_EQ(play("C4 $ D4"), Strings{});
    EXPECT_EQ(events(), (Strings{"0 90 3C 64", "48 B0 05 30", "48 B0 54 3C", "48 90 3E 64", "48 90 3C 00",
                                 "90 90 3E 00"}));
    // The time goes out once per track; a second '$' before the held note
    // is written does nothing.
    EXPECT_EQ(play("C4 $ D4 $ $ E4"), Strings{});
    EXPECT_EQ(events("B0"), (Strings{"48 B0 05 30", "48 B0 54 3C", "96 B0 54 3E"}));
    EXPECT_EQ(play("\\(CE)4 $ D4"), Strings{});
    EXPECT_EQ(events("90"), (Strings{"0 90 3C 64", "0 90 40 64", "48 90 40 00", "48 90 3E 64", "48 90 3C 00",
                                     "90 90 3E 00"}));
}

TEST_F(GlidesTest, PercentWithOptionPIsPortamentoFromTimeZero) {
    EXPECT_EQ(play("C4 % E4 $ G4", 0, FLAG_PERCENT_PORTAMENTO), Strings{});
    EXPECT_EQ(events(), (Strings{"0 90 3C 64", "48 B0 05 00", "48 B0 54 3C", "48 90 40 64", "48 90 3C 00",
                                 "96 B0 05 30", "96 B0 54 40", "96 90 43 64", "96 90 40 00", "138 90 43 00"}));
}

TEST_F(GlidesTest, UnderscoreRampsTowardsThePitchAndBackToCentre) {
    EXPECT_EQ(play("C2 _D 0,4"), Strings{});
    Strings bends;
    for (int step = 0; step < 16; ++step) {
        const int u = 8192 + 80 * step;
        char text[32];
        std::snprintf(text, sizeof text, "%d E0 %02X %02X", step * 6, u & 0x7F, u >> 7);
        bends.push_back(text);
    }
    bends.push_back("96 E0 00 40");
    EXPECT_EQ(events("E0"), bends);

    const struct {
        const char* text;
        Strings listing;
    } cases[] = {
            // The sensitivity write stands around the note's start; a delay
            // of the whole note only centres at its end.
            {"R4 C4 _D 32,40",
             {"46 B0 65 00", "47 B0 64 00", "48 B0 06 0C", "49 B0 65 7F", "50 B0 64 7F", "96 E0 00 40"}},
            // The delay counts 32nds of a quarter; the target, once reached,
            // holds to the end.
            {"C4 _D 16,100",
             {"0 B0 65 00", "0 B0 64 00", "0 B0 06 0C", "1 B0 65 7F", "2 B0 64 7F", "24 E0 00 40", "30 E0 55 4A",
              "48 E0 00 40"}},
            {"C4 _<A 0 100",
             {"0 B0 65 00", "0 B0 64 00", "0 B0 06 0C", "0 E0 00 40", "1 B0 65 7F", "2 B0 64 7F", "6 E0 30 30",
              "12 E0 00 30", "48 E0 00 40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), Strings{});
        EXPECT_EQ(events("", false), c.listing);
    }
    EXPECT_EQ(play("C4 _<A 0 100"), Strings{});
    EXPECT_EQ(track().octave, 3);  // the octave change stays
}

TEST_F(GlidesTest, UnderscoreSendsTheSensitivityOnlyWhenItChanges) {
    EXPECT_EQ(play("C4 _D 0,4 D4 _E 0,4 E4 _>F 0,4"), Strings{});
    EXPECT_EQ(events("B0 06"), (Strings{"0 B0 06 0C", "96 B0 06 18"}));
    // The Zel mode stays at two octaves where it would go wider.
    EXPECT_EQ(play("C4 _>>D 0,4", 1), Strings{});
    EXPECT_EQ(track().bendRange, 24);
    EXPECT_EQ(play("C4 _>>D 0,4"), Strings{"W005"});
    EXPECT_EQ(track().bendRange, 26);
}

TEST_F(GlidesTest, UnderscoreErrorsWriteNothing) {
    const struct {
        const char* text;
        Strings messages;
    } cases[] = {
            {"C4 _H", {"E021", "W008"}},
            {"C4 _D", {"E007"}},
            {"C4 _D 4", {"E007"}},
            {"C4 _D 4,", {"E007"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), c.messages);
        EXPECT_EQ(events("", false), Strings{});
    }
    // What stands in place of the letter is read as a command.
    EXPECT_EQ(play("C4 _R4"), Strings{"E021"});
    EXPECT_EQ(track().time, 96);
    EXPECT_EQ(play("C4 _;C4"), Strings{"E021"});
    EXPECT_EQ(track().time, 48);
}

}  // namespace
}  // namespace tarvo
