// The strict reader: valid files of every shape pass, and each fault is
// named at its offset. Files are written in hex; a track's events start at
// offset 22, after the header (14 bytes) and the chunk's id and length.
#include "smf/smf_check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <string>

#include "smf/smfdump_runs.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::hex;
using test::u32;

// The length is taken from the decoded bytes, not from the hex text, which is longer and has
// spaces.
std::string trackChunk(const std::string& events) { return "MTrk" + u32(hex(events).size()) + hex(events); }

// Gives 14 bytes. Format and track count are two bytes each, high byte first, and the casts fill
// only the low ones. The zero between them has to be a char: added as a string literal it would
// count as empty and shift everything after it.
std::string header(int format, int tracks) {
    return hex("4D 54 68 64 00 00 00 06 00") + static_cast<char>(format) + '\0' + static_cast<char>(tracks) +
           hex("00 30");
}

// A format 1 file of one track chunk.
std::string withTrack(const std::string& events) { return header(1, 1) + trackChunk(events); }

// Hex text for delta 0 and End of Track, four bytes once decoded. It is a plain pointer, so one
// side of a + must be made a std::string first.
const char* const END = "00 FF 2F 00";

TEST(SmfCheck, ValidFilesPass) {
    // Between them these hold running status (30 3C 00 after a note-on), a two-byte delta (81 00
    // is 128), an exclusive whose length of 5 includes its closing F7, and a key signature at the
    // lower limit, F9 being -7. FF FF FF 7F is 268435455, the most that four bytes can carry.
    const std::string valid[] = {
            withTrack(END),
            header(0, 1) + trackChunk(std::string("00 90 3C 64  30 3C 00  00 C2 05  81 00 E0 00 40  ") + END),
            header(1, 2) + trackChunk(std::string("00 FF 51 03 07 A1 20  00 FF 58 04 04 02 18 08  ") + END) +
                    trackChunk(std::string("00 FF 03 02 82 A0  00 F0 05 7E 7F 09 01 F7  00 FF 59 02 F9 01  ") + END),
            // The longest quantities there are, and running status on after a note.
            withTrack(std::string("FF FF FF 7F 90 3C 64  00 3C 00  00 FF 01 00  ") + END),
    };
    for (const std::string& file : valid) {
        const SmfFault fault = checkSmf(file);
        EXPECT_TRUE(fault.ok()) << fault.text();
    }
}

// One faulty file and the fault expected in it. The offset counts from the start of the file, not
// of the chunk.
struct Broken {
    const char* name;
    std::string file;
    const char* what;  // the start of the fault's text
    std::size_t offset;
};

TEST(SmfCheck, FaultsAreNamedAtTheirOffset) {
    const std::string end = hex(END);
    // The offset names the byte at fault. In 00 F1 05 the delta is at 22 and the status at 23. A
    // track of 00 90 3C 64 fills 22 to 25, so a missing End of Track is reported at 26, where the
    // chunk ends. A bad variable-length quantity is reported at its first byte, whichever byte
    // makes it too long. Faults in the header point to its fields: 4 for the length, 10 for the
    // track count.
    const Broken broken[] = {
            {"not MIDI", "RIFF", "not a MIDI file", 0},
            {"header of 8", hex("4D 54 68 64 00 00 00 08 00 01 00 01 00 30 00 00") + trackChunk(END), "header length 8",
             4},
            {"header cut", hex("4D 54 68 64 00 00 00 06 00 01"), "file ends inside the header", 8},
            {"format 0 of 2 tracks", header(0, 2) + trackChunk(END) + trackChunk(END), "format 0 with 2 tracks", 10},
            {"track missing", header(1, 2) + trackChunk(END), "file has 1 track chunks, header says 2", 26},
            {"bytes after the chunks", withTrack(END) + "x", "1 bytes after the last", 26},
            {"foreign chunk", header(1, 1) + "XFIL" + u32(0), "no MTrk", 14},
            {"chunk past the end", header(1, 1) + "MTrk" + u32(5) + end, "chunk length 5 past end of file", 18},
            {"empty track", withTrack(""), "track ends without End of Track", 22},
            {"no End of Track", withTrack("00 90 3C 64"), "track ends without End of Track", 26},
            {"event after End of Track", withTrack(std::string(END) + " 00 90 3C 64"), "event after End of Track", 26},
            {"two Ends of Track", withTrack(std::string(END) + " " + END), "event after End of Track", 26},
            {"End of Track with data", withTrack("00 FF 2F 01 00"), "meta event 0x2F with length 1", 24},
            {"system common", withTrack(std::string("00 F1 05  ") + END), "status 0xF1", 23},
            {"real-time", withTrack(std::string("00 FE  ") + END), "status 0xFE", 23},
            {"running status first", withTrack(std::string("00 3C 64  ") + END), "data byte 0x3C without running status at the start", 23},
            {"running status after meta", withTrack(std::string("00 90 3C 64  00 FF 01 00  00 3C 00  ") + END),
             "data byte 0x3C without running status after a meta event", 31},
            {"running status after exclusive", withTrack(std::string("00 90 3C 64  00 F0 01 F7  00 3C 00  ") + END),
             "data byte 0x3C without running status after an exclusive", 31},
            {"high data byte", withTrack(std::string("00 90 3C 80  ") + END), "status byte 0x80 where a data byte", 25},
            {"high exclusive byte", withTrack(std::string("00 F0 03 41 90 F7  ") + END), "byte 0x90 inside an exclusive", 26},
            {"F7 inside exclusive", withTrack(std::string("00 F0 03 41 F7 10  ") + END), "byte 0xF7 inside an exclusive", 26},
            {"meta past the chunk", withTrack("00 FF 01 09 41"), "meta length 9 runs past end of chunk", 26},
            {"exclusive past the chunk", withTrack("00 F0 09 41"), "exclusive length 9 runs past end of chunk", 25},
            {"five-byte delta", withTrack(std::string("80 80 80 80 00 90 3C 64  ") + END), "delta time: variable-length quantity longer", 22},
            {"five-byte meta length", withTrack(std::string("00 FF 01 80 80 80 80 00  ") + END), "meta length: variable-length quantity longer", 25},
            {"delta cut", withTrack("00 90 3C 64 81"), "delta time runs past end of chunk", 26},
            {"note cut", withTrack("00 90 3C"), "event runs past end of chunk", 24},
            {"short tempo", withTrack(std::string("00 FF 51 02 07 A1  ") + END), "meta event 0x51 with length 2", 24},
            {"key of 8 sharps", withTrack(std::string("00 FF 59 02 08 00  ") + END), "meta event 0x59 of 8 sharps, mode 0, names no key", 24},
            {"meta type with bit 7", withTrack(std::string("00 FF 81 00  ") + END), "meta type 0x81", 24},
    };
    // Reading stops at the first fault, so each file is built to have its intended fault come
    // first; the trace names the row when one fails.
    for (const Broken& b : broken) {
        SCOPED_TRACE(b.name);
        const SmfFault fault = checkSmf(b.file);
        ASSERT_FALSE(fault.ok());
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // for a prefix without searching the rest of the text.
        EXPECT_EQ(fault.what.rfind(b.what, 0), 0u) << fault.what;
        EXPECT_EQ(fault.offset, b.offset) << fault.text();
    }
}

#ifdef SMFDUMP_EXE
// smfdump --check: silent for a valid file, the fault on standard error
// otherwise; plain smfdump lists as it always did.
TEST(SmfdumpCheck, ExitCodesAndTheFaultLine) {
    test::TempDir dir;
    test::writeFile(dir.file("good.mid"), withTrack(END));
    test::writeFile(dir.file("bad.mid"), withTrack(std::string("00 F1 05  ") + END));
    const std::string& USAGE = test::SMFDUMP_USAGE;
    // A lone dash reads standard input. A fault gives exit code 1 and one line with the file name,
    // the fault and its offset; a missing or second file name is wrong usage and gives 2. The last
    // row runs without --check and gets the listing, where the division 00 30 appears as 48.
    test::expectSmfdumpRuns(dir.path(), {
            {"--check good.mid", 0, "", ""},
            {"--check - < good.mid", 0, "", ""},
            {"--check bad.mid", 1, "", "smfdump: bad.mid: status 0xF1: a track cannot hold a system message at offset 23\n"},
            {"--check", 2, "", USAGE},
            {"--check good.mid bad.mid", 2, "", USAGE},
            {"good.mid", 0, "header format 1 tracks 1 division 48\ntrack 1\n  0 FF 2F 00 EndOfTrack\n", ""},
    });
}
#endif

}  // namespace
}  // namespace tarvo
