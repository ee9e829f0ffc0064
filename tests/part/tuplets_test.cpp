// Tuplets played through the part dispatcher on track 1, read back from the
// track state and from the MIDI file that pass 3 writes.
#include "part/tuplets.h"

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

using Lines = std::vector<std::string>;

// The line marker and line end that pass 1 writes at the end of a source
// line; the next line is `line`.
std::string lineEnd(int line) { return std::string("\x01") + static_cast<char>(line) + std::string("\0\0\0\0\r\n", 6); }

// "E024", "W008": the numbered messages in the order printed.

struct Case {
    const char* name;
    std::string text;
    Lines messages;
    std::int32_t time;  // of track 1 afterwards
    Lines notes;
};

class TupletsTest : public testing::Test, protected test::SongFixture {
  protected:
    TupletsTest() : SongFixture(test::SECOND_PASS, test::FIRST_LINE) {}

    // One part statement of text; the numbered messages it printed.
    Lines play(const std::string& text) {
        load(text);
        printed = capture([&] { result = runPart(*song); });
        return test::messageCodes(printed);
    }

    // Ends pass 2 and lists the format 0 file's notes as "time key
    // velocity".
    Lines notes() {
        const std::string noteOn = "NoteOn ch1 ";
        Lines list;
        for (const test::ListedEvent& e : songEvents()) {
            if (e.decoded.rfind(noteOn, 0) == 0) list.push_back(e.time + " " + e.decoded.substr(noteOn.size()));
        }
        return list;
    }

    void check(const Case& c) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(play(c.text), c.messages);
        EXPECT_EQ(track().time, c.time);
        EXPECT_EQ(song->inTuplet, 0);
        EXPECT_EQ(notes(), c.notes);
    }

    int result = 0;
    std::string printed;
};

TEST_F(TupletsTest, NotesFillTheTotalLength) {
    const Case cases[] = {
        {"triplet", "L8 {CDE}4;", {}, 48, {"0 60 100", "14 60 0", "16 62 100", "30 62 0", "32 64 100", "46 64 0"}},
        {"the remainder goes to the last of five", "L4 {CDEFG}2;", {}, 96,
         {"0 60 100", "16 60 0", "19 62 100", "35 62 0", "38 64 100", "54 64 0", "57 65 100", "73 65 0",
          "76 67 100", "93 67 0"}},
        {"a rest inside", "L8 {CRE}4;", {}, 48, {"0 60 100", "14 60 0", "32 64 100", "46 64 0"}},
        {"no total: the default length", "{CDE};", {}, 48,
         {"0 60 100", "14 60 0", "16 62 100", "30 62 0", "32 64 100", "46 64 0"}},
        {"dotted total", "L8 {CDE}4.;", {}, 72, {"0 60 100", "21 60 0", "24 62 100", "45 62 0", "48 64 100", "69 64 0"}},
        {"accidentals and modifiers are passed over by the count", "L8 {C+ D -(>10) E}4;", {}, 48,
         {"0 61 100", "14 61 0", "16 61 110", "30 61 0", "32 64 100", "46 64 0"}},
        {"octaves count nothing and play", "L8 {C<C>C}4;", {}, 48,
         {"0 60 100", "14 60 0", "16 48 100", "30 48 0", "32 60 100", "46 60 0"}},
        {"gate and tie inside", "L8 {Q8 C ^ D}4;", {}, 48, {"0 60 100", "32 60 0", "32 62 100", "48 62 0"}},
        // The default length comes back after the tuplet; O and V stay.
        {"V and O inside, default after", "L8 {V80 O5 CD}4 C;", {}, 72,
         {"0 72 80", "21 72 0", "24 74 80", "45 74 0", "48 72 80", "69 72 0"}},
        {"the text ends after the braces", "L8 {CDE}", {}, 24,
         {"0 60 100", "7 60 0", "8 62 100", "15 62 0", "16 64 100", "23 64 0"}},
    };
    for (const Case& c : cases) check(c);
}

TEST_F(TupletsTest, MistakesAreReported) {
    const Case cases[] = {
        // The number length is used all the same.
        {"number length inside", "L8 {CR8E}4;", {"E024"}, 56, {"0 60 100", "14 60 0", "40 64 100", "54 64 0"}},
        {"command not taken inside", "L8 {C X D}4;", {"E024"}, 48, {"0 60 100", "21 60 0", "24 62 100", "45 62 0"}},
        // The inner '{' is refused and its '}' ends the tuplet; the rest is
        // read as ordinary commands.
        {"nested tuplet", "L8 {C{D}4}4;", {"E024", "W008", "W008"}, 48,
         {"0 60 100", "21 60 0", "24 62 100", "45 62 0"}},
        // The ';' stays consumed: the statement goes on with E4.
        {"statement ends inside", "L8 {C D; E4;", {"E025"}, 48, {"0 64 100", "42 64 0"}},
        {"track ends inside", "L8 {C D, E4;", {"E025"}, 48, {"0 64 100", "42 64 0"}},
        {"end-of-text byte inside", "L8 {C D\x1A E4;", {"E025"}, 48, {"0 64 100", "42 64 0"}},
        {"text ends inside", "L8 {C D", {"E025"}, 0, {}},
        {"text ends after the brace", "{", {"E025"}, 0, {}},
        {"empty", "L8 {}4 C;", {"E026"}, 24, {"0 60 100", "21 60 0"}},
        {"less than one default length", "{R4/}4;", {"E026"}, 0, {}},
        {"default length 0", "\\ZZ L0 {C}4;", {"E026"}, 0, {}},
    };
    for (const Case& c : cases) check(c);
}

// The second reading crosses the line marker again; a message before it
// names the line of the tuplet's start.
TEST_F(TupletsTest, MessagesInsideNameTheirOwnLine) {
    EXPECT_EQ(play("L8 {C X" + lineEnd(2) + "D}4 ?;"), (Lines{"E024", "W008"}));
    const auto first = printed.find("[Error 024]");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(printed.rfind("(1)\n", first), printed.rfind("(", first)) << printed;
    EXPECT_NE(printed.find("(2)\n[Warning 008]"), std::string::npos) << printed;
    EXPECT_EQ(diagnostics().lineNumber, 2);
}

}  // namespace
}  // namespace tarvo
