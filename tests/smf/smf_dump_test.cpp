// The MIDI file reader behind the listings: files of other writers
// (running status, foreign chunks) and broken files.
#include "smf/smf_dump.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace tarvo {
namespace {

using test::u32;

// Taking ints allows values above 7F in the braces, which would be a narrowing error for a signed
// char. Zero bytes are kept too, since no C string is involved.
std::string bytes(std::initializer_list<int> values) {
    std::string text;
    for (int v : values) text += static_cast<char>(v);
    return text;
}
// The length written here agrees with the data. Cases that need a wrong length join the id, u32
// and the data by hand.
std::string chunk(const std::string& id, const std::string& data) { return id + u32(data.size()) + data; }

// The header takes 14 bytes, so the first track chunk has its length at offset 18 and its events
// from 22 on. Division 48 is what the expected listings show.
std::string header(int format, int tracks) {
    return chunk("MThd", bytes({0, format, 0, tracks, 0, 48}));
}

// Includes its own delta of 0, so it can be appended directly after a complete event.
const std::string END_OF_TRACK = bytes({0x00, 0xFF, 0x2F, 0x00});

TEST(ByteCursor, ReadsThatDoNotFitFailAndKeepThePosition) {
    std::string data = bytes({0x12, 0x34, 0x81, 0x80});
    // The second argument is the offset reported for the first byte: positions count from 100
    // here, as for a chunk that lies inside a larger file.
    ByteCursor in(data, 100);
    std::uint32_t u32value = 0;
    std::uint16_t u16value = 0;
    std::uint8_t u8value = 0;
    // The && runs the reads in order: the first takes all four bytes and succeeds, the second
    // finds nothing left and fails without moving.
    EXPECT_FALSE(in.readU32BE(u32value) && in.readU32BE(u32value));
    EXPECT_EQ(in.offset(), 104u);  // the first read took all four
    ByteCursor again(data, 100);
    EXPECT_TRUE(again.readU16BE(u16value));
    EXPECT_EQ(u16value, 0x1234);
    // Both bytes have the top bit set, which announces another byte, so the quantity is unfinished
    // at the end of the data. The cursor goes back to 102, and the next read gets 81 again.
    EXPECT_FALSE(again.readVarLen(u32value));  // 81 80 and then nothing
    EXPECT_EQ(again.offset(), 102u);
    EXPECT_TRUE(again.readU8(u8value));
    EXPECT_EQ(u8value, 0x81);
    // The first four bytes all announce another one, which exceeds the limit of four, so the read
    // fails although the data does not run out.
    std::string tooLong = bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x7F});
    ByteCursor vlq(tooLong);
    EXPECT_FALSE(vlq.readVarLen(u32value));
    EXPECT_EQ(vlq.offset(), 0u);
}

// A status in square brackets was not in the file but inherited. 3C 00 after a delta of 30 hex
// takes over 90 and is listed at tick 48. The lone 07 takes over C2, which has a single data byte;
// its delta 81 00 is 1 * 128 + 0, so its tick is 48 + 128 = 176.
TEST(SmfDump, RunningStatusShowsTheInheritedStatus) {
    std::string file = header(0, 1) + chunk("MTrk", bytes({0x00, 0x90, 0x3C, 0x64, 0x30, 0x3C, 0x00, 0x00, 0xC2, 0x05,
                                                           0x81, 0x00, 0x07}) +
                                                        END_OF_TRACK);
    SmfDump dump = dumpSmf(file);
    EXPECT_TRUE(dump.ok()) << dump.error;
    EXPECT_EQ(dump.listing,
              "header format 0 tracks 1 division 48\ntrack 1\n"
              "  0 90 3C 64 NoteOn ch1 60 100\n  48 [90] 3C 00 NoteOn ch1 60 0\n"
              "  48 C2 05 Program ch3 5\n  176 [C2] 07 Program ch3 7\n  176 FF 2F 00 EndOfTrack\n");
}

// The length field is enough to step over a chunk with another id. It gets a line in the listing
// but does not count as one of the header's tracks, and the track after it is still number 1.
TEST(SmfDump, UnknownChunkIsSkipped) {
    std::string file = header(1, 1) + chunk("XFIH", "abc") + chunk("MTrk", END_OF_TRACK);
    SmfDump dump = dumpSmf(file);
    EXPECT_TRUE(dump.ok()) << dump.error;
    EXPECT_EQ(dump.listing,
              "header format 1 tracks 1 division 48\nchunk 'XFIH' length 3 skipped\n"
              "track 1\n  0 FF 2F 00 EndOfTrack\n");
}

// What was read before the fault stays in the listing and the error becomes its last line, so each
// expected text shows how far the reader came.
TEST(SmfDump, BrokenFilesGiveTheListingSoFarAndAnError) {
    const std::string head = "header format 0 tracks 1 division 48\n";
    struct Case {
        std::string file;
        std::string listing;
    };
    // Offsets count from the start of the file. A header cut to 10 bytes is reported at 4, its
    // length field, and a track that claims 100 bytes at 18, its own. In the case with the empty
    // text event, that event fills 22 to 25 and the next delta is at 26, so 3C at 27 is at fault:
    // a meta event ends running status.
    const Case cases[] = {
        {"RIFF", "error: not a MIDI file: no MThd header at offset 0\n"},
        {header(0, 1).substr(0, 10), "error: chunk length past end of file at offset 4\n"},
        {header(0, 1) + "MTr", head + "error: file ends inside a chunk header at offset 14\n"},
        {header(0, 1) + "MTrk" + u32(100) + END_OF_TRACK,
         head + "error: chunk length past end of file (length 100, 4 bytes left) at offset 18\n"},
        {header(0, 1) + chunk("MTrk", bytes({0x00, 0x90, 0x3C})),
         head + "track 1\nerror: event runs past end of chunk at offset 24\n"},
        {header(0, 1) + chunk("MTrk", bytes({0x00, 0x90, 0x3C, 0x64})),
         head + "track 1\n  0 90 3C 64 NoteOn ch1 60 100\nerror: track ends without End of Track at offset 26\n"},
        {header(0, 1) + chunk("MTrk", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x00}) + END_OF_TRACK),
         head + "track 1\nerror: delta time: variable-length quantity longer than 4 bytes at offset 22\n"},
        {header(0, 1) + chunk("MTrk", bytes({0x00, 0xFF, 0x01, 0x00, 0x00, 0x3C, 0x64}) + END_OF_TRACK),
         head + "track 1\n  0 FF 01 00 Text len 0 ''\nerror: data byte 0x3C without running status at offset 27\n"},
        {header(0, 1) + chunk("MTrk", bytes({0x00, 0x90, 0x3C, 0x90}) + END_OF_TRACK),
         head + "track 1\nerror: status byte 0x90 where a data byte belongs at offset 25\n"},
        {header(0, 1) + chunk("MTrk", bytes({0x00, 0xF0, 0x05, 0x7E, 0x7F})),
         head + "track 1\nerror: event runs past end of chunk at offset 23\n"},
    };
    for (const Case& c : cases) {
        SmfDump dump = dumpSmf(c.file);
        EXPECT_FALSE(dump.ok());
        EXPECT_EQ(dump.listing, c.listing);
    }
}

TEST(SmfDump, DecodesEvents) {
    struct Case {
        std::string event;
        const char* line;
    };
    // Some values are computed. Pitch bend comes low byte first with seven bits each, so 00 40 is
    // 64 * 128 = 8192, the centre. Tempo 06 1A 80 is 400000 microseconds a quarter, and 60000000 /
    // 400000 = 150 bpm. A time signature stores its denominator as a power of two: 3 means 8. FD
    // is -3, three flats, which in minor is C minor. The long exclusive has 18 data bytes, of
    // which 16 are printed before the dots.
    const Case cases[] = {
        {bytes({0x8F, 0x40, 0x7F}), "0 8F 40 7F NoteOff ch16 64 127"},
        {bytes({0xA1, 0x40, 0x10}), "0 A1 40 10 PolyPressure ch2 64 16"},
        {bytes({0xB0, 0x07, 0x64}), "0 B0 07 64 Control ch1 7 100"},
        {bytes({0xD0, 0x20}), "0 D0 20 ChannelPressure ch1 32"},
        {bytes({0xE0, 0x00, 0x40}), "0 E0 00 40 PitchBend ch1 8192"},
        {bytes({0xF7, 0x02, 0x43, 0xF7}), "0 F7 02 43 F7 SysExF7 len 2"},
        {bytes({0xFF, 0x51, 0x03, 0x06, 0x1A, 0x80}), "0 FF 51 03 06 1A 80 Tempo 400000 us 150 bpm"},
        {bytes({0xFF, 0x58, 0x04, 0x06, 0x03, 0x18, 0x08}), "0 FF 58 04 06 03 18 08 TimeSignature 6/8 clocks 24 32nds 8"},
        {bytes({0xFF, 0x59, 0x02, 0xFD, 0x01}), "0 FF 59 02 FD 01 KeySignature C minor sf -3"},
        {bytes({0xFF, 0x03, 0x04, 'B', 'a', ';', 0x82}), "0 FF 03 04 42 61 3B 82 TrackName len 4 'Ba\\x3B\\x82'"},
        {bytes({0xFF, 0x7F, 0x01, 0x00}), "0 FF 7F 01 00 Meta 0x7F len 1"},
        {bytes({0xF2, 0x10, 0x20}), "0 F2 10 20 SongPosition"},
        {bytes({0xF0, 0x12, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xF7}),
         "0 F0 12 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ... SysEx len 18"},
    };
    for (const Case& c : cases) {
        // Each event stands alone at tick 0 with its own status, so no case depends on running
        // status from another.
        SmfDump dump = dumpSmf(header(0, 1) + chunk("MTrk", bytes({0x00}) + c.event + END_OF_TRACK));
        EXPECT_TRUE(dump.ok()) << dump.error;
        EXPECT_EQ(dump.listing, "header format 0 tracks 1 division 48\ntrack 1\n  " + std::string(c.line) +
                                    "\n  0 FF 2F 00 EndOfTrack\n");
    }
}

TEST(SmfDump, TextEventsAreDecodedToUtf8) {
    struct Case {
        std::string event;
        const char* line;
    };
    // Both encodings are recognised: E9 9F B3 is read as UTF-8, the others as Shift-JIS. Bytes
    // that form no character are written as \x and two hex digits, and reading goes on with the
    // next byte, so 85 40 becomes \x85 and a plain @. In the last case 31 bytes come before the
    // pair 82 A0, whose second byte would fall beyond the cut at 32; the pair is left out whole.
    const Case cases[] = {
        // Shift-JIS whose second bytes are '\' and '|'.
        {bytes({0xFF, 0x05, 0x06, 0x83, 0x5C, 0x83, 0x7C, 0x82, 0xA0}),
         "0 FF 05 06 83 5C 83 7C 82 A0 Lyric len 6 'ソポあ'"},
        {bytes({0xFF, 0x06, 0x05, 0xE9, 0x9F, 0xB3, ';', 'a'}), "0 FF 06 05 E9 9F B3 3B 61 Marker len 5 '音\\x3Ba'"},
        // A lone lead byte, a pair the converter cannot take, a control code.
        {bytes({0xFF, 0x01, 0x06, 0x82, 0x20, 0x85, 0x40, 0x0A, 'x'}),
         "0 FF 01 06 82 20 85 40 0A 78 Text len 6 '\\x82 \\x85@\\x0Ax'"},
        // 30 ASCII letters and a character that would straddle the cut at 32.
        {bytes({0xFF, 0x07, 0x22}) + std::string(30, 'a') + bytes({' ', 0x82, 0xA0, '!'}),
         "0 FF 07 22 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 61 ... Cue len 34 "
         "'aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa ...'"},
    };
    for (const Case& c : cases) {
        SmfDump dump = dumpSmf(header(0, 1) + chunk("MTrk", bytes({0x00}) + c.event + END_OF_TRACK));
        EXPECT_TRUE(dump.ok()) << dump.error;
        EXPECT_EQ(dump.listing, "header format 0 tracks 1 division 48\ntrack 1\n  " + std::string(c.line) +
                                    "\n  0 FF 2F 00 EndOfTrack\n");
    }
    // Called directly, the conversion leaves quotes and semicolons alone and escapes only the
    // control code. The \x3B seen in the listings is therefore added by the listing itself.
    EXPECT_EQ(textAsUtf8(bytes({'"', 0x82, 0xA0, ';', 0x1B})), "\"あ;\\x1B");
}

}  // namespace
}  // namespace tarvo
