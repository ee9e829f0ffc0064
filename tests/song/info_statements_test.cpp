// I, X and R statement bodies run through their handlers on a fresh song;
// the MIDI file that pass 3 then writes is compared as a listing.
#include <gtest/gtest.h>

#include <memory>

#include <functional>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "events/song_context.h"
#include "song/song_interpreter.h"
#include "song/statements.h"
#include "streams/expansion_stream.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

enum class Kind { I, X, R };

// What one statement left behind, as plain copies, so the tests can look at it after the song
// itself is gone.
struct Outcome {
    std::vector<std::string> messages;  // "E020", "W006" in order
    std::string printed;
    // Shows where the next statement would begin: a handler that stops too early or reads too far
    // changes this even when the listing is right.
    std::string rest;  // the text after what the handler read
    std::string listing;
    std::string file;  // the MIDI file's bytes
};


// Each test hands run() a body and compares the Outcome. Checks on the song's inner state have to
// go through the check hook, because the Outcome holds only text, messages and file bytes.
class InfoStatements : public testing::Test, protected test::SongFixture {
  protected:
    using Hook = std::function<void(SongContext&)>;

    // Runs one statement body (the text after the head's ':') and writes
    // the song as format 1. Every track has reached time `advance` first;
    // prepare may change the song before the statement, check looks at it
    // right after. Every statement is read by a new compilation.
    Outcome run(Kind kind, const std::string& body, int advance = 0, int compatLevel = 0, const Hook& prepare = {},
                const Hook& check = {}) {
        // Has to come before the setting below, which belongs to the new compilation; set earlier,
        // the level would go to the one that is replaced.
        fresh();
        compilation->settings.compatLevel = compatLevel;
        // The lambda is called with the song ready at the given time, and the result covers what
        // follows too: the listing and file come from the song as the handler and both hooks left
        // it.
        const StatementRun run = runStatement(body, advance, [&](SongInterpreter& interp, SongContext& ctx) {
            if (prepare) prepare(ctx);
            if (kind == Kind::R) keyBeatStatement(interp);
            else informationStatement(interp, kind == Kind::X);
            // Both hooks default to an empty function, and calling an empty std::function throws,
            // so each is tested first.
            if (check) check(ctx);
        });
        // The values stand in the order of Outcome's fields. Three of them are strings in a row,
        // so a swap would still compile.
        return {test::messageCodes(run.printed), run.printed, run.rest, run.song.listing, run.song.file};
    }
};

// The song-level chunk: the given lines, then its end at the time of its
// last event.
std::string songChunk(const std::string& events, int endTime = 0) {
    // The events must end in a line break, as the End of Track line is appended directly. The
    // header says one track, so this fits only songs in which no MML track gets a chunk of its
    // own. The end time is not read from the events: a mark at 96 needs 96 passed as well, or the
    // expected end stays at 0.
    return "header format 1 tracks 1 division 48\ntrack 1\n" + events + "  " + std::to_string(endTime) +
           " FF 2F 00 EndOfTrack\n";
}
// A statement that is dropped still gives a valid file: the song-level chunk is there with nothing
// but its End of Track at 0, even though the tracks stand at 96.
const std::string NOTHING_WRITTEN = songChunk("");

// One row of the table. The last two fields may be left out: the handler then has to read the
// whole body, and the compatibility level is 0.
struct Case {
    const char* name;
    Kind kind;
    const char* body;
    std::string listing;
    std::vector<std::string> messages;
    const char* rest = "";
    int compatLevel = 0;
};

// Every track stands at 96 when the statement is read.
TEST_F(InfoStatements, StatementTable) {
    // Worked values: 6/8 is stored as 06 03, since 8 is 2 to the power 3. In 300/32 the numerator
    // keeps 300 - 256 = 44, hex 2C, and 32 gives 05. A denominator of 6 is no power of two and 64
    // is above 32, so both give E020. Flats are a negative signed byte: -2 is FE. That is why 249,
    // hex F9, passes as -7 while 8 and -8 are refused. B## is semitone 11 + 2 = 13, which wraps to
    // 1 and is listed as Db major.
    const Case cases[] = {
        // Text events.
        {"title at 0, leading blank kept", Kind::I, "Title, Song;",
         songChunk("  0 FF 03 05 20 53 6F 6E 67 TrackName len 5 ' Song'\n"), {}},
        {"item names in any case", Kind::I, "cOPY,(c) me;P: C;",
         songChunk("  0 FF 02 06 28 63 29 20 6D 65 Copyright len 6 '(c) me'\n"), {}, "P: C;"},
        {"memo is a text event", Kind::I, "Memo,x;", songChunk("  0 FF 01 01 78 Text len 1 'x'\n"), {}},
        {"quotes, ';' inside them and line ends are text", Kind::I, "Memo,\"a;b\"\r\nc;",
         songChunk("  0 FF 01 08 22 61 3B 62 22 0D 0A 63 Text len 8 '\\x22a\\x3Bb\\x22\\x0D\\x0Ac'\n"), {}},
        {"0x1A ends the text", Kind::I, "Memo,ab\x1A" "c;",
         songChunk("  0 FF 01 02 61 62 Text len 2 'ab'\n"), {}, "c;"},
        {"empty text", Kind::I, "Title,;", songChunk("  0 FF 03 00 TrackName len 0 ''\n"), {}},
        {"text running to the end of the data", Kind::I, "Memo,ab",
         songChunk("  0 FF 01 02 61 62 Text len 2 'ab'\n"), {}},
        {"X 0 mark at track 1's time", Kind::X, "0, Mark, A;",
         songChunk("  96 FF 06 02 20 41 Marker len 2 ' A'\n", 96), {}},
        {"X 0 seq is a track name", Kind::X, "0,Seq,s;", songChunk("  96 FF 03 01 73 TrackName len 1 's'\n", 96), {}},
        {"X lyric lands in its track's chunk", Kind::X, "3, Lyric, la;",
         "header format 1 tracks 2 division 48\ntrack 1\n  0 FF 2F 00 EndOfTrack\ntrack 2\n"
         "  96 FF 05 03 20 6C 61 Lyric len 3 ' la'\n  96 FF 2F 00 EndOfTrack\n",
         {}},
        {"X on track 32", Kind::X, "32,Que,q;",
         "header format 1 tracks 2 division 48\ntrack 1\n  0 FF 2F 00 EndOfTrack\ntrack 2\n"
         "  96 FF 07 01 71 Cue len 1 'q'\n  96 FF 2F 00 EndOfTrack\n",
         {}},
        // Text errors.
        {"X track above 32", Kind::X, "33, Text, a;P: C;", NOTHING_WRITTEN, {"E020"}, "P: C;"},
        {"X track below 0", Kind::X, "-1, Text, a;", NOTHING_WRITTEN, {"E020"}},
        {"X without a track", Kind::X, "Text, a;P: C;", NOTHING_WRITTEN, {"E007"}, "P: C;"},
        {"lyric is no I item", Kind::I, "Lyric, a;P: C;", NOTHING_WRITTEN, {"W006"}, "P: C;"},
        {"title is no X item", Kind::X, "1, Title, a;", NOTHING_WRITTEN, {"W006"}},
        {"unknown item quiet in the Zel mode", Kind::I, "Lyric, a;P: C;", NOTHING_WRITTEN, {}, "P: C;", 1},
        {"quoted ';' does not end a dropped statement", Kind::I, "Foo, \"a;b\";P: C;", NOTHING_WRITTEN, {"W006"},
         "P: C;"},
        // Time signatures.
        {"6/8", Kind::R, "Beat, 6/8;", songChunk("  96 FF 58 04 06 03 00 08 TimeSignature 6/8 clocks 0 32nds 8\n", 96),
         {}},
        {"4/1 and lower case", Kind::R, "beat,4/1;",
         songChunk("  96 FF 58 04 04 00 00 08 TimeSignature 4/1 clocks 0 32nds 8\n", 96), {}},
        {"numerator keeps its low 8 bits", Kind::R, "Beat, 300/32;",
         songChunk("  96 FF 58 04 2C 05 00 08 TimeSignature 44/32 clocks 0 32nds 8\n", 96), {}},
        {"3/6", Kind::R, "Beat, 3/6;P: C;", NOTHING_WRITTEN, {"E020"}, "P: C;"},
        {"3/64", Kind::R, "Beat, 3/64;", NOTHING_WRITTEN, {"E020"}},
        {"no numerator", Kind::R, "Beat, /8;", NOTHING_WRITTEN, {"E007"}},
        {"no denominator", Kind::R, "Beat, 4/;", NOTHING_WRITTEN, {"E007"}},
        {"no '/'", Kind::R, "Beat, 6 8;P: C;", NOTHING_WRITTEN, {"E033"}, "P: C;"},
        {"text before ';' keeps the event", Kind::R, "Beat, 6/8 x;P: C;",
         songChunk("  96 FF 58 04 06 03 00 08 TimeSignature 6/8 clocks 0 32nds 8\n", 96), {"E033"}, "P: C;"},
        // Key signatures.
        {"F# major", Kind::R, "Key, F# 0;", songChunk("  96 FF 59 02 06 00 KeySignature F# major sf 6\n", 96), {}},
        {"A minor", Kind::R, "Key, A m;", songChunk("  96 FF 59 02 00 01 KeySignature A minor sf 0\n", 96), {}},
        {"B flat major", Kind::R, "Key, B- 0;", songChunk("  96 FF 59 02 FE 00 KeySignature Bb major sf -2\n", 96),
         {}},
        {"E flat minor from the minor table", Kind::R, "Key, E- 1;",
         songChunk("  96 FF 59 02 06 01 KeySignature D# minor sf 6\n", 96), {}},
        {"C- wraps to B", Kind::R, "Key,c- 0;", songChunk("  96 FF 59 02 05 00 KeySignature B major sf 5\n", 96), {}},
        {"B## wraps to C#", Kind::R, "Key,B## 0;", songChunk("  96 FF 59 02 FB 00 KeySignature Db major sf -5\n", 96),
         {}},
        {"only lower-case m is minor", Kind::R, "Key, A M;",
         songChunk("  96 FF 59 02 03 00 KeySignature A major sf 3\n", 96), {}},
        {"by number", Kind::R, "Key, -3, 0;", songChunk("  96 FF 59 02 FD 00 KeySignature Eb major sf -3\n", 96), {}},
        {"by number, minor", Kind::R, "KEY,2,m;", songChunk("  96 FF 59 02 02 01 KeySignature B minor sf 2\n", 96), {}},
        {"by number, its low 8 bits", Kind::R, "Key, 249, 0;",
         songChunk("  96 FF 59 02 F9 00 KeySignature Cb major sf -7\n", 96), {}},
        {"more than 7 sharps", Kind::R, "Key, 8, 0;P: C;", NOTHING_WRITTEN, {"E020"}, "P: C;"},
        {"more than 7 flats", Kind::R, "Key, -8, 0;P: C;", NOTHING_WRITTEN, {"E020"}, "P: C;"},
        {"';' taken as the mode", Kind::R, "Key, C;P: C;",
         songChunk("  96 FF 59 02 00 00 KeySignature C major sf 0\n", 96), {"E033"}, "P: C;"},
        {"no note", Kind::R, "Key, X 0;P: C;", NOTHING_WRITTEN, {"E013"}, "P: C;"},
        {"nothing before ';'", Kind::R, "Key, ;P: C;", NOTHING_WRITTEN, {"E013"}, "P: C;"},
        {"note at the end of the data", Kind::R, "Key, C", NOTHING_WRITTEN, {"E013"}},
        // Other names.
        {"unknown R name", Kind::R, "Tempo, 120;P: C;", NOTHING_WRITTEN, {"W006"}, "P: C;"},
        {"unknown R name warns in the Zel mode too", Kind::R, "Tempo, 120;", NOTHING_WRITTEN, {"W006"}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = run(c.kind, c.body, 96, c.compatLevel);
        // The chunk numbers in a listing count the chunks written, not the MML tracks: text on
        // track 3 and text on track 32 both show up under "track 2".
        EXPECT_EQ(outcome.listing, c.listing);
        // Compared apart from the listing because a message does not always mean a dropped event:
        // "Beat, 6/8 x;" reports E033 and still writes its time signature.
        EXPECT_EQ(outcome.messages, c.messages) << outcome.printed;
        EXPECT_EQ(outcome.rest, c.rest);
    }
}

// The table compares message codes only, so the wording is checked here.
TEST_F(InfoStatements, UndefinedItemWarningNamesTheItem) {
    Outcome outcome = run(Kind::I, "Lyric, a;");
    EXPECT_NE(outcome.printed.find("[Warning 006] \"Lyric\":"), std::string::npos) << outcome.printed;
}

// FF 01, the length as the file holds it, and the text.
std::string textEvent(const std::string& length, const std::string& text) { return "\xFF\x01" + length + text; }

// The length is stored seven bits to a byte, with the high bit set on all but the last: 127 fits
// in 7F, 128 becomes 81 00, and 508 = 3 * 128 + 124 becomes 83 7C.
TEST_F(InfoStatements, TextLengthsUseOneOrTwoBytes) {
    const struct {
        // Characters in the statement; the field after it is how many of them reach the file.
        int written;
        int kept;
        // The length bytes as the file holds them. The one for 128 ends in a zero byte, so its
        // string needs an explicit size; built from the literal alone it would stop after 81.
        std::string length;
    } cases[] = {
        {127, 127, "\x7F"},
        {128, 128, std::string("\x81\x00", 2)},
        {508, 508, "\x83\x7C"},
        {600, 508, "\x83\x7C"},  // cut without a message
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        const std::string text(static_cast<std::size_t>(c.written), 'a');
        Outcome outcome = run(Kind::I, "Memo," + text + ";P: C;");
        // Built from the kept count, not the written one. As the search below also wants 00 FF 2F
        // right after the text, a 509th character in the file would make it fail.
        const std::string event = textEvent(c.length, std::string(static_cast<std::size_t>(c.kept), 'a'));
        // The whole event, then the delta of End of Track.
        EXPECT_NE(outcome.file.find(event + std::string("\x00\xFF\x2F", 3)), std::string::npos);
        EXPECT_TRUE(outcome.messages.empty()) << outcome.printed;
        // Text beyond the cut is still read up to its ';'. Otherwise the remaining 92 characters
        // of the 600 would be taken for the next statement.
        EXPECT_EQ(outcome.rest, "P: C;");
    }
}

// The bytes 5C and 7C are '\' and '|' in ASCII but here are second halves of two-byte characters,
// so handling them as characters of their own would damage the title.
TEST_F(InfoStatements, ShiftJisTextIsCopiedUnchanged) {
    // A title in Shift-JIS whose second bytes include a '\' and a '|'.
    const std::string title = "\x83\x5C\x83\x7C\x82\xA0";
    Outcome outcome = run(Kind::X, "0,Track," + title + ";");
    // Three characters of two bytes each give the length 06. The search is in the raw file, so the
    // bytes are compared without the listing's escapes.
    EXPECT_NE(outcome.file.find("\xFF\x03\x06" + title), std::string::npos);
}

// Only MML track 2 is moved to 30 and the others stay at 0, so an event written at another track's
// time would show.
TEST_F(InfoStatements, PerTrackTextStaysOnItsTrackAndAtItsTime) {
    Outcome outcome = run(Kind::X, "2,Inst,pf;", 0, 0, [](SongContext& ctx) {
        ctx.tracks[1].time = 30;
        // Set along with the time: nothing has been written on this track yet, so the whole 30 is
        // still owed as the delta of its first event.
        ctx.tracks[1].pendingDelta = 30;
    });
    EXPECT_EQ(outcome.listing,
              "header format 1 tracks 2 division 48\ntrack 1\n  0 FF 2F 00 EndOfTrack\ntrack 2\n"
              "  30 FF 04 02 70 66 Instrument len 2 'pf'\n  30 FF 2F 00 EndOfTrack\n");
}

// Song-wide events leave track 1 current and owning its events again;
// a per-track text leaves its track current.
TEST_F(InfoStatements, CurrentTrackAfterwards) {
    // The index is 0-based while the statement counts from 1, so "5,Text" expects 4.
    const struct {
        Kind kind;
        const char* body;
        int index;
    } cases[] = {{Kind::I, "Title,a;", 0}, {Kind::X, "0,Text,a;", 0}, {Kind::X, "5,Text,a;", 4},
                 {Kind::R, "Key,C 0;", 0}, {Kind::R, "Beat,3/4;", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Track 10 is made current first. No case expects it, so a handler that leaves the current
        // track alone fails in each of them.
        run(c.kind, c.body, 0, 0, [](SongContext& ctx) { ctx.current = &ctx.tracks[9]; },
            [&](SongContext& ctx) {
                // Compared inside the hook, as these are pointers into the song and the Outcome
                // does not carry them.
                EXPECT_EQ(ctx.current, &ctx.tracks[c.index]);
                EXPECT_EQ(ctx.tracks[0].trackIndex, 0);
                EXPECT_EQ(ctx.groupFlags, 0u);
            });
    }
}

// F major has one flat, stored as FF, which is -1. If the sharp were applied to the note, the
// result would be F# major with 06, as in the table's "F# 0" row.
TEST_F(InfoStatements, KeyNoteIgnoresTheKeySignature) {
    // With F sharpened by the ~ command, 'F' still names F major.
    Outcome outcome = run(Kind::R, "Key, F 0;", 0, 0, [](SongContext& ctx) { ctx.keySignature[5] = 1; });
    EXPECT_EQ(outcome.listing, songChunk("  0 FF 59 02 FF 00 KeySignature F major sf -1\n"));
}

}  // namespace
}  // namespace tarvo
