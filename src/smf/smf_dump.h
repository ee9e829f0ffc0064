// Reads a Standard MIDI File and lists its events as text, one line per
// event, so that files can be compared by eye and in tests:
//
//   header format 1 tracks 2 division 48
//   track 1
//     0 FF 2F 00 EndOfTrack
//   track 2
//     0 90 3C 64 NoteOn ch1 60 100
//     42 [90] 3C 00 NoteOn ch1 60 0
//
// Each line holds the absolute time in ticks, the event bytes as stored
// (a status byte taken over by running status stands in brackets) and a
// decoded name. Every read is bounds-checked; a broken file gives the
// listing up to the fault and an "error: ..." line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// Reads big-endian numbers and variable-length quantities from a byte
// range. A read that does not fit returns false and leaves the cursor
// where it was.
class ByteCursor {
  public:
    // base: the file offset of the first byte, for messages.
    explicit ByteCursor(std::string_view bytes, std::size_t base = 0) : bytes_(bytes), base_(base) {}

    bool readU8(std::uint8_t& value);
    bool peekU8(std::uint8_t& value) const;
    bool readU16BE(std::uint16_t& value);
    bool readU32BE(std::uint32_t& value);
    // At most 4 bytes; false also when the fourth byte still has bit 7 set.
    bool readVarLen(std::uint32_t& value);
    bool readBytes(std::size_t count, std::string_view& bytes);
    // Splits off the next count bytes as a cursor of their own.
    bool take(std::size_t count, ByteCursor& part);

    bool atEnd() const { return pos_ >= bytes_.size(); }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    std::size_t offset() const { return base_ + pos_; }  // file offset of the next byte

  private:
    std::string_view bytes_;
    std::size_t base_;
    std::size_t pos_ = 0;
};

struct SmfDump {
    std::string listing;  // ends with the "error: ..." line when the file is broken
    std::string error;    // empty when the whole file was read
    bool ok() const { return error.empty(); }
};

SmfDump dumpSmf(std::string_view file);

}  // namespace tarvo
