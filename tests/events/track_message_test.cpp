// Which byte strings are exactly one event that a Standard MIDI File track
// can hold.
#include "events/track_message.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tarvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Appends count copies of one byte, for events too long to spell out. The count must agree with
// the length in the head: 81 00 means 1 * 128 + 0 = 128.
Bytes followedBy(Bytes head, std::size_t count, std::uint8_t each) {
    head.insert(head.end(), count, each);
    return head;
}

TEST(TrackMessage, WholeWellFormedEventsOnly) {
    // An event passes only if its length uses up the bytes exactly: F0 05 with two bytes after it
    // is too short, F0 01 with two is too long. The row with a 5-byte length encodes 0 and would
    // otherwise fit, so it fails on the size of the length alone. Exclusive data must stay below
    // 80 except for a closing F7, while text may hold any byte. Some metas have further limits: FD
    // in a key signature is -3 and passes, 8 does not. End of Track is refused although well
    // formed, since a track can have it only as its last event.
    const struct {
        const char* name;
        Bytes bytes;
        bool one;
    } cases[] = {
        {"note-on", {0x90, 0x3C, 0x64}, true},
        {"program change", {0xC5, 0x05}, true},
        {"channel pressure", {0xD0, 0x7F}, true},
        {"pitch bend", {0xE0, 0x00, 0x40}, true},
        {"a channel message cut short", {0x90, 0x3C}, false},
        {"a channel message with a byte more", {0xC0, 0x05, 0x00}, false},
        {"a status byte among the data", {0x90, 0x3C, 0x80}, false},
        {"a data byte first", {0x3C, 0x64}, false},
        {"nothing", {}, false},

        {"exclusive", {0xF0, 0x03, 0x7E, 0x7F, 0xF7}, true},
        {"exclusive without its F7", {0xF0, 0x02, 0x7E, 0x7F}, true},
        {"exclusive of no data", {0xF0, 0x00}, true},
        {"exclusive with a two-byte length", followedBy({0xF0, 0x81, 0x00}, 128, 0x01), true},
        {"F7 packet", {0xF7, 0x01, 0xF7}, true},
        {"exclusive without a length", {0xF0}, false},
        {"F7 without a length", {0xF7}, false},
        {"a length running past the bytes", {0xF0, 0x05, 0x7E, 0xF7}, false},
        {"a length short of the bytes", {0xF0, 0x01, 0x7E, 0xF7}, false},
        {"a length cut inside", {0xF0, 0x81}, false},
        {"a length of 5 bytes", {0xF0, 0x80, 0x80, 0x80, 0x80, 0x00}, false},
        {"8-bit exclusive data", {0xF0, 0x02, 0x90, 0xF7}, false},
        {"an F7 inside the data", {0xF0, 0x03, 0x01, 0xF7, 0x02}, false},
        {"a real-time byte in an F7 packet", {0xF7, 0x01, 0xF8}, false},

        {"text", {0xFF, 0x01, 0x02, 'h', 'i'}, true},
        {"text of any bytes", {0xFF, 0x01, 0x02, 0x82, 0xA0}, true},
        {"empty text", {0xFF, 0x01, 0x00}, true},
        {"tempo", {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, true},
        {"key signature", {0xFF, 0x59, 0x02, 0xFD, 0x01}, true},
        {"sequence number, given or not", {0xFF, 0x00, 0x02, 0x00, 0x01}, true},
        {"sequence number of the track's position", {0xFF, 0x00, 0x00}, true},
        {"meta without a length", {0xFF, 0x01}, false},
        {"meta without a type", {0xFF}, false},
        {"meta length running past the bytes", {0xFF, 0x01, 0x05, 'a'}, false},
        {"meta length of 5 bytes", {0xFF, 0x01, 0x80, 0x80, 0x80, 0x80, 0x00}, false},
        {"meta type from 80 on", {0xFF, 0x81, 0x00}, false},
        {"key signature of 8 sharps", {0xFF, 0x59, 0x02, 0x08, 0x00}, false},
        {"key signature of a third mode", {0xFF, 0x59, 0x02, 0x00, 0x02}, false},
        {"End of Track inside a track", {0xFF, 0x2F, 0x00}, false},
        {"tempo of two bytes", {0xFF, 0x51, 0x02, 0x07, 0xA1}, false},
        {"time signature of three bytes", {0xFF, 0x58, 0x03, 0x04, 0x02, 0x18}, false},
        {"sequence number of one byte", {0xFF, 0x00, 0x01, 0x05}, false},

        {"MTC quarter frame", {0xF1, 0x05}, false},
        {"song position", {0xF2, 0x00, 0x00}, false},
        {"song select", {0xF3, 0x01}, false},
        {"tune request", {0xF6}, false},
        {"timing clock", {0xF8}, false},
        {"active sensing", {0xFE}, false},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message, which would otherwise show only the expression and
        // the expected value.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isOneTrackMessage(c.bytes.data(), static_cast<int>(c.bytes.size())), c.one);
    }
}

// The bytes that decide what the event is; the rest may be any data byte.
TEST(TrackMessage, HeadIsStatusTypeAndLength) {
    // A channel message needs just its status byte. An exclusive adds its length bytes, one or two
    // here, so its head is 2 or 3. A meta event has status, type and length, which makes 3. Bytes
    // that are not one whole event give 0, so a caller can tell them from any real head, which is
    // at least 1.
    const struct {
        const char* name;
        Bytes bytes;
        int head;
    } cases[] = {
        {"note-on", {0x90, 0x3C, 0x64}, 1},
        {"program change", {0xC0, 0x05}, 1},
        {"exclusive", {0xF0, 0x03, 0x7E, 0x7F, 0xF7}, 2},
        {"exclusive with a two-byte length", followedBy({0xF0, 0x81, 0x00}, 128, 0x01), 3},
        {"text", {0xFF, 0x01, 0x02, 'h', 'i'}, 3},
        {"no event", {0xFF, 0x01}, 0},
        {"a system byte", {0xF1, 0x05}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes the same bytes and count as isOneTrackMessage; the two rows with head 0 are of
        // kinds that function refuses as well.
        EXPECT_EQ(trackMessageHead(c.bytes.data(), static_cast<int>(c.bytes.size())), c.head);
    }
}

}  // namespace
}  // namespace tarvo
