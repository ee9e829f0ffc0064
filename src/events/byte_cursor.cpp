/*
 * Decodes MIDI numbers and cuts sub-ranges from a byte view, moving the shared position only once
 * a read is known to fit. The position therefore never passes the end, which keeps the unsigned
 * remaining() from wrapping.
 */
#include "events/byte_cursor.h"

#include "events/midi_bytes.h"

namespace tarvo {

bool ByteCursor::readU8(std::uint8_t& value) {
    if (remaining() < 1) return false;
    value = static_cast<std::uint8_t>(bytes_[pos_++]);
    return true;
}

bool ByteCursor::peekU8(std::uint8_t& value) const {
    if (remaining() < 1) return false;
    value = static_cast<std::uint8_t>(bytes_[pos_]);
    return true;
}

bool ByteCursor::readU16BE(std::uint16_t& value) {
    if (remaining() < 2) return false;
    value = 0;
    for (int i = 0; i < 2; ++i) value = static_cast<std::uint16_t>(value << 8 | static_cast<std::uint8_t>(bytes_[pos_++]));
    return true;
}

bool ByteCursor::readU32BE(std::uint32_t& value) {
    if (remaining() < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(bytes_[pos_++]);
    return true;
}

bool ByteCursor::readVarLen(std::uint32_t& value) {
    std::uint32_t result = 0;
    for (std::size_t i = 0; i < static_cast<std::size_t>(VLQ_MAX_BYTES) && pos_ + i < bytes_.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(bytes_[pos_ + i]);
        // High group first: 0x81 0x48 gives 1, then 1 << 7 | 0x48 = 200.
        result = result << 7 | (byte & VLQ_BITS);
        if ((byte & VLQ_MORE) == 0) {
            // Moved only at the final byte, so a quantity cut short leaves cursor and value
            // untouched.
            pos_ += i + 1;
            value = result;
            return true;
        }
    }
    return false;
}

bool ByteCursor::readBytes(std::size_t count, std::string_view& bytes) {
    // Adding count to pos_ instead could overflow for a huge count.
    if (remaining() < count) return false;
    bytes = bytes_.substr(pos_, count);
    pos_ += count;
    return true;
}

bool ByteCursor::take(std::size_t count, ByteCursor& part) {
    // Taken before readBytes moves pos_: base 14 and pos_ 8 give the part base 22, so its offsets
    // stay file offsets.
    std::size_t start = offset();
    std::string_view bytes;
    if (!readBytes(count, bytes)) return false;
    part = ByteCursor(bytes, start);
    return true;
}

}  // namespace tarvo
