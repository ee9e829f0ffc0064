// The converter end to end: songs it writes compile back to the same
// music (checked by tools/roundtrip.sh), the layout a person reads, and
// what it says about files it cannot convert.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "decompile/midi_builder.h"
#include "support/test_support.h"

namespace tarvo::test {
namespace {

#if defined(SMF2MML_EXE) && defined(SMFDUMP_EXE)

// The script is taken from the source tree by absolute path, so it is found although each test
// runs its commands from a temporary directory.
const std::string ROUNDTRIP = std::string(TARVO_SOURCE_DIR) + "/tools/roundtrip.sh";
// The macros are string literals that the preprocessor joins with the quoted text. The result is a
// run of shell assignments that ends in a space, so a command can follow directly and gets the
// three program paths in its environment. The single quotes keep a path with blanks in one piece.
const std::string PROGRAMS = "SMF2MML='" SMF2MML_EXE "' TARVO32='" TARVO32_EXE "' SMFDUMP='" SMFDUMP_EXE "' ";

// The cd happens in the child shell, so the test's own current directory never moves. Output goes
// through out.txt and err.txt inside dir. Each call overwrites them, and they remain there as
// files, which a test that lists the directory has to count.
RunResult runShell(const std::string& dir, const std::string& command) {
    RunResult run;
    const int status = std::system(("cd '" + dir + "' && " + command + " >out.txt 2>err.txt").c_str());
    // std::system returns a wait status, not an exit code, and WEXITSTATUS has a meaning only
    // after a normal exit. A command ended by a signal becomes -1, which no real exit code (0 to
    // 255) can equal.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(dir + "/out.txt");
    run.err = readFile(dir + "/err.txt");
    return run;
}

RunResult runSmf2mml(const std::string& dir, const std::string& args) {
    return runShell(dir, "'" SMF2MML_EXE "' " + args);
}

// The first number of each event is a tick from the start of the track. At 48 ticks to the quarter
// a 3/4 bar is 144 ticks, so 144 and 288 are the starts of bars 2 and 3. The first tempo, 07 A1
// 20, is 500000 microseconds a quarter, exactly 120 beats a minute; the second is one microsecond
// longer.
std::string songWideEvents() {
    return trackChunk({{0, "FF 03 04 'Song'"},
                       {0, "FF 02 03 '(C)'"},
                       {0, "FF 51 03 07 A1 20"},
                       {0, "FF 58 04 03 02 18 08"},  // 3/4 with the clocks most files give
                       {0, "FF 59 02 FE 01"},
                       {144, "FF 06 05 'Verse'"},
                       {144, "FF 51 03 07 A1 21"},  // a tempo no T command gives
                       {288, "FF 58 04 04 02 00 08"},
                       {288, "F0 05 7E 7F 09 01 F7"}});
}

// Each kind of event a track holds, at times inside notes and rests.
std::string everyKindOfEvent() {
    // Several events share a tick on purpose: the three controllers at 60 set a parameter only in
    // the order 65, 64, 06, so that order has to survive the conversion.
    std::vector<TimedEvent> track = {{0, "FF 03 05 'Piano'"},
                                     {0, "C0 05"},
                                     {0, "B0 07 64"},
                                     {0, "B0 0A 20"},
                                     {10, "E0 00 50"},
                                     {20, "D0 40"},
                                     {30, "A0 3C 20"},
                                     {48, "B0 40 7F"},
                                     {60, "B0 65 00"},
                                     {60, "B0 64 00"},
                                     {60, "B0 06 0C"},
                                     {96, "C0 30"},
                                     {96, "FF 05 02 'la'"},
                                     {100, "F0 03 41 10 F7"},
                                     {110, "F7 02 43 12"},
                                     {120, "FF 01 06 'a;b\"c)'"},
                                     {200, "B0 5B 28"},
                                     // laid out as *RPN and *NRPN write them
                                     {298, "B0 65 00"}, {299, "B0 64 00"}, {300, "B0 06 0C"},
                                     {301, "B0 65 7F"}, {302, "B0 64 7F"},
                                     {310, "B0 63 01"}, {311, "B0 62 08"}, {312, "B0 06 40"},
                                     {312, "B0 26 02"}, {313, "B0 65 7F"}, {314, "B0 64 7F"}};
    // The arguments are start, length, channel from 0, key and velocity. A length of 42 is 7/8 of
    // a 48-tick quarter; the later 37 lies between 6/8 (36) and 7/8 (42).
    addNote(track, 0, 42, 0, 60, 100);    // the gate every track starts with
    addNote(track, 48, 48, 0, 62, 80);    // full length, with controllers inside
    addNote(track, 96, 12, 0, 64, 80);    // staccato
    addNote(track, 144, 37, 0, 65, 127);  // no gate of eighths fits
    // Sounds from tick 192 to 492 and so crosses the bar lines at 288 and 432.
    addNote(track, 192, 300, 0, 96, 1);   // over bar lines, octaves up
    addNote(track, 492, 0, 0, 24, 64);    // sounds for no time
    // Key 60 was released at tick 42, so nothing is sounding on it here. The event is pushed by
    // hand because addNote would give it a note to end.
    track.push_back({560, "80 3C 00"});   // a note-off of its own kind ends nothing
    return midiFile(1, 48, {songWideEvents(), trackChunk(track)});
}

// Chords, notes that overlap, one key struck again while it sounds.
std::string overlappingNotes() {
    std::vector<TimedEvent> track;
    // At 96 ticks to the quarter, 384 is a whole note. The chord holds while the three lower notes
    // move beneath it, so one voice cannot carry them all.
    for (int key : {60, 64, 67}) addNote(track, 0, 384, 2, key, 90);
    addNote(track, 0, 96, 2, 48, 70);
    // Ends at tick 296, 16 ticks after the next note has started at 280.
    addNote(track, 96, 200, 2, 50, 70);   // legato: overlaps the next
    addNote(track, 280, 104, 2, 52, 71);
    addNote(track, 400, 300, 2, 72, 100);
    // Lies wholly inside the note before it: 450 to 550 within 400 to 700. Both releases name the
    // same key, so the bytes alone do not say which note each one ends.
    addNote(track, 450, 100, 2, 72, 100);  // the same key again
    for (int key : {55, 59}) addNote(track, 768, 96, 2, key, 64);
    addNote(track, 768, 48, 2, 62, 64);   // starts with the chord, ends before it
    return midiFile(1, 96, {trackChunk({{0, "FF 51 03 07 A1 20"}}), trackChunk(track)});
}

// Format 0 at a resolution whose whole note has no eighths or triplets.
std::string formatZeroOddResolution() {
    // Channels 0, 1 and 9 all share the one track of format 0. The program change at 250 and the
    // controller at 375 fall inside melody notes, which start every 80 ticks: 240 to 320 and 320
    // to 400.
    std::vector<TimedEvent> track = {{0, "FF 51 03 06 1A 80"}, {0, "C9 00"}, {250, "C0 13"}, {375, "B0 01 40"}};
    for (std::uint32_t i = 0; i < 8; ++i) addNote(track, i * 80, 80, 0, 60 + static_cast<int>(i), 100);
    for (std::uint32_t i = 0; i < 16; ++i) addNote(track, i * 50, 10, 9, i % 2 ? 42 : 36, 110);
    // Runs from tick 400 to 1177, long after the melody has ended at 640 and the drums at 760.
    addNote(track, 400, 777, 1, 40, 90);
    return midiFile(0, 100, {trackChunk(track)});
}

// Two tracks that share a channel, drums, at a fine resolution.
std::string sharedChannelFine() {
    // Only the first track sets a program, yet it holds for the second as well, because a program
    // belongs to the channel and both play on channel 0.
    std::vector<TimedEvent> melody = {{0, "FF 03 06 'Melody'"}, {0, "C0 49"}}, second = {{0, "FF 03 04 'Echo'"}};
    for (std::uint32_t i = 0; i < 6; ++i) {
        addNote(melody, i * 480, 420, 0, 72 + static_cast<int>(i), 100);
        // Starts half a step late and lasts a full step, so each note overlaps the melody: the
        // first sounds from 240 to 720 across melody notes at 0 and 480. The keys 60 to 65 stay
        // clear of the melody's 72 to 77, so no release can end the other track's note.
        addNote(second, i * 480 + 240, 480, 0, 60 + static_cast<int>(i), 60);
    }
    std::vector<TimedEvent> drums;
    for (std::uint32_t i = 0; i < 12; ++i) {
        addNote(drums, i * 240, 60, 9, 42, 80);
        if (i % 4 == 0) addNote(drums, i * 240, 60, 9, 36, 120);
    }
    return midiFile(1, 480, {trackChunk({{0, "FF 58 04 06 03 18 08"}}), trackChunk(melody), trackChunk(second),
                             trackChunk(drums)});
}

// More notes sounding at once than there are tracks for voices.
std::string moreVoicesThanTracks() {
    std::vector<TimedEvent> track;
    // The last note starts at 39 * 12 = 468 and the first ends at 1000, so all 40 sound together
    // in between. Keys and end ticks are all different, which keeps each note recognisable in the
    // comparison.
    for (std::uint32_t i = 0; i < 40; ++i) addNote(track, i * 12, 1000 + i, 0, 30 + static_cast<int>(i), 100);
    return midiFile(1, 48, {trackChunk({}), trackChunk(track)});
}

TEST(Smf2mml, SongsCompileBackToTheSameMusic) {
    // The contents are held as std::string because MIDI data contains zero bytes, at which a C
    // string would end.
    const struct {
        const char* name;
        std::string file;
    } cases[] = {
        {"every_kind_of_event.mid", everyKindOfEvent()},
        {"overlapping_notes.mid", overlappingNotes()},
        {"format0_division100.mid", formatZeroOddResolution()},
        {"shared_channel_division480.mid", sharedChannelFine()},
        {"more_voices_than_tracks.mid", moreVoicesThanTracks()},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file(c.name), c.file);
        // The song itself is checked first, so that a mistake in the builders above is not taken
        // for one of the converter. ASSERT leaves the test at once, as a bad input makes the rest
        // meaningless.
        ASSERT_EQ(runShell(dir.path(), "'" SMFDUMP_EXE "' --check " + std::string(c.name)).exitCode, 0);
        const RunResult run = runShell(dir.path(), PROGRAMS + "'" + ROUNDTRIP + "' " + c.name);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // The exit code alone would also be 0 for a script that compared nothing; the phrase shows
        // that the comparison was reached.
        EXPECT_NE(run.out.find("the same music"), std::string::npos) << run.out;
    }
}

TEST(Smf2mml, TheRoundTripToolShowsADifference) {
    TempDir dir;
    writeFile(dir.file("song.mid"), overlappingNotes());
    writeFile(dir.file("wrong.sh"), "#!/bin/sh\nprintf 'P: C4;\\n' >\"$2\"\n");
    ASSERT_EQ(runShell(dir.path(), "chmod +x wrong.sh").exitCode, 0);
    const RunResult run = runShell(dir.path(), "SMF2MML=./wrong.sh TARVO32='" TARVO32_EXE "' SMFDUMP='" SMFDUMP_EXE
                                               "' '" + ROUNDTRIP + "' song.mid");
    EXPECT_EQ(run.exitCode, 1);
    // The note is the lowest one of overlappingNotes, at tick 0 with key 48, velocity 70 and
    // length 96. Its channel 2 is printed as ch03, counted from 1, and the < marks it as present
    // in the original only.
    EXPECT_NE(run.out.find("< ch03 note 0000000000 key  48 vel  70 len 96"), std::string::npos) << run.out;
}

// The layout a person reads: statements for the song-wide events, one
// line per bar, the common length as L, octave steps, V only on a change.
TEST(Smf2mml, WritesAReadableSong) {
    // The volume change at tick 96 falls on the start of the fifth note, which is why *Vol(80)
    // stands before G in bar 1.
    std::vector<TimedEvent> melody = {{0, "FF 03 06 'Melody'"}, {0, "C0 00"}, {96, "B0 07 50"}};
    const int keys[] = {60, 62, 64, 65, 67, 72, 71};
    // Seven eighths of 24 ticks fill 168 of the bar's 192, and the rest becomes the R. Each sounds
    // for 21 ticks, 7/8 of its length, the gate a track starts with, so no Q is written. The
    // velocity drops to 90 at the fifth note, where V90 appears.
    for (std::uint32_t i = 0; i < 7; ++i) addNote(melody, i * 24, 21, 0, keys[i], i < 4 ? 100 : 90);
    addNote(melody, 192, 168, 0, 55, 90);
    // The chord sounds for its full 192 ticks, unlike the note before it with 168 of 192, so this
    // bar needs Q8.
    for (int key : {48, 52, 55}) addNote(melody, 384, 192, 0, key, 80);
    const std::string file = midiFile(1, 48, {trackChunk({{0, "FF 03 04 'Tune'"}, {0, "FF 58 04 04 02 00 08"},
                                                         {0, "FF 51 03 07 A1 20"}, {192, "FF 51 03 09 27 C0"}}),
                                              trackChunk(melody)});
    TempDir dir;
    writeFile(dir.file("tune.mid"), file);
    const RunResult run = runSmf2mml(dir.path(), "tune.mid");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Nothing in this song is lost, so no count may appear.
    EXPECT_EQ(run.err, "");
    // The whole text is compared, blanks and comments included, so a change in layout has to be
    // made here too. The tempo 09 27 C0 is 600000 microseconds, T100, and its tick 192 is one
    // whole note in: R1.
    EXPECT_EQ(run.out,
              "C: tune.mid, format 1, 2 tracks, resolution 48, made by smf2mml;\n"
              "I: Title,Tune;\n"
              "R: Beat, 4/4;\n"
              "P:\n"
              "  T120  :: to bar 1\n"
              "  R1 T100  :: to bar 2\n"
              "  ;\n"
              "X: 17, Track,Melody;\n"
              "P: \\T17  :: channel 1\n"
              "  L8 @1 C D E F *Vol(80) V90 G >C <B R  :: bar 1\n"
              "  <G1  :: bar 2\n"
              "  Q8 V80 \\(CEG)1  :: bar 3\n"
              "  ;\n");
}

// A text goes into a statement as it is when it is valid in the song's
// encoding, else its bytes into a *Message: either way they stay the same.
TEST(Smf2mml, TextsKeepTheirBytes) {
    // 82 A0 is one character in Shift JIS but not valid UTF-8, since 82 cannot begin a character
    // there. E3 81 82 is one character in UTF-8, while Shift JIS reads E3 81 as a pair and is left
    // with a lone lead byte. The last text is plain ASCII, but its semicolon would end the
    // statement, so it takes the byte form too.
    const struct {
        const char* args;
        const char* text;  // the lyric's bytes
        std::string written;
    } cases[] = {
        {"", "82 A0", "X: 17, Lyric," + hex("82 A0") + ";\n"},
        {"--utf8", "82 A0", "*M(xFF,x05,x02,x82,xA0)"},
        {"--utf8", "E3 81 82", "X: 17, Lyric," + hex("E3 81 82") + ";\n"},
        {"", "E3 81 82", "*M(xFF,x05,x03,xE3,x81,x82)"},
        {"", "'a;b'", "*M(xFF,x05,x03,\"a\",x3B,\"b\")"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.args) + " " + c.text);
        const std::string bytes = hex(c.text);
        // The length is written as one digit after a 0, so a text here may have at most 9 bytes.
        std::vector<TimedEvent> track = {{0, "FF 05 0" + std::to_string(bytes.size()) + " " + c.text}};
        addNote(track, 0, 48, 0, 60, 100);
        writeFile(dir.file("lyric.mid"), midiFile(1, 48, {trackChunk({}), trackChunk(track)}));
        const RunResult run = runSmf2mml(dir.path(), std::string(c.args) + " lyric.mid");
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(c.written), std::string::npos) << run.out;
        // The round trip is run without --utf8, so only the songs converted with the default
        // encoding are sent through it.
        if (std::string(c.args).empty()) {
            const RunResult back = runShell(dir.path(), PROGRAMS + "'" + ROUNDTRIP + "' lyric.mid");
            EXPECT_EQ(back.exitCode, 0) << back.out << back.err;
        }
    }
}

// What has no MML form stays in the song as a comment at its place, and
// standard error counts it.
TEST(Smf2mml, EventsWithoutAnMmlFormAreCounted) {
    // 88 4C is a variable-length number, 8 * 128 + 76 = 1100. It counts the 1099 data bytes added
    // below and the closing F7, but not the F0.
    std::string sysex = "F0 88 4C";  // 1100 bytes, more than *F0 holds
    for (int i = 0; i < 1099; ++i) sysex += " 01";
    sysex += " F7";
    // The message lies at tick 24, in the middle of the note. The release has velocity 64 rather
    // than 0, which gives the second line on standard error.
    std::vector<TimedEvent> track = {{24, sysex}, {0, "90 3C 64"}, {48, "80 3C 40"}};
    TempDir dir;
    writeFile(dir.file("long.mid"), midiFile(1, 48, {trackChunk({}), trackChunk(track)}));
    const RunResult run = runSmf2mml(dir.path(), "long.mid");
    // A loss is reported but is no failure: the song is still written.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.out.find(":: not written: an exclusive message of 1100 bytes, too long for *F0 ::"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err,
              "smf2mml: long.mid: 1 events have no MML form; they stand as comments in the song\n"
              "smf2mml: long.mid: 1 note-offs lose their velocity (MML ends every note with 0)\n");
}

TEST(Smf2mml, RefusesFilesItCannotRead) {
    // The track body has 12 bytes: two note events of 4 bytes each and the 4-byte end of track. It
    // follows a 14-byte header chunk and the 8 bytes of its own name and length.
    const std::string track = trackChunk({{0, "90 3C 64"}, {48, "90 3C 00"}});
    const std::string song = midiFile(1, 48, {track});
    // The first delta time is at offset 22, so the data byte that has no status before it is at
    // 23.
    std::string runningAtStart = midiFile(1, 48, {"MTrk" + u32(8) + hex("00 3C 64 00 FF 2F 00 00")});
    // Cutting 5 bytes from the song leaves 7 of the 12 promised, and offset 18 is the track's
    // length field, 14 + 4. In the last case each FF FF FF 7F is the longest delta time,
    // 268435455, and two of them add up to 536870910, beyond what a song can reach.
    const struct {
        const char* name;
        std::string file;
        std::string message;
    } cases[] = {
        {"truncated.mid", song.substr(0, song.size() - 5),
         "chunk length past end of file (length 12, 7 bytes left) at offset 18"},
        {"long_chunk.mid", midiFile(1, 48, {"MTrk" + u32(100) + hex("00 FF 2F 00")}),
         "chunk length past end of file (length 100, 4 bytes left) at offset 18"},
        {"running.mid", runningAtStart, "data byte 0x3C without running status at offset 23"},
        {"format2.mid", midiFile(2, 48, {track}), "format 2 (independent songs) cannot be converted"},
        {"text.mid", "not a MIDI file", "not a MIDI file: no MThd header at offset 0"},
        {"endless.mid", midiFile(1, 1, {"MTrk" + u32(17) + hex("FF FF FF 7F 90 3C 64 FF FF FF 7F 3C 00 00 FF 2F 00")}),
         "the music lasts 536870910 ticks, longer than the 268435455 steps a song can reach"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file(c.name), c.file);
        // The output file exists beforehand with known contents, so the check below shows that a
        // refused conversion leaves an earlier result alone. It is written anew for every case.
        writeFile(dir.file("out.mml"), "kept");
        const RunResult run = runSmf2mml(dir.path(), std::string(c.name) + " out.mml");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, "smf2mml: " + std::string(c.name) + ": " + c.message + "\n");
        EXPECT_EQ(readFile(dir.file("out.mml")), "kept");
    }
    // The file is only set to 1 GiB and given no contents by the test, so its size is the reason
    // expected for the refusal.
    ASSERT_TRUE(resizeFile(dir.file("huge.mid"), 1LL << 30));
    const RunResult huge = runSmf2mml(dir.path(), "huge.mid");
    EXPECT_EQ(huge.exitCode, 1);
    EXPECT_NE(huge.err.find("smf2mml: huge.mid: file too large"), std::string::npos) << huge.err;
}

TEST(Smf2mml, CommandLine) {
    TempDir dir;
    writeFile(dir.file("a.mid"), overlappingNotes());
    const RunResult help = runSmf2mml(dir.path(), "--help");
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 looks only at the start, so 0 means that the text begins with the
    // usage.
    EXPECT_EQ(help.out.rfind("usage: smf2mml", 0), 0u);
    const RunResult version = runSmf2mml(dir.path(), "--version");
    EXPECT_EQ(version.out, "smf2mml 1.0.0\n");
    // In turn: no file at all, an unknown option, one name too many, and an output given both by
    // -o and by position. These share exit code 2, apart from 1 for unreadable music and 3 for an
    // output that cannot be written.
    for (const char* wrong : {"", "--bogus a.mid", "a.mid b.mml c.mml", "-o x.mml a.mid y.mml"}) {
        SCOPED_TRACE(wrong);
        const RunResult run = runSmf2mml(dir.path(), wrong);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.err.rfind("usage: smf2mml", 0), 0u);
    }
    EXPECT_EQ(runSmf2mml(dir.path(), "missing.mid").err, "smf2mml: cannot read missing.mid\n");
    EXPECT_EQ(runSmf2mml(dir.path(), "a.mid no/such/dir.mml").exitCode, 3);
    // Standard input to a named file, and a file to standard output, give one song.
    const RunResult piped = runShell(dir.path(), "'" SMF2MML_EXE "' - -o piped.mml <a.mid");
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    const RunResult printed = runSmf2mml(dir.path(), "a.mid");
    const std::string named = readFile(dir.file("piped.mml"));
    // The first line names the input file, which standard input does not have, so the comparison
    // starts at the first line end.
    EXPECT_EQ(named.substr(named.find('\n')), printed.out.substr(printed.out.find('\n')));
    // The list must match exactly: none of the failed runs above may leave an output such as x.mml
    // or a partial file behind.
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.mid", "err.txt", "out.txt", "piped.mml"}));
}

#endif

}  // namespace
}  // namespace tarvo::test
