// The strict reader: whether a Standard MIDI File is one that every reader
// parses the same way, and if not, the first fault and where it lies.
//
// Stricter than smfdump's listing, which reads on past what it can make
// sense of: the header is exactly 6 bytes and counts the track chunks the
// file has, with nothing before, between or after them; each track ends with
// its one End of Track; no status byte F1 to FE (a file cannot hold system
// messages, readers misparse what follows); data bytes of channel and
// exclusive messages below 0x80; running status only right after a channel
// message; every length within its chunk; variable-length quantities of at
// most 4 bytes; and the meta events of fixed size with their size. The tests
// and the fuzz targets hold every file the compiler writes to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

struct SmfFault {
    std::string what;         // empty when the file is valid
    std::size_t offset = 0;   // file offset of the faulty byte
    bool ok() const { return what.empty(); }
    std::string text() const { return what + " at offset " + std::to_string(offset); }
};

SmfFault checkSmf(std::string_view file);

}  // namespace tarvo
