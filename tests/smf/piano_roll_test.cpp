// The piano roll: its picture of a tiny file, the faults it shares with
// the listing, files a song would not make, and smfdump --svg itself.
#include "smf/piano_roll.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "smf/smf_dump.h"
#include "smf/smfdump_runs.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::hex;
using test::u32;

// The length counts the data alone, without the id and the length field themselves.
std::string chunk(const std::string& id, const std::string& data) { return id + u32(data.size()) + data; }
// Builds a format 1 header and puts finished track chunks behind it. The last 00 of the hex text
// is the high byte of the track count and the cast supplies the low one. The count is not derived
// from the tracks, so the caller must keep the two in step.
std::string midiFile(const std::string& division, const std::string& tracks, int count) {
    return chunk("MThd", hex("00 01 00") + static_cast<char>(count) + hex(division)) + tracks;
}

// Two channels, a time signature, a tempo change, track names in
// Shift-JIS and with a character XML must escape.
const std::string TINY = midiFile(
    "00 30",
    chunk("MTrk", hex("00 FF 03 06 83 65 83 93 83 7C  00 FF 51 03 07 A1 20  00 FF 58 04 03 02 18 08"
                      "  60 FF 51 03 0A 2C 2A  30 FF 2F 00")) +
        chunk("MTrk", hex("00 FF 03 03 'L&R'  00 90 3C 7F  30 90 3C 00  00 91 3E 40  60 81 3E 00  00 FF 2F 00")),
    2);

// The numbers follow from TINY. One tick is one unit wide here, so tick 48 lies at x = 36 + 48 =
// 84. The notes are 60 and 62, and two keys are added on either side, giving seven rows of 8 from
// E4 (64) down to 58; C4 is four rows below the top, at 32 + 4 * 8 = 64. The metre is 3/4, so a
// bar takes 144 ticks and the second bar line falls at 180. The tempo values 500000 and 666666
// microseconds give 120 and 90 bpm, the latter from tick 96.
const char* const TINY_SVG = R"(<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="200" height="140" viewBox="0 0 200 140" font-family="sans-serif" font-size="10">
<rect width="100%" height="100%" fill="#ffffff"/>
<g class="keys">
<rect x="36" y="32" width="144" height="8" fill="#ffffff"/>
<rect x="36" y="40" width="144" height="8" fill="#e8e8e8"/>
<rect x="36" y="48" width="144" height="8" fill="#ffffff"/>
<rect x="36" y="56" width="144" height="8" fill="#e8e8e8"/>
<rect x="36" y="64" width="144" height="8" fill="#ffffff"/>
<rect x="36" y="72" width="144" height="8" fill="#ffffff"/>
<rect x="36" y="80" width="144" height="8" fill="#e8e8e8"/>
<text x="32" y="40" text-anchor="end">E4</text>
<line x1="36" y1="72" x2="180" y2="72" stroke="#b0b0b0"/>
<text x="32" y="72" text-anchor="end">C4</text>
</g>
<g class="bars">
<line x1="84" y1="32" x2="84" y2="88" stroke="#e0e0e0"/>
<line x1="132" y1="32" x2="132" y2="88" stroke="#e0e0e0"/>
<line x1="36" y1="32" x2="36" y2="88" stroke="#909090"/>
<text x="38" y="27">1</text>
<line x1="180" y1="32" x2="180" y2="88" stroke="#909090"/>
</g>
<g class="notes">
<rect x="36" y="65" width="48" height="6" fill="#1f77b4" fill-opacity="1" stroke="#1f77b4" stroke-width="0.5"><title>C4 (60), track 2 ch1, velocity 127, bar 1 beat 1, tick 0, length 48 ticks</title></rect>
<rect x="84" y="49" width="96" height="6" fill="#ff7f0e" fill-opacity="0.6" stroke="#ff7f0e" stroke-width="0.5"><title>D4 (62), track 2 ch2, velocity 64, bar 1 beat 2, tick 48, length 96 ticks</title></rect>
</g>
<g class="tempo" fill="#c03030">
<line x1="36" y1="13" x2="36" y2="88" stroke="#c03030" stroke-dasharray="3 3"/>
<text x="38" y="11">120 bpm</text>
<line x1="132" y1="13" x2="132" y2="88" stroke="#c03030" stroke-dasharray="3 3"/>
<text x="134" y="11">90 bpm</text>
</g>
<g class="legend">
<text x="36" y="108">track 1: テンポ</text>
<rect x="36" y="115" width="10" height="10" fill="#1f77b4"/><text x="49" y="124">ch1</text>
<rect x="76" y="115" width="10" height="10" fill="#ff7f0e"/><text x="89" y="124">ch2</text>
<text x="116" y="124">track 2: L&amp;R</text>
</g>
</svg>)";

TEST(PianoRoll, DrawsATinyFile) {
    const PianoRoll roll = drawPianoRoll(TINY);
    ASSERT_TRUE(roll.ok()) << roll.error;
    // The raw literal stops right after the closing tag, so the final newline of the picture is
    // added here.
    EXPECT_EQ(roll.svg, std::string(TINY_SVG) + "\n");
}

TEST(PianoRoll, KeysAreNamedAsTheSongsNameThem) {
    // The octave is key / 12 - 1: 60 gives 4 and 0 gives -1. Key 127 is 7 semitones above 120,
    // which makes it G9.
    const std::pair<int, const char*> names[] = {{0, "C-1"}, {59, "B3"}, {60, "C4"}, {61, "C#4"}, {127, "G9"}};
    for (const auto& [key, name] : names) EXPECT_EQ(keyName(key), name);
}

TEST(PianoRoll, BrokenFileGivesTheListingsErrorAndNoPicture) {
    // A file with no header, a track without End of Track, and a track that stops inside an event:
    // the last 3C inherits the note-on status but its velocity is missing.
    const std::string broken[] = {
        "RIFF",
        midiFile("00 30", chunk("MTrk", hex("00 90 3C 64")), 1),
        midiFile("00 30", chunk("MTrk", hex("00 90 3C 64  30 3C")), 1),
    };
    for (const std::string& file : broken) {
        const PianoRoll roll = drawPianoRoll(file);
        EXPECT_FALSE(roll.ok());
        // Compared with what dumpSmf says and not with fixed text, so the two readers cannot drift
        // apart unnoticed.
        EXPECT_EQ(roll.error, dumpSmf(file).error);
        EXPECT_EQ(roll.svg, "");
    }
}

// Notes as other writers leave them: an off with no on, two ons of one key
// before their offs, a note never ended; and a file lasting for days.
TEST(PianoRoll, OddNotesAndEndlessFiles) {
    // Offs are matched to the oldest open note of their key. The ons at ticks 0 and 16 meet offs
    // at 32 and 48, so both last 32 ticks; the second off is a note-on with velocity 0. The G9
    // begun at tick 48 never ends and is drawn up to the end of the track at 96, which gives 48
    // ticks.
    const PianoRoll roll = drawPianoRoll(midiFile(
        "00 30",
        chunk("MTrk", hex("00 80 40 00  00 99 24 50  10 99 24 60  10 89 24 00  10 99 24 00  00 9F 7F 01"
                          "  30 FF 2F 00")),
        1));
    ASSERT_TRUE(roll.ok()) << roll.error;
    for (const char* title : {"C2 (36), track 1 ch10, velocity 80, bar 1 beat 1, tick 0, length 32 ticks",
                              "C2 (36), track 1 ch10, velocity 96, bar 1 beat 1, tick 16, length 32 ticks",
                              "G9 (127), track 1 ch16, velocity 1, bar 1 beat 2, tick 48, length 48 ticks"})
        EXPECT_NE(roll.svg.find(title), std::string::npos) << title << "\n" << roll.svg;
    // Key 64 had only an off, so it must not appear as a note.
    EXPECT_EQ(roll.svg.find("(64)"), std::string::npos);

    // A metre of 1/64 with one tick to the quarter makes a bar a sixteenth of a tick. Sixteen of
    // the longest deltas, 268435455 each, add up to 4294967280 ticks, just under 2 to the 32nd.
    // Drawing each bar line or scaling the width by ticks would produce an enormous picture.
    std::string days = hex("00 FF 58 04 01 06 18 08");
    for (int i = 0; i < 16; ++i) days += hex("FF FF FF 7F 90 3C 64");
    const PianoRoll endless = drawPianoRoll(midiFile("00 01", chunk("MTrk", days + hex("00 FF 2F 00")), 1));
    ASSERT_TRUE(endless.ok()) << endless.error;
    constexpr std::size_t MANAGEABLE = 1 << 20;
    EXPECT_LT(endless.svg.size(), MANAGEABLE);
}

#ifdef SMFDUMP_EXE
TEST(SmfdumpSvg, WritesThePictureOnlyForAWholeFile) {
    test::TempDir dir;
    test::writeFile(dir.file("tiny.mid"), TINY);
    // Without its last byte the file ends inside the End of Track event of the second track, so
    // the first track is still whole when the fault is met.
    test::writeFile(dir.file("bad.mid"), TINY.substr(0, TINY.size() - 1));
    test::writeFile(dir.file("kept.svg"), "earlier picture");
    const std::string svg = std::string(TINY_SVG) + "\n";
    const std::string& usage = test::SMFDUMP_USAGE;
    const std::string badFile = "smfdump: bad.mid: " + dumpSmf(test::readFile(dir.file("bad.mid"))).error + "\n";
    // Each row holds the arguments, the exit code, and the expected standard output and standard
    // error. In "--svg tiny.mid" the option takes tiny.mid as the name of the picture, which
    // leaves no input file and so counts as wrong usage, with exit code 2.
    test::expectSmfdumpRuns(dir.path(), {
        {"--svg roll.svg tiny.mid", 0, "", ""},
        {"--svg=roll2.svg tiny.mid", 0, "", ""},
        {"--svg - tiny.mid", 0, svg, ""},
        {"--svg kept.svg bad.mid", 1, "", badFile},
        {"--svg tiny.mid", 2, "", usage},
        {"--svg= tiny.mid", 2, "", usage},
        {"--help", 0, usage, ""},
    });
    EXPECT_EQ(test::readFile(dir.file("roll.svg")), svg);
    EXPECT_EQ(test::readFile(dir.file("roll2.svg")), svg);
    // A failed run must not truncate or replace a picture that was already there.
    EXPECT_EQ(test::readFile(dir.file("kept.svg")), "earlier picture");
    // Without --svg the same broken file gives the same message and exit code.
    const test::RunResult listing = test::runSmfdump(dir.path(), "bad.mid");
    EXPECT_EQ(listing.exitCode, 1);
    EXPECT_EQ(listing.err, badFile);
}
#endif

// An independent renderer takes the picture, that of a longer file too,
// with a change of metre and many tempo changes.
TEST(PianoRoll, RendersToPng) {
    // The renderer is an optional tool, so a machine without it skips the test and does not fail
    // it.
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
    std::string events = hex("00 FF 51 03 07 A1 20  00 C0 05");
    for (int bar = 0; bar < 64; ++bar) {
        // From here on a bar has 6/8, or 144 ticks, while each turn of the loop still adds four
        // notes of 48 ticks, 192 in all. The notes therefore stop lining up with the bar lines.
        if (bar == 32) events += hex("00 FF 58 04 06 03 18 08");
        // The bar number is the middle byte of the tempo, so each turn brings a new value; it
        // stays below 64 and fits in a char.
        events += hex("00 FF 51 03 07") + static_cast<char>(bar) + hex("20");
        // Keys run from 48 up to at most 77 and velocities from 20 to 110, all valid data bytes.
        // Each note ends after 30 hex, 48 ticks, just where the next begins.
        for (int beat = 0; beat < 4; ++beat)
            events += hex("00 90") + static_cast<char>(48 + (bar + beat * 5) % 30) + static_cast<char>(20 + beat * 30) +
                      hex("30 80") + static_cast<char>(48 + (bar + beat * 5) % 30) + hex("00");
    }
    const std::string longer = midiFile("00 30", chunk("MTrk", events + hex("00 FF 2F 00")), 1);
    test::TempDir dir;
    for (const std::string& file : {TINY, longer}) {
        const PianoRoll roll = drawPianoRoll(file);
        ASSERT_TRUE(roll.ok()) << roll.error;
        test::writeFile(dir.file("roll.svg"), roll.svg);
        const std::string command = "rsvg-convert -o '" + dir.file("roll.png") + "' '" + dir.file("roll.svg") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << roll.svg;
        // The first eight bytes are the PNG signature, so an exit code of 0 with an empty or
        // different output file does not pass.
        EXPECT_EQ(test::readFile(dir.file("roll.png")).substr(0, 8), "\x89PNG\r\n\x1A\n");
    }
}

}  // namespace
}  // namespace tarvo
