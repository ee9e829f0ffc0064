/*
 * Stores each macro's text in linked fixed-size blocks and finds a byte of it again by macro
 * number and offset. defineMacro pulls bytes from the source stream until the statement ends;
 * defineNamed first turns a name into a number and then goes the same way. chain holds both the
 * links and the free marks, so findFreeBlock and freeText need no separate free list.
 */
#include "macro/macro_table.h"

#include <new>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "macro/source_stream.h"
#include "platform/bytes.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

bool isMacroNumber(int n) { return n >= 0 && n < MACRO_COUNT; }

}  // namespace

MacroTable::MacroTable(Diagnostics& diagnostics, std::int32_t poolLimit) : diagnostics_(diagnostics) {
    chain = new (std::nothrow) std::int16_t[MACRO_BLOCK_COUNT];
    firstBlock = new (std::nothrow) std::int16_t[MACRO_COUNT];
    // pool is allocated only after both arrays exist, so defineMacro, defineNamed and textAt can
    // test pool alone.
    if (chain == nullptr || firstBlock == nullptr) {
        diagnostics_.error(ERR_OUT_OF_MEMORY);
        return;
    }
    for (int b = 0; b < MACRO_BLOCK_COUNT; ++b) chain[b] = BLOCK_FREE;
    for (int n = 0; n < MACRO_COUNT; ++n) firstBlock[n] = NO_TEXT;

    // A short memory still gets a pool, with smaller blocks.
    for (std::int32_t size = MACRO_POOL_BYTES; size > MACRO_POOL_MIN_BYTES; size -= MACRO_POOL_STEP) {
        if (size > poolLimit) continue;
        pool = new (std::nothrow) char[size]();
        if (pool != nullptr) {
            poolSize = size;
            break;
        }
    }
    if (pool == nullptr) {
        diagnostics_.error(ERR_OUT_OF_MEMORY);
        return;
    }
    // Each step down takes 3200 / 1600 = 2 bytes off a block: 64000 gives blocks of 40 bytes, and
    // 12800, the last size above the minimum, gives 8.
    blockSize = poolSize / MACRO_BLOCK_COUNT;
    nameCount = 0;
}

MacroTable::~MacroTable() {
    delete[] pool;
    delete[] chain;
    delete[] firstBlock;
}

void MacroTable::freeText(int n) {
    int b = firstBlock[n];
    firstBlock[n] = NO_TEXT;
    while (b >= 0 && b < MACRO_BLOCK_COUNT) {
        // The link is read before the free mark overwrites it.
        int next = chain[b];
        chain[b] = BLOCK_FREE;
        b = next;
    }
}

// definition ::= {byte} statementEnd
void MacroTable::defineMacro(SourceStream& source, int n) {
    if (!isMacroNumber(n) || pool == nullptr) return;
    // Freeing first lets the new text reuse the old one's blocks when the pool is otherwise full;
    // the old text is gone even if the new one fails.
    freeText(n);
    int b = findFreeBlock();
    if (b < 0) {
        diagnostics_.error(ERR_MACRO_MEMORY);
        return;
    }
    firstBlock[n] = static_cast<std::int16_t>(b);
    int written = 0;
    for (;;) {
        // A further block is taken only when another byte needs room: with 40-byte blocks, a text
        // of 40 bytes including its end byte fills one block, and a 41st byte starts a second.
        if (written == blockSize) {
            chain[b] = BLOCK_LAST;  // in use before the search
            int next = findFreeBlock();
            if (next < 0) {
                // The filled blocks stay taken; the rest stays unread.
                diagnostics_.error(ERR_MACRO_MEMORY);
                firstBlock[n] = NO_TEXT;
                return;
            }
            chain[b] = static_cast<std::int16_t>(next);
            b = next;
            written = 0;
        }
        int c = source.getChar();
        // Playback stops at 0x1A as at ';', so a text cut off by the end of
        // the data ends like one cut off by the end-of-file byte.
        const bool dataEnded = c == 0 && source.atEnd;
        if (dataEnded) c = END_OF_TEXT_BYTE;
        pool[b * blockSize + written++] = static_cast<char>(c);
        if (dataEnded) {
            diagnostics_.error(ERR_UNEXPECTED_END);
            break;
        }
        if (isStatementEnd(source, c)) break;
    }
    chain[b] = BLOCK_LAST;
}

void MacroTable::defineNamed(SourceStream& source, const char* name) {
    if (name == nullptr || pool == nullptr) return;
    int n = findNamed(name);
    if (n < 0) {
        if (nameCount >= NAMED_MACRO_COUNT) {
            diagnostics_.error(ERR_TOO_MANY_MACROS);
            return;
        }
        // Numbers follow the order of first definition, so the third new name gets 802. The name
        // stays registered even if storing its text fails; textAt then reports it as undefined.
        n = FIRST_NAMED_MACRO + nameCount++;
    }
    // The name as written in the latest definition; a longer one is cut.
    char* entry = macroNames[n - FIRST_NAMED_MACRO];
    int i = 0;
    for (; i < MACRO_NAME_SIZE - 1 && name[i] != '\0'; ++i) entry[i] = name[i];
    entry[i] = '\0';
    defineMacro(source, n);
}

int MacroTable::findNamed(const char* name) const {
    if (name == nullptr) return -1;
    for (int k = 0; k < nameCount; ++k) {
        if (equalsIgnoreCase(macroNames[k], name)) return FIRST_NAMED_MACRO + k;
    }
    return -1;
}

const char* MacroTable::textAt(int n, int k) {
    if (!isMacroNumber(n) || pool == nullptr || firstBlock[n] == NO_TEXT) {
        diagnostics_.error(ERR_MACRO_UNDEFINED);
        return nullptr;
    }
    if (k < 0) return nullptr;
    int b = firstBlock[n];
    // With 40-byte blocks, k = 85 follows two links and lands on byte 5 of the third block.
    for (int links = k / blockSize; links > 0; --links) {
        b = chain[b];
        if (b < 0) return nullptr;  // behind the last block
    }
    return pool + b * blockSize + k % blockSize;
}

int MacroTable::findFreeBlock() const {
    if (chain == nullptr) return -1;
    for (int b = 0; b < MACRO_BLOCK_COUNT; ++b) {
        if (chain[b] == BLOCK_FREE) return b;
    }
    return -1;
}

}  // namespace tarvo
