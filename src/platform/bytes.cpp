#include "platform/bytes.h"

namespace tarvo {

int compareIgnoreCase(const char* a, const char* b) {
    // Unsigned bytes, so that 0x80-0xFF sort after ASCII as strcmp does.
    const auto* p = reinterpret_cast<const unsigned char*>(a);
    const auto* q = reinterpret_cast<const unsigned char*>(b);
    while (*p != 0 && toUpper(*p) == toUpper(*q)) {
        ++p;
        ++q;
    }
    return toUpper(*p) - toUpper(*q);
}

}  // namespace tarvo
