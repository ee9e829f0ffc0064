// The texts of the macros defined in pass 1, in one pool of equal blocks
// chained per text, so that redefining a macro gives its blocks back and no
// text ever moves.
//
// Macro numbers 0..799 are the numbered macros; 800+k is the named macro
// with index k in macroNames.
#pragma once

#include <cstdint>

namespace tarvo {

class Diagnostics;
class SourceStream;

constexpr int NUMBERED_MACRO_COUNT = 800;
constexpr int NAMED_MACRO_COUNT = 400;
constexpr int MACRO_COUNT = NUMBERED_MACRO_COUNT + NAMED_MACRO_COUNT;
constexpr int FIRST_NAMED_MACRO = NUMBERED_MACRO_COUNT;
constexpr int MACRO_BLOCK_COUNT = 1600;
constexpr int MACRO_NAME_SIZE = 41;  // 40 characters and the terminator
constexpr int MACRO_POOL_BYTES = 64000;
constexpr int MACRO_POOL_STEP = 3200;      // smaller pools tried when memory is short
constexpr int MACRO_POOL_MIN_BYTES = 10000;
constexpr std::int16_t BLOCK_LAST = -1;
constexpr std::int16_t BLOCK_FREE = -2;
constexpr std::int16_t NO_TEXT = -1;

class MacroTable {
  public:
    // Error 6 when memory is short. As if no pool larger than poolLimit
    // bytes could be allocated, so that the smaller pools of a short memory
    // can be tried out.
    explicit MacroTable(Diagnostics& diagnostics, std::int32_t poolLimit = MACRO_POOL_BYTES);
    virtual ~MacroTable();
    MacroTable(const MacroTable&) = delete;
    MacroTable& operator=(const MacroTable&) = delete;

    // Replaces macro n's text by the bytes that follow in the source, up to
    // and including the statement end. Error 10 when the pool is full; error
    // 23 when the data ends first (the text then ends with 0x1A). A number
    // outside 0..1199 is ignored.
    void defineMacro(SourceStream& source, int n);
    // Finds or adds the name (the caller keeps nameCount below 400).
    void defineNamed(SourceStream& source, const char* name);
    // 800+k for the first name equal to name ignoring a-z case, or -1.
    int findNamed(const char* name) const;
    // Address of byte k of macro n's text, valid to the end of its block;
    // error 11 and null when n has no text. Null without an error when k
    // lies behind the text's last block.
    const char* textAt(int n, int k);
    int findFreeBlock() const;

    char* pool = nullptr;
    std::int16_t* chain = nullptr;       // MACRO_BLOCK_COUNT entries
    std::int16_t* firstBlock = nullptr;  // MACRO_COUNT entries
    char macroNames[NAMED_MACRO_COUNT][MACRO_NAME_SIZE] = {};
    std::int32_t blockSize = 0;
    std::int32_t nameCount = 0;
    std::int32_t poolSize = 0;

  private:
    // Gives macro n's blocks back and leaves it undefined.
    void freeText(int n);

  private:
    Diagnostics& diagnostics_;
};

}  // namespace tarvo
