// A bounds-checked reader of a byte range, for the MIDI files that the
// import statement and the tools read.
#pragma once

#include <cstddef>
#include <cstdint>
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

}  // namespace tarvo
