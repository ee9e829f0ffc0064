// V, @V, @< and @> played through the part dispatcher, read back from the
// track state and from the note-on velocities of the file pass 3 writes.
#include "part/velocity.h"

#include <gtest/gtest.h>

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

class VelocityTest : public testing::Test, protected test::SongFixture {
  protected:
    VelocityTest() : SongFixture(test::SECOND_PASS) {}

    // Runs one part statement body; the messages reported, as "E020".
    Strings play(const std::string& body, int compatLevel = 0) {
        fresh();
        settings().compatLevel = compatLevel;
        feed(body + ";");
        startSong();
        return test::errorCodes(capture([&] { runPart(*song); }));
    }

    // Ends pass 2; the events of the format 0 file as "time bytes", those
    // whose bytes begin with prefix.
    Strings events(const std::string& prefix = "") { return songBytes(prefix); }

    // The velocities of the note-ons, note-offs left out.
    std::vector<int> velocities() {
        std::vector<int> list;
        for (const std::string& e : events("9")) {
            const int v = std::stoi(e.substr(e.size() - 2), nullptr, 16);
            if (v != 0) list.push_back(v);
        }
        return list;
    }
};

TEST_F(VelocityTest, StraightChangeReachesItsTargetAtTheEnd) {
    EXPECT_EQ(play("V100 V(100,40,1) C C C C C C"), Strings{});
    EXPECT_EQ(track().velocity, 40);
    EXPECT_EQ(track().flags & TF_VEL_CHANGING, 0u);
    EXPECT_EQ(velocities(), (std::vector<int>{100, 85, 70, 55, 40, 40}));
}

// The velocity half way through a change over a whole note.
TEST_F(VelocityTest, ShapesOfTheChange) {
    const struct {
        const char* change;
        int atStep96;
    } cases[] = {
            {"V(100,40,1)", 70},       {"V(100,40,1,0)", 70},   {"V(100,40,1,1)", 85},
            {"V(100,40,1,-1)", 55},    {"V(100,40,1,257)", 85},  // the curve keeps its low byte
            {"V(X64,X28,2^2)", 70},    {"V( 100 , 40 , 1 )", 70}, {"V(40,100,1,2)", 47},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        EXPECT_EQ(play(std::string(c.change) + " R2 C"), Strings{});
        EXPECT_EQ(velocities(), std::vector<int>{c.atStep96});
    }
}

TEST_F(VelocityTest, RandomRangeThenTheVelocityBefore) {
    for (const char* range : {"V(30,90,1,R)", "V(90,30,1,r)"}) {
        SCOPED_TRACE(range);
        std::string text = std::string("V80 ") + range;
        for (int i = 0; i < 16; ++i) text += " C16";
        EXPECT_EQ(play(text + " C"), Strings{});
        const std::vector<int> got = velocities();
        ASSERT_EQ(got.size(), 17u);
        for (std::size_t i = 0; i < 16; ++i) {
            EXPECT_GE(got[i], 30);
            EXPECT_LE(got[i], 90);
        }
        EXPECT_EQ(got.back(), 80);
    }
}

TEST_F(VelocityTest, PlainFormMovesTheBaseOfARunningChange) {
    play("V(100,40,1) R2 V(50) C4 C4 C4");
    EXPECT_EQ(velocities(), (std::vector<int>{45, 43, 40}));
    // A number ends the change.
    play("V(100,40,1) R2 V50 C4 C4");
    EXPECT_EQ(velocities(), (std::vector<int>{50, 50}));
}

TEST_F(VelocityTest, StepsAreClampedToTheDataRange) {
    const struct {
        const char* text;
        int velocity;
        Strings messages;
    } cases[] = {
            {"@>", 101, {}},
            {"@>10", 110, {}},
            {"@<", 99, {}},
            {"@>27", 127, {}},
            {"@>28", 127, {"E020"}},
            {"@<200", 0, {"E020"}},
            {"V(100,40,1) R2 @>5", 75, {}},  // from the frozen 70
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), c.messages);
        EXPECT_EQ(track().velocity, c.velocity);
    }
}

TEST_F(VelocityTest, StepChangesRunFromTheCurrentVelocity) {
    const struct {
        const char* text;
        int atStep96;
    } cases[] = {
            {"@>(20,1) R2 C", 110},
            {"@>(20 1) R2 C", 110},  // the comma is optional
            {"@<(X10,1,1) R2 C", 96},
            {"@>(20,2^2) R2 C", 110},
            {"@>(20,1) R1 C", 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), Strings{});
        EXPECT_EQ(velocities(), std::vector<int>{c.atStep96});
    }
    // Out of range the change is still set up.
    EXPECT_EQ(play("@<(200,1)"), Strings{"E020"});
    EXPECT_NE(track().flags & TF_VEL_CHANGING, 0u);
    EXPECT_EQ(track().velTarget, -100);
    // Without its ')' nothing starts.
    EXPECT_EQ(play("@>(20,1 R2 C"), Strings{"E033"});
    EXPECT_EQ(track().flags & TF_VEL_CHANGING, 0u);
    EXPECT_EQ(velocities(), std::vector<int>{100});
}

TEST_F(VelocityTest, Mistakes) {
    const struct {
        const char* text;
        Strings messages;
        int velocity;
        bool changing;
    } cases[] = {
            {"V", {"E007"}, 100, false},
            {"V200", {"E020"}, 100, false},
            {"V-1", {"E020"}, 100, false},
            {"V(200)", {"E020", "E020"}, 100, false},
            {"V(100;", {"E033"}, 100, false},
            {"V(100,40)", {"E033"}, 100, false},
            {"V(100,40;", {"E033"}, 100, false},
            {"V(90,40,1,Z)", {"E033"}, 90, true},
            {"V(90,40,1,)", {"E033"}, 90, true},
            {"V(90,40,1", {"E033"}, 90, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text), c.messages);
        EXPECT_EQ(track().velocity, c.velocity);
        EXPECT_EQ((track().flags & TF_VEL_CHANGING) != 0, c.changing);
        if (c.changing) {
            EXPECT_EQ(track().velCurve, 0);
        }
    }
    // The malformed forms leave the rest of the statement to be read.
    play("V(100,40) C V(200,Z) C");
    EXPECT_EQ(velocities(), (std::vector<int>{100, 100}));
}

// In the Zel mode the SSG tracks count in eighths, and from level 2 on the
// commands also move controller 11 (after the SSG initialisation, at 24).
TEST_F(VelocityTest, ZelRules) {
    const struct {
        int level;
        const char* text;
        int track;
        int velocity;
        Strings controls;
        Strings messages;
    } cases[] = {
            {1, "\\T5 V15", 5, 120, {}, {}},
            {2, "\\T5 V15", 5, 120, {"24 B4 0B 78"}, {}},
            {2, "\\T5 V16", 5, 100, {"24 B4 0B 7F"}, {"E020"}},
            {2, "V100", 1, 100, {"24 B0 0B 48"}, {}},
            {2, "V(100)", 1, 100, {"24 B0 0B 48"}, {}},
            {2, "@58 V90", 1, 90, {}, {}},  // a rhythm voice has no volume
            {1, "\\T5 @<2", 5, 84, {}, {}},
            {2, "\\T5 @>", 5, 108, {"24 B4 0B 6C"}, {}},
            {2, "@<10", 1, 90, {"24 B0 0B 34"}, {}},
            {2, "@>(10,1)", 1, 100, {}, {}},  // a change writes nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(play(c.text, c.level), c.messages);
        EXPECT_EQ(track(c.track).velocity, c.velocity);
        Strings controls;
        for (const std::string& e : events("B")) {
            if (e.find(" 0B ") != std::string::npos) controls.push_back(e);
        }
        EXPECT_EQ(controls, c.controls);
    }
}

}  // namespace
}  // namespace tarvo
