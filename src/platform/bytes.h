// Byte classes of the song language.
//
// Songs must compile to the same file on every machine, so these are fixed
// ASCII rules and never follow the user's locale. Bytes 0x80-0xFF belong to
// no class: they are the halves of Shift-JIS characters.
#pragma once

namespace tarvo {

inline bool isBlank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool isDigit(int c) { return c >= '0' && c <= '9'; }
inline bool isUpper(int c) { return c >= 'A' && c <= 'Z'; }
inline bool isLower(int c) { return c >= 'a' && c <= 'z'; }
inline bool isAlpha(int c) { return isUpper(c) || isLower(c); }
inline int toUpper(int c) { return isLower(c) ? c - 'a' + 'A' : c; }

// Lead byte of a Shift-JIS (code page 932) double-byte character.
inline bool isLeadByte(int c) {
    c &= 0xFF;
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Case-insensitive comparison that folds only a-z; <0, 0 or >0 like strcmp.
int compareIgnoreCase(const char* a, const char* b);
inline bool equalsIgnoreCase(const char* a, const char* b) { return compareIgnoreCase(a, b) == 0; }

}  // namespace tarvo
