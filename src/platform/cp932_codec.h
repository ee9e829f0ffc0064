// CP932 to and from UTF-8 where the C library's iconv has no CP932: the
// WebAssembly build. The tables come from the iconv of the system that
// builds, so that both builds print the same bytes.
#pragma once

#ifdef __EMSCRIPTEN__

#include <cstddef>

namespace tarvo {

enum class Cp932Direction { ToUtf8, FromUtf8 };

// As iconv: converts from *src to *dst, advancing both; returns 0, or
// (size_t)-1 with errno EILSEQ (a sequence it cannot convert, *src at it),
// EINVAL (a sequence cut at the end) or E2BIG (no room in *dst).
std::size_t convertCp932(Cp932Direction direction, char** src, std::size_t* srcLeft, char** dst,
                         std::size_t* dstLeft);

}  // namespace tarvo

#endif
