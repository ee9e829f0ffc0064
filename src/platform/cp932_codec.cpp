/*
 * Converts text between CP932 and UTF-8 one character at a time when built with Emscripten, with a
 * Unicode code point as the middle step. The main loop reads a character with the reader for its
 * direction, looks the code up in a sorted table and builds the output bytes in a small local
 * buffer. The readers signal failure with length 0 and a reason, which the loop turns into errno.
 * Progress lives in the caller's pointers and counts alone, so a failed call keeps what was
 * converted before it.
 */
#include "platform/cp932_codec.h"

#ifdef __EMSCRIPTEN__

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>

namespace tarvo {

namespace {

struct Cp932Pair {
    std::uint32_t from;
    std::uint32_t to;
};

#include "cp932_tables.inc"

constexpr std::size_t FAILED = static_cast<std::size_t>(-1);
// Lies above the last code point, 0x10FFFF, so it cannot be mistaken for a character.
constexpr std::uint32_t NOT_FOUND = 0xFFFFFFFF;
constexpr std::uint32_t BYTE_LIMIT = 0x100;

// A binary search, so the table must be sorted by from in ascending order; otherwise entries that
// exist would be missed.
template <std::size_t N>
std::uint32_t lookUp(const Cp932Pair (&table)[N], std::uint32_t from) {
    const Cp932Pair* end = std::end(table);
    const Cp932Pair* at =
        std::lower_bound(std::begin(table), end, from, [](const Cp932Pair& p, std::uint32_t v) { return p.from < v; });
    return at != end && at->from == from ? at->to : NOT_FOUND;
}

// Whether some double-byte character starts with the byte.
bool leadsPair(unsigned char byte) {
    const std::uint32_t first = static_cast<std::uint32_t>(byte) << 8;
    const Cp932Pair* end = std::end(CP932_TO_UNICODE);
    const Cp932Pair* at = std::lower_bound(std::begin(CP932_TO_UNICODE), end, first,
                                           [](const Cp932Pair& p, std::uint32_t v) { return p.from < v; });
    return at != end && at->from < first + BYTE_LIMIT;
}

std::size_t fail(int error) {
    errno = error;
    return FAILED;
}

// The next character of the input as a code point and its length; 0 when
// it cannot be read, with the reason in error.
std::size_t readCp932(const unsigned char* in, std::size_t left, std::uint32_t& point, int& error) {
    if (leadsPair(in[0])) {
        if (left < 2) return error = EINVAL, 0;
        point = lookUp(CP932_TO_UNICODE, (static_cast<std::uint32_t>(in[0]) << 8) | in[1]);
        return point == NOT_FOUND ? (error = EILSEQ, 0) : 2;
    }
    point = lookUp(CP932_TO_UNICODE, in[0]);
    return point == NOT_FOUND ? (error = EILSEQ, 0) : 1;
}

// Continuation bytes are checked in order, so a wrong byte gives EILSEQ even in a short input, and
// EINVAL means that the bytes present fit so far. For example E3 81 82 starts with 3, becomes 0xC1
// and then 0x3042.
std::size_t readUtf8(const unsigned char* in, std::size_t left, std::uint32_t& point, int& error) {
    const unsigned lead = in[0];
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (n == 0 || lead > 0xF4) return error = EILSEQ, 0;
    point = lead & (0x7F >> (n == 1 ? 0 : n));
    for (std::size_t i = 1; i < n; ++i) {
        if (i >= left) return error = EINVAL, 0;
        if ((in[i] & 0xC0) != 0x80) return error = EILSEQ, 0;
        point = (point << 6) | (in[i] & 0x3F);
    }
    // Indexed by sequence length, this refuses overlong forms: E0 80 80 decodes to 0, below the
    // 0x800 that three bytes require.
    static constexpr std::uint32_t MIN_VALUE[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < MIN_VALUE[n] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) return error = EILSEQ, 0;
    return n;
}

std::size_t writeUtf8(std::uint32_t point, unsigned char* out) {
    if (point < 0x80) return out[0] = static_cast<unsigned char>(point), 1;
    if (point < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (point >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        return 2;
    }
    if (point < 0x10000) {
        out[0] = static_cast<unsigned char>(0xE0 | (point >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (point & 0x3F));
        return 3;
    }
    out[0] = static_cast<unsigned char>(0xF0 | (point >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((point >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((point >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (point & 0x3F));
    return 4;
}

}  // namespace

std::size_t convertCp932(Cp932Direction direction, char** src, std::size_t* srcLeft, char** dst,
                         std::size_t* dstLeft) {
    constexpr std::size_t LONGEST = 4;
    while (*srcLeft > 0) {
        const auto* in = reinterpret_cast<const unsigned char*>(*src);
        std::uint32_t point = 0;
        int error = 0;
        unsigned char out[LONGEST];
        std::size_t read, written;
        if (direction == Cp932Direction::ToUtf8) {
            read = readCp932(in, *srcLeft, point, error);
            written = read == 0 ? 0 : writeUtf8(point, out);
        } else {
            read = readUtf8(in, *srcLeft, point, error);
            const std::uint32_t code = read == 0 ? NOT_FOUND : lookUp(UNICODE_TO_CP932, point);
            if (read != 0 && code == NOT_FOUND) read = 0, error = EILSEQ;
            // After a failed read, code is NOT_FOUND and these values mean nothing; the check on
            // read below returns before they are used. Otherwise 0x82A0 gives the bytes 82 A0, and
            // a code below 0x100 gives one byte.
            written = code < BYTE_LIMIT ? 1 : 2;
            out[0] = static_cast<unsigned char>(code < BYTE_LIMIT ? code : code >> 8);
            out[1] = static_cast<unsigned char>(code & 0xFF);
        }
        if (read == 0) return fail(error);
        // Checked before anything is copied or advanced, so a character is never split and the
        // caller can go on from *src with more room.
        if (written > *dstLeft) return fail(E2BIG);
        std::copy(out, out + written, reinterpret_cast<unsigned char*>(*dst));
        *src += read;
        *srcLeft -= read;
        *dst += written;
        *dstLeft -= written;
    }
    return 0;
}

}  // namespace tarvo

#endif
