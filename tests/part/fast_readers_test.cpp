// The readers that take plain notes, lengths and chord bodies where they
// lie in the expansion stream's page stand in for the general readers: a
// song read with them and without them must give the same events, the
// same messages and the same count of reads, which the work limit charges.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "events/song_context.h"
#include "part/part_dispatcher.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// The line marker and line end that pass 1 writes at the end of a source
// line; the next line is `line`.
std::string lineEnd(int line) { return std::string("\x01") + static_cast<char>(line) + std::string("\0\0\0\0\r\n", 6); }

// A column marker: the column goes on at `column`.
std::string columnAt(int column) { return std::string{COLUMN_MARKER, static_cast<char>(column), 0}; }

std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

struct Reading {
    std::string printed;
    std::vector<std::int64_t> readsAtStatementEnds;
    std::string listing;
};

class FastReaders : public testing::Test, protected test::SongFixture {
  protected:
    FastReaders() : SongFixture(test::SECOND_PASS, test::FIRST_LINE) {}

    // Pass 2 over text, statement by statement, then pass 3 of its events.
    Reading read(const std::string& text, bool inPlace, int compatLevel) {
        fresh();
        settings().compatLevel = compatLevel;
        settings().smfFormat = 0;
        ExpansionStream& in = feed(text);
        in.readsInPlace = inPlace;
        startSong();
        Reading reading;
        reading.printed = capture([&] {
            while (runPart(*song) == 0) {
                reading.readsAtStatementEnds.push_back(in.charsRead);
                nextNonBlank(in);
                if (in.atEnd) break;
                in.skip(-1);
            }
            reading.readsAtStatementEnds.push_back(in.charsRead);
        });
        std::unique_ptr<EventStore> store = test::finishSong(*song);
        song.reset();
        diagnostics().setCharacterReader(nullptr);
        reading.listing = test::writeSongFile(diagnostics(), settings(), std::move(store),
                                              work.file(inPlace ? "in-place.mid" : "general.mid"))
                                  .listing;
        return reading;
    }
};

TEST_F(FastReaders, ReadInPlaceOrNotASongGivesTheSameEventsMessagesAndReads) {
    const struct {
        const char* name;
        std::string text;
        int compatLevel = 0;
    } songs[] = {
        {"plain notes and rests", "C4 D8 E8. F16.. G2 A B1 R4 P8 c4 d;"},
        {"no blanks", "C4D8E8.F16R4G;"},
        {"blanks inside and after lengths", "C 4 D8 . E8  .F4\tG  ;"},
        {"accidentals and key signature", "~F+ ~B- C#4 D+8 E-8 F/4 G#+ A-- B F B;"},
        {"default lengths, zero lengths, odd divisions", "L8 C D L3 E F G \\Z8 C0 C0. L5 C C R C C;"},
        {"subtraction, step lengths, ties", "C2-8 C2-4-8 C96/ C4./ R/ C4^8 C4^8.^16 ^4 ^(C)8 C4&D4;"},
        {"signs and numbers out of range", "C-4 C4-- C99999999999 C2147483648 C0000004;"},
        {"modifiers, gates, velocities", "Q6 C4(V80) D(>10)8 E(<5)(Q4)4 V90 F Q(64) G Q/+8 A Q+3 B;"},
        {"chords", "\\(CEG)4 \\(C<EG>)8. \\(C#E-G)4 \\( C E G )2 \\(C(V80)EG)4 \\(CO5EG)4 \\(C Q E)4;"},
        {"a chord of more notes than sound", "\\(CDEFGABCDEFGABCDEFGAB)4 \\(" + repeated("C", 18) + "(V1))4;"},
        {"tuplets", "{CDE}4 {C4 D8}2 {\\(CEG)D}4 C4;"},
        {"tracks, octaves, repeats", "O5 C4 > D < E, O3 |C8 D8|3, \\T5 C4;"},
        {"markers between and inside items",
         "C4" + columnAt(7) + "D8." + columnAt(12) + " E" + columnAt(20) + "16" + lineEnd(2) + "F4 G" + lineEnd(3) +
             "8 \\(C" + columnAt(3) + "EG)4;"},
        {"statements over several lines", "C4 D4;" + lineEnd(2) + "E4 F4;" + lineEnd(3) + "\\(CEG)4;"},
        {"notes across page ends", repeated("C4 D8. E+16 \\(CEG)8 F#4.. ", 40) + ";"},
        {"a long line of notes without blanks", repeated("C8D8E8F8G8A8B8>C8<", 60) + ";"},
        {"errors and warnings", "C4 H4 \\(C)4 \\()4 C4 ?;"},
        {"the Zel mode", "C4 D8 \\(CEG)4 E;", 2},
        {"the text ends inside a note", "C4 D8."},
        {"the text ends after a letter", "C4 E"},
        {"the text ends inside a chord", "C4 \\(CE"},
        {"lower case", "c4 d+8 e-8. \\(ceg)4 r4;"},
    };
    for (const auto& song : songs) {
        const Reading inPlace = read(song.text, true, song.compatLevel);
        const Reading general = read(song.text, false, song.compatLevel);
        EXPECT_EQ(inPlace.readsAtStatementEnds, general.readsAtStatementEnds) << song.name;
        EXPECT_EQ(inPlace.printed, general.printed) << song.name;
        EXPECT_EQ(inPlace.listing, general.listing) << song.name;
        EXPECT_NE(inPlace.listing.find("NoteOn"), std::string::npos) << song.name;
    }
}

}  // namespace
}  // namespace tarvo
