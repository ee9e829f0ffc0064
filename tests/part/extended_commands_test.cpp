// Extended commands run on a fresh song whose tracks stand at 96 steps;
// the MIDI file that pass 3 then writes is compared as a listing.
#include "part/extended_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "events/song_context.h"
#include "events/voice_group.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// Runs extended commands on a song of its own and compares the listing of the finished file, the
// numbered messages and the text left unread. run() prepares the song, executes the commands, lets
// a hook look at the live context and then finishes and writes it. The table tests pass through
// check(), while those that need the context or only part of the listing call run() themselves.
// Tracks start at 96 and not at 0 because some commands write before the current time, such as a
// bank select at 93.
constexpr int START = 96;

// What is left of one run once its SongContext is gone. Anything else a test wants from the
// context has to be read in the check hook.
struct Outcome {
    std::vector<std::string> messages;  // "E046", "W008" in order
    std::string rest;                   // the text after what the commands read
    std::string listing;
};

using Hook = std::function<void(SongContext&)>;

// One row for check(). An omitted rest means that the commands must have read the text to its end.
struct Case {
    const char* name;
    std::string text;
    std::string listing;
    std::vector<std::string> messages;
    std::string rest = "";
};

class ExtendedCommands : public testing::Test, protected test::SongFixture {
  protected:
    // Runs the text after a '*'; further commands may follow, each after
    // its own '*'. Track 1 holds a voided event at 96, so that it has a
    // chunk even when all its events went to extra tracks.
    Outcome run(const std::string& text, const Hook& prepare = {}, const Hook& check = {}) {
        // A new compilation comes before the text is loaded, so messages and settings of one case
        // cannot reach the next.
        fresh();
        ExpansionStream& input = load(text);
        Outcome outcome;
        testing::internal::CaptureStdout();
        // The store is declared outside the block because it has to outlive the context:
        // finishSong() hands it over at the end of the block, and writeSong() uses it after the
        // context is destroyed.
        std::unique_ptr<EventStore> store;
        {
            SongContext ctx(diagnostics(), settings(), input);
            EXPECT_TRUE(ctx.ready());
            // Position and pending delta move by the same amount and so stay in step. All tracks
            // are moved, so a command that selects another track finds it at 96 too.
            for (TrackState& track : ctx.tracks) {
                track.time += START;
                track.pendingDelta += START;
            }
            ctx.current = &ctx.tracks[0];
            ctx.writePlaceholder();
            // The hook runs after the current track is set, since it may open a voice group or a
            // repeat that builds on it.
            if (prepare) prepare(ctx);
            do {
                // The command starts just behind its '*', so the case texts leave out the first
                // one. Each further '*' is consumed by the loop condition before the next call.
                extendedCommand(ctx);
            } while (nextNonBlank(input) == '*' && !input.atEnd);
            // The loop has read one character too many, and it goes back so that it shows up in
            // rest. At the end of the text there is none to return. Blanks before it stay
            // consumed, which is why "Pro(1) C" leaves "C" and not " C".
            if (!input.atEnd) input.skip(-1);
            if (check) check(ctx);
            // Groups are freed only after the hook, which may still look at the current group, and
            // before the song is finished.
            freeOpenGroups(ctx);
            for (int c = input.getChar(); !input.atEnd; c = input.getChar()) outcome.rest += static_cast<char>(c);
            store = test::finishSong(ctx);
        }
        // Capturing stops before writeSong(), so the messages are those of the commands and of
        // finishing the song, not of writing the file.
        outcome.messages = test::messageCodes(testing::internal::GetCapturedStdout());
        outcome.listing = writeSong(std::move(store)).listing;
        return outcome;
    }

    // Runs rows that need no hooks. The listing is compared whole, so an extra event or a shifted
    // track end fails as well.
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const Outcome outcome = run(c.text);
            EXPECT_EQ(outcome.listing, c.listing);
            EXPECT_EQ(outcome.messages, c.messages);
            EXPECT_EQ(outcome.rest, c.rest);
        }
    }

    // The text the commands read, in the current compilation.
    ExpansionStream& load(const std::string& text) { return feed(text); }
};

std::string endAt(int t) { return "  " + std::to_string(t) + " FF 2F 00 EndOfTrack\n"; }

// The song-level chunk, then track 1's.
std::string listing(const std::string& songEvents, int songEnd, const std::string& trackEvents, int trackEnd = START) {
    // Song-wide events go to the first chunk and track events to the second, each closed by its
    // own end time. A command that writes after 96 also moves that end, and the caller has to pass
    // it.
    return "header format 1 tracks 2 division 48\ntrack 1\n" + songEvents + endAt(songEnd) + "track 2\n" + trackEvents +
           endAt(trackEnd);
}
std::string onTrack(const std::string& events, int trackEnd = START) { return listing("", 0, events, trackEnd); }
// What a refused command must leave: the song chunk ends at 0, and track 1 has only its end at 96.
const std::string NOTHING = onTrack("");

TEST(MatchCommandName, PrefixesAndMinimumLengths) {
    // 0 is a fit, -1 a word that agrees with the name but is shorter than the minimum, and 1 a
    // word that departs from it or runs past it. "Vo" gives -1 for "Volume" while "Vel" gives 1,
    // so the sign is no alphabetical order. Case is ignored.
    struct {
        const char* word;
        const char* name;
        int min;
        int result;
    } const cases[] = {
        {"Vol", "Volume", 3, 0}, {"volume", "Volume", 3, 0}, {"VOLUMEX", "Volume", 3, 1}, {"Vo", "Volume", 3, -1},
        {"Vel", "Volume", 3, 1}, {"", "Message", 1, -1},     {"M", "Message", 1, 0},      {"Pro", "Prog", 4, -1},
        {"f0", "F0", 2, 0},      {"F", "F0", 2, -1},         {"F07", "F0", 2, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matchCommandName(c.word, c.name, c.min), c.result) << c.word << " / " << c.name;
    }
}

// Which command a shortened name picks, told by what it writes.
TEST_F(ExtendedCommands, TableOrderPicksTheFirstFit) {
    // Each accepted row shows the command through its controller number: "Sost" writes 66 and
    // "Soft" 67. For an unknown or too short name the list is skipped up to its ')', or up to a
    // ';', which stays unread so that the statement still ends there.
    check({
        {"Vol is Volume", "Vol(100);", onTrack("  96 B0 07 64 Control ch1 7 100\n"), {}, ";"},
        {"Cho is Chorus", "Cho(1)", onTrack("  96 B0 5D 01 Control ch1 93 1\n"), {}},
        {"Cel is Celeste", "Cel(2)", onTrack("  96 B0 5E 02 Control ch1 94 2\n"), {}},
        {"names in any case",
         "expression(80) *EXP(81)",
         onTrack("  96 B0 0B 50 Control ch1 11 80\n  96 B0 0B 51 Control ch1 11 81\n"),
         {}},
        {"H is Hold", "H(127)", onTrack("  96 B0 40 7F Control ch1 64 127\n"), {}},
        {"Sost and Soft",
         "Sost(1) *Soft(2)",
         onTrack("  96 B0 42 01 Control ch1 66 1\n  96 B0 43 02 Control ch1 67 2\n"),
         {}},
        {"M is Message", "M(x90, x3C, x64)", onTrack("  96 90 3C 64 NoteOn ch1 60 100\n"), {}},
        {"Ex is too short for Expression", "Ex(80);", NOTHING, {"E052"}, ";"},
        {"Pro is too short for Prog", "Pro(1) C", NOTHING, {"E052"}, "C"},
        {"T fits Tempo and Track, but too short", "T(1)", NOTHING, {"E052"}},
        {"S fits three, too short for all", "S(1)", NOTHING, {"E052"}},
        {"no name at all", "(1);", NOTHING, {"E052"}, ";"},
        {"an unknown name stops at ';'", "Foo(1;C", NOTHING, {"E052"}, ";C"},
    });
}

TEST_F(ExtendedCommands, ControllersAndFixedMessages) {
    // The bend counts from the centre, so 8191 becomes 8191 + 8192 = 16383. List errors have
    // separate numbers: E046 for a broken list, E047 for none, E048 for too many and E049 for too
    // few arguments. "Mono" without a list is reported and still writes its event, while "Mono(1)"
    // writes nothing.
    check({
        {"pitch bend takes two bytes", "PitchBend(8191)", onTrack("  96 E0 7F 7F PitchBend ch1 16383\n"), {}},
        {"Mono()", "Mono()", onTrack("  96 B0 7E 01 Control ch1 126 1\n"), {}},
        {"Poly()", "Poly()", onTrack("  96 B0 7F 00 Control ch1 127 0\n"), {}},
        {"Mono without a list still writes", "Mono;", onTrack("  96 B0 7E 01 Control ch1 126 1\n"), {"E047"}, ";"},
        {"Mono(1)", "Mono(1)", NOTHING, {"E048"}},
        {"Control(c, v)", "Con(7, x64)", onTrack("  96 B0 07 64 Control ch1 7 100\n"), {}},
        {"Control with one argument", "Control(7)", NOTHING, {"E049"}},
        {"Hold with '()'", "Hold()", NOTHING, {"E047"}},
        {"Hold with two", "Hold(1, 2)", NOTHING, {"E048"}},
        {"a missing number breaks the list", "Hold(x);C", NOTHING, {"E046"}, ";C"},
        {"a list cut off by ';'", "Control(7, 1;C", NOTHING, {"E046"}, ";C"},
        {"a list cut off by the end of the text", "Control(7, 1", NOTHING, {"E046"}},
    });
}

// RPN 0/0 at 96 with rpnGap 1: selection at 94 and 95, data, reset at 97, 98.
TEST_F(ExtendedCommands, ParameterWrites) {
    // The selection comes before the data and on steps of its own, so the data at 96 reaches the
    // chosen parameter. The value 127/127 afterwards deselects it, and later data entry cannot
    // change it by accident. NRPN selects with 99 and 98 but is closed by the same pair, and the
    // reset moves the track end to 98.
    const std::string select = "  94 B0 65 00 Control ch1 101 0\n  95 B0 64 00 Control ch1 100 0\n";
    const std::string reset = "  97 B0 65 7F Control ch1 101 127\n  98 B0 64 7F Control ch1 100 127\n";
    check({
        {"RPN(0, 0, 2)", "RPN(0, 0, 2)", onTrack(select + "  96 B0 06 02 Control ch1 6 2\n" + reset, 98), {}},
        {"RPN with data LSB",
         "RPN(0, 0, 2, 0)",
         onTrack(select + "  96 B0 06 02 Control ch1 6 2\n  96 B0 26 00 Control ch1 38 0\n" + reset, 98),
         {}},
        {"NRPN",
         "NRPN(1, 8, 64)",
         onTrack("  94 B0 63 01 Control ch1 99 1\n  95 B0 62 08 Control ch1 98 8\n"
                 "  96 B0 06 40 Control ch1 6 64\n" +
                     reset,
                 98),
         {}},
        {"Sensitivity is RPN 0/0", "Sens(12)", onTrack(select + "  96 B0 06 0C Control ch1 6 12\n" + reset, 98), {}},
        {"RPN(0, 0)", "RPN(0, 0)", NOTHING, {"E049"}},
        {"RPN with five", "RPN(0, 0, 1, 2, 3)", NOTHING, {"E048"}},
    });
}

TEST_F(ExtendedCommands, ProgramBeforeTheCurrentTime) {
    // The bank bytes have to arrive before the program change that uses them, hence 93 and 94
    // before 95. A single bank number goes into both controllers 0 and 32, and a third argument
    // replaces the second of them. "Prog()" is reported twice, as an empty list and as too few
    // arguments.
    check({
        {"Prog(1)", "Prog(1)", onTrack("  95 C0 00 Program ch1 0\n"), {}},
        {"Prog(25, 8)",
         "Prog(25, 8)",
         onTrack("  93 B0 00 08 Control ch1 0 8\n  94 B0 20 08 Control ch1 32 8\n  95 C0 18 Program ch1 24\n"),
         {}},
        {"Prog(25, 8, 2)",
         "Prog(25, 8, 2)",
         onTrack("  93 B0 00 08 Control ch1 0 8\n  94 B0 20 02 Control ch1 32 2\n  95 C0 18 Program ch1 24\n"),
         {}},
        {"Prog()", "Prog()", NOTHING, {"E047", "E049"}},
        {"Prog with four", "Prog(1, 2, 3, 4)", NOTHING, {"E048"}},
    });
}

TEST_F(ExtendedCommands, SongWideEvents) {
    // The byte 41 before F7 is the checksum of 40 00 7F 00: the sum is 191, which leaves 63 modulo
    // 128, and 128 - 63 = 65, hex 41.
    const std::string gsReset = "  96 F0 0A 41 10 42 12 40 00 7F 00 41 F7 SysEx len 10\n";
    // These events belong to the song chunk, so only its end moves, to 144 for the volume change,
    // while the track still ends at 96. Tempo 150 gives 60000000 / 150 = 400000 microseconds.
    check({
        {"Tempo(150)", "Tempo(150)", listing("  96 FF 51 03 06 1A 80 Tempo 400000 us 150 bpm\n", 96, ""), {}},
        // Span 4 in steps of 2 over a quarter: a value every 24 steps.
        {"MVolume change",
         "MVol(0, 4, 4)",
         listing("  96 F0 07 7F 7F 04 01 00 00 F7 SysEx len 7\n"
                 "  120 F0 07 7F 7F 04 01 00 02 F7 SysEx len 7\n"
                 "  144 F0 07 7F 7F 04 01 00 04 F7 SysEx len 7\n",
                 144, ""),
         {}},
        {"Reset(1)", "Reset(1)", listing(gsReset, 96, ""), {}},
        {"Reset(3)", "Reset(3)", NOTHING, {"E020"}},
    });
}

TEST_F(ExtendedCommands, TrackStateCommands) {
    // A row judged by the state of the context instead of the listing. Its check has to run while
    // the context lives, because several rows compare pointers into it.
    struct StateCase {
        const char* name;
        std::string text;
        Hook prepare;
        std::vector<std::string> messages;
        std::function<void(const SongContext&)> check;
    };
    // Numbers count from 1 in the text and from 0 in the state, so Channel(10) stores 9 and
    // Track(3) selects tracks[2]. A refused number leaves the old value. An open repeat is
    // reported and closed and the switch still happens, but inside a voice group the switch is
    // refused and the group's own state stays current.
    const StateCase cases[] = {
        {"Channel(10)", "Channel(10)", {}, {}, [](const SongContext& c) { EXPECT_EQ(c.current->channel, 9); }},
        {"Channel with two goes on with the first",
         "Cha(10, 11)",
         {},
         {"E050"},
         [](const SongContext& c) { EXPECT_EQ(c.current->channel, 9); }},
        {"Channel(17)", "Channel(17)", {}, {"E020"}, [](const SongContext& c) { EXPECT_EQ(c.current->channel, 0); }},
        {"Channel(0)", "Channel(0)", {}, {"E020"}, [](const SongContext& c) { EXPECT_EQ(c.current->channel, 0); }},
        {"PTime",
         "PT(20)",
         {},
         {},
         [](const SongContext& c) {
             EXPECT_EQ(c.current->portamentoTime, 20);
             EXPECT_NE(c.current->flags & TF_PORTA_TIME_SENT, 0u);
         }},
        {"Sensitivity sets the bend range",
         "Sens(12)",
         {},
         {},
         [](const SongContext& c) { EXPECT_EQ(c.current->bendRange, 12); }},
        {"Track(3)", "Track(3)", {}, {}, [](const SongContext& c) { EXPECT_EQ(c.current, &c.tracks[2]); }},
        {"Track(33)", "Track(33)", {}, {"E017"}, [](const SongContext& c) { EXPECT_EQ(c.current, &c.tracks[0]); }},
        {"Track closes an open repeat",
         "Track(3)",
         [](SongContext& c) { c.repeatState = 1; },
         {"E027"},
         [](const SongContext& c) {
             EXPECT_EQ(c.current, &c.tracks[2]);
             EXPECT_EQ(c.repeatState, 0);
         }},
        {"Track inside a voice group",
         "Track(3)",
         [](SongContext& c) { openGroup(c); },
         {"E041"},
         [](const SongContext& c) { EXPECT_EQ(c.current, &c.currentGroup->state); }},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages are compared after the run, and the listing is not looked at here.
        const Outcome outcome = run(c.text, c.prepare, [&](SongContext& ctx) { c.check(ctx); });
        EXPECT_EQ(outcome.messages, c.messages);
    }
}

TEST_F(ExtendedCommands, Exclusive) {
    // The length counts the closing F7, so nine data bytes give 0A and NOF7 makes the count one
    // less. SR leaves the first four bytes out of its sum: only 40 00 7F 00 lead to 41. CS sets
    // the start explicitly, and 1 + 2 then give 128 - 3 = 125, hex 7D. An error found anywhere in
    // the list drops the whole message.
    check({
        {"GS reset with SR",
         "F0(x41, x10, x42, x12, x40, 0, x7F, 0, SR)",
         onTrack("  96 F0 0A 41 10 42 12 40 00 7F 00 41 F7 SysEx len 10\n"),
         {}},
        {"XG on", "F0(x43, x10, x4C, 0, 0, x7E, 0)", onTrack("  96 F0 08 43 10 4C 00 00 7E 00 F7 SysEx len 8\n"), {}},
        {"NOF7", "F0(x43, x10, x4C, 0, 0, x7E, 0, nof7)", onTrack("  96 F0 07 43 10 4C 00 00 7E 00 SysEx len 7\n"), {}},
        {"F7 status", "F7(1, 2)", onTrack("  96 F7 03 01 02 F7 SysExF7 len 3\n"), {}},
        {"'()' is no data", "F0()", onTrack("  96 F0 01 F7 SysEx len 1\n"), {}},
        {"strings, \\\" and a plain backslash",
         "F0(\"a\\\"\\b\", 1)",
         onTrack("  96 F0 06 61 22 5C 62 01 F7 SysEx len 6\n"),
         {}},
        {"';' in a string before any ')' is data",
         "F0(\"a;b\");",
         onTrack("  96 F0 04 61 3B 62 F7 SysEx len 4\n"),
         {},
         ";"},
        {"after a ')' in a string ';' ends the statement", "F0(\"a)b;C\");", NOTHING, {"E046"}, ";C\");"},
        {"a string cut off by the end", "F0(\"ab", NOTHING, {"E046"}},
        {"CS starts the sum, SS appends it",
         "F0(x41, CS, 1, 2, SS)",
         onTrack("  96 F0 05 41 01 02 7D F7 SysEx len 5\n"),
         {}},
        {"an unknown word is dropped", "F0(1, foo, 2)", onTrack("  96 F0 03 01 02 F7 SysEx len 3\n"), {}},
        {"out of range keeps its low 8 bits", "F0(x101)", onTrack("  96 F0 02 01 F7 SysEx len 2\n"), {"E020"}},
        {"a missing number writes nothing", "F0(1, , 2) C", NOTHING, {"E046"}, "C"},
        {"a bad separator ends the list", "F0(1 2) C", NOTHING, {"E046"}, "C"},
        {"no '('", "F0 1;", NOTHING, {"E046"}, "1;"},
        {"a list cut off by ';'", "F0(1, 2;C", NOTHING, {"E046"}, ";C"},
        // Exclusive data is 7-bit; the closing F7 is the only byte from 80 on.
        {"a data byte from 80 on", "F0(x41, x80) C", NOTHING, {"E051"}, "C"},
        {"a string of 8-bit bytes", "F0(\"\x82\xA0\")", NOTHING, {"E051"}},
        {"an F7 inside the data", "F0(1, xF7, 2)", NOTHING, {"E051"}},
        {"a real-time byte in an F7 packet", "F7(xF8, NOF7)", NOTHING, {"E051"}},
    });
}

// Without CS the second command's SS goes on from the checksum the first
// one left: 0x7D + 5 = 130, so its byte is 126, not the 123 of 5 alone.
TEST_F(ExtendedCommands, ChecksumCarriesOverToTheNextCommand) {
    // The sum lives in the context, so both commands have to be in one run, and the last value is
    // copied out by the hook before the context goes.
    int checksum = 0;
    const Outcome outcome =
        run("F0(x41, CS, 1, 2, SS) *F0(5, SS)", {}, [&](SongContext& ctx) { checksum = ctx.exclusiveChecksum; });
    EXPECT_EQ(outcome.listing, onTrack("  96 F0 05 41 01 02 7D F7 SysEx len 5\n  96 F0 03 05 7E F7 SysEx len 3\n"));
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_EQ(checksum, 0x7E);
}

TEST_F(ExtendedCommands, Message) {
    // The bytes are given in file form, so an exclusive or meta message must carry a length that
    // matches its data exactly. A number above 255 ends the message here, whereas F0 reports it
    // and goes on with the low 8 bits. End of Track is refused even when well formed, since the
    // file writer adds its own.
    check({
        {"note-on", "Message(x90, x3C, x64)", onTrack("  96 90 3C 64 NoteOn ch1 60 100\n"), {}},
        {"exclusive in file form", "Mes(xF0, 3, 1, 2, xF7)", onTrack("  96 F0 03 01 02 F7 SysEx len 3\n"), {}},
        {"a string of bytes", "M(\"\xC0\x05\")", onTrack("  96 C0 05 Program ch1 5\n"), {}},
        {"incomplete", "Message(x90, x3C)", NOTHING, {"E051"}},
        {"decimal 90 is no status byte", "Message(90, 60, 100)", NOTHING, {"E051"}},
        {"a lone data byte", "Message(5)", NOTHING, {"E051"}},
        {"empty", "Message()", NOTHING, {"E051"}},
        {"out of range ends the list", "Message(x90, 256, 1) C", NOTHING, {"E020"}, "C"},
        {"no '('", "Message x90;", NOTHING, {"E046"}, "x90;"},
        // Exactly one event a track can hold: a meta or exclusive message
        // with its length field and that much data, no system byte F1..FE.
        {"text event", "M(xFF, 1, 2, \"hi\")", onTrack("  96 FF 01 02 68 69 Text len 2 'hi'\n"), {}},
        {"meta without a length", "M(xFF, 1) C", NOTHING, {"E051"}, "C"},
        {"meta with no type or length", "M(xFF)", NOTHING, {"E051"}},
        {"End of Track without its length", "M(xFF, 0)", NOTHING, {"E051"}},
        {"End of Track inside the track", "M(xFF, x2F, 0)", NOTHING, {"E051"}},
        {"tempo of the wrong length", "M(xFF, x51, 2, 7, xA1)", NOTHING, {"E051"}},
        {"meta length running past the bytes", "M(xFF, 1, 5, 1)", NOTHING, {"E051"}},
        {"exclusive without a length", "M(xF0)", NOTHING, {"E051"}},
        {"F7 without a length", "M(xF7)", NOTHING, {"E051"}},
        {"a length of 5 bytes", "M(xF0, x80, x80, x80, x80, 0)", NOTHING, {"E051"}},
        {"a status byte as data", "M(x90, x3C, x80)", NOTHING, {"E051"}},
        {"MTC quarter frame", "M(xF1, 5)", NOTHING, {"E051"}},
        {"song position", "M(xF2, 0, 0)", NOTHING, {"E051"}},
        {"timing clock", "M(xF8)", NOTHING, {"E051"}},
        {"active sensing", "M(xFE)", NOTHING, {"E051"}},
    });
}

// Joins count copies with commas and no trailing one, as an empty last argument would break the
// list.
std::string numbers(int count, const std::string& each) {
    std::string text;
    for (int i = 0; i < count; ++i) text += (i == 0 ? "" : ",") + each;
    return text;
}

// The buffers hold 256 arguments or Message bytes and 1024 exclusive data
// bytes. Past them nothing is written: a message cut short would still
// reach the module.
TEST_F(ExtendedCommands, BufferLimits) {
    struct Limit {
        const char* name;
        std::string text;
        std::vector<std::string> messages;
        std::string head;  // start of the track's first event line; "" for none
    };
    // The limits are met exactly and then passed by one. 1023 numbers and F7 make 1024 bytes, with
    // the length 88 00, as 8 * 128 = 1024. The Message row has F0, two length bytes and 81 7D =
    // 128 + 125 = 253 data bytes, 256 in all. Too many plain arguments are reported as E048 and
    // not as E045.
    const Limit cases[] = {
        {"1023 numbers and F7 fill the exclusive data", "F0(" + numbers(1023, "1") + ")", {}, "  96 F0 88 00 01"},
        {"one more is too long", "F0(" + numbers(1024, "1") + ")", {"E045"}, ""},
        {"NOF7 leaves room for one", "F0(" + numbers(1024, "1") + ",NOF7)", {}, "  96 F0 88 00 01"},
        {"a string past the end", "F0(\"" + std::string(1100, 'a') + "\")", {"E045"}, ""},
        {"256 Message bytes", "Message(xF0,x81,x7D," + numbers(253, "1") + ")", {}, "  96 F0 81 7D 01"},
        {"257 Message bytes", "Message(xF0,x81,x7E," + numbers(254, "1") + ")", {"E045"}, ""},
        {"300 arguments are too many", "Control(" + numbers(300, "7") + ")", {"E048"}, ""},
    };
    for (const Limit& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = run(c.text);
        EXPECT_EQ(outcome.messages, c.messages);
        EXPECT_EQ(outcome.rest, "");
        // The marker is 8 characters long, so at + 8 is the start of the first event line. For a
        // refused command that line is the end of track, and its time is all that is compared at
        // this point.
        const std::size_t at = outcome.listing.find("track 2\n");
        ASSERT_NE(at, std::string::npos);
        const std::string firstEvent = outcome.listing.substr(at + 8, c.head.empty() ? 4 : c.head.size());
        EXPECT_EQ(firstEvent, c.head.empty() ? "  96" : c.head);
        // Long accepted messages are checked by their head only. A refused one must leave the
        // complete empty listing, so that no cut-off part slips through.
        if (c.head.empty()) {
            EXPECT_EQ(outcome.listing, NOTHING);
        }
    }
}

TEST_F(ExtendedCommands, ReadExtArgs) {
    // n is the number of arguments wanted, and count is what the function returns. A wrong number
    // is reported, but the arguments read are still returned, so the caller decides whether to go
    // on.
    struct ArgsCase {
        const char* text;
        int n;
        bool check;
        int count;
        std::vector<int> args;
        std::vector<std::string> messages;
        std::string rest;
    };
    // Values are stored as bytes without a message: -1 becomes FF and 257 becomes 1. A '/'
    // separates like a comma, and a ';' breaks the list and stays unread. "()" is no error when 0
    // arguments are wanted. The blank after ')' is left in place, since no loop looks for a
    // further '*' here.
    const ArgsCase cases[] = {
        {" ( 1, x1F ,-1 ) C", 3, true, 3, {1, 0x1F, 0xFF}, {}, " C"},
        {"(1;2)", 1, true, EXT_ARGS_BROKEN, {}, {"E046"}, ";2)"},
        {"(1,) C", 1, true, EXT_ARGS_BROKEN, {}, {"E046"}, " C"},
        {";", 1, true, 0, {}, {"E047"}, ";"},
        {"()", 0, true, 0, {}, {}, ""},
        {"(1/2)", 2, true, 2, {1, 2}, {}, ""},
        {"(1,2)", 1, true, 2, {1, 2}, {"E048"}, ""},
        {"(1)", 2, true, 1, {1}, {"E049"}, ""},
        {"(257)", 1, true, 1, {1}, {}, ""},
    };
    for (const ArgsCase& c : cases) {
        SCOPED_TRACE(c.text);
        int count = 0;
        std::uint8_t buffer[EXT_ARG_CAPACITY] = {};
        fresh();
        ExpansionStream& input = load(c.text);
        testing::internal::CaptureStdout();
        std::string rest;
        {
            SongContext ctx(diagnostics(), settings(), input);
            ctx.current = &ctx.tracks[0];
            // The function is called directly at the list, with no '*' or name in front, so the
            // text starts with blanks or '('.
            count = readExtArgs(ctx, buffer, c.n, c.check);
            for (int ch = input.getChar(); !input.atEnd; ch = input.getChar()) rest += static_cast<char>(ch);
        }
        EXPECT_EQ(test::messageCodes(testing::internal::GetCapturedStdout()), c.messages);
        EXPECT_EQ(count, c.count);
        // Only the expected arguments are compared. A broken list expects none, so nothing is
        // asked of the buffer after a failure.
        for (std::size_t i = 0; i < c.args.size(); ++i) EXPECT_EQ(buffer[i], c.args[i]) << i;
        EXPECT_EQ(rest, c.rest);
    }
}

}  // namespace
}  // namespace tarvo
