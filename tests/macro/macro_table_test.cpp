/*
 * Exercises the table that stores macro texts in a pool of equal blocks, linked through a chain
 * array. Each test defines macros from a small source file and then looks at the blocks taken, the
 * text read back and the error number. Storing and reading must agree on where a statement ends,
 * since the end byte is stored with the text and playback stops at it. The tests also cover what
 * happens when memory, blocks or the source data run out, and how named macros find their slots.
 */
#include "macro/macro_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "macro/source_stream.h"
#include "streams/lexer.h"
#include "streams/paged_stream.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

class MacroTableTest : public ::testing::Test {
  protected:
    // Defines macro n from a source holding text (what follows "M:n,");
    // the source's position afterwards tells how much was read.
    int define(int n, const std::string& text) {
        // A new stream for each definition makes its final position equal to the number of bytes
        // this definition read.
        SourceStream source(compilation.diagnostics, compilation.settings);
        openSource(source, text);
        table.defineMacro(source, n);
        return source.position;
    }
    void defineNamed(const char* name, const std::string& text) {
        SourceStream source(compilation.diagnostics, compilation.settings);
        openSource(source, text);
        table.defineNamed(source, name);
    }
    void openSource(SourceStream& source, const std::string& text) {
        test::writeFile(dir.file("def.mml"), text);
        // ASSERT macros return from the enclosing function and so need one that returns void,
        // which define() does not. A failure here leaves only this helper; the caller goes on.
        ASSERT_EQ(source.openRead(dir.file("def.mml")), 0);
    }

    std::vector<int> blocksOf(int n) const {
        std::vector<int> blocks;
        // A negative entry ends the walk, whether it marks the last block or a macro without text.
        for (int b = table.firstBlock[n]; b >= 0; b = table.chain[b]) blocks.push_back(b);
        return blocks;
    }
    // The stored text, read back as playback reads it.
    std::string textOf(int n) {
        std::string text;
        PagedStream reader;  // keeps the quote state of the text read back
        for (int k = 0;; ++k) {
            const char* p = table.textAt(n, k);
            if (p == nullptr) break;
            text += *p;
            // textAt gives null only behind the last block, so the unused rest of that block must
            // be cut off here. The reader's quote state keeps a quoted ";" from ending the text.
            if (isStatementEnd(reader, static_cast<unsigned char>(*p))) break;
        }
        return text;
    }

    test::TempDir dir;
    test::TestCompilation compilation;
    int& errorNumber = compilation.diagnostics.errorNumber;
    MacroTable table{compilation.diagnostics};
};

TEST_F(MacroTableTest, FullPoolHasFortyByteBlocks) {
    EXPECT_EQ(table.poolSize, MACRO_POOL_BYTES);
    EXPECT_EQ(table.blockSize, 40);
    EXPECT_EQ(table.findFreeBlock(), 0);
}

// The number of blocks stays at 1600 and the block size shrinks until the pool fits: 60800 / 38,
// 48000 / 30 and 12800 / 8 all give 1600. The size goes down by twos, since a limit of 50000 would
// also hold blocks of 31 bytes but gets 30. Below 12800 there is no pool at all.
TEST_F(MacroTableTest, ShortMemoryFallsBackToSmallerPools) {
    struct Case {
        std::int32_t limit, poolSize, blockSize;
    };
    for (Case c : {Case{63999, 60800, 38}, Case{50000, 48000, 30}, Case{12800, 12800, 8}}) {
        SCOPED_TRACE(c.limit);
        MacroTable small(compilation.diagnostics, c.limit);
        EXPECT_EQ(small.poolSize, c.poolSize);
        EXPECT_EQ(small.blockSize, c.blockSize);
    }
    EXPECT_EQ(errorNumber, 0);
    MacroTable none(compilation.diagnostics, 12799);
    EXPECT_EQ(none.pool, nullptr);
    EXPECT_EQ(errorNumber, ERR_OUT_OF_MEMORY);
}

// The size includes the closing ";", which is stored too, so 40 bytes fill one block and 41 need a
// second. The word behind the text must not be stored.
TEST_F(MacroTableTest, TextFillsBlocksOfFortyBytes) {
    for (auto [size, blocks] : {std::pair{1, 1}, std::pair{40, 1}, std::pair{41, 2}, std::pair{81, 3}}) {
        SCOPED_TRACE(size);
        std::string text = std::string(size - 1, 'c') + ";";
        define(1, text + "rest");
        EXPECT_EQ(blocksOf(1).size(), static_cast<size_t>(blocks));
        EXPECT_EQ(textOf(1), text);
    }
    EXPECT_EQ(errorNumber, 0);
}

// A quoted ";" does not end a text, while 0x1A does and is kept. Backslashes and line feeds are
// stored as written. The returned position shows that the source stops right behind the end byte.
TEST_F(MacroTableTest, StoredTextEndsAtTheStatementEnd) {
    struct Case {
        std::string source, stored;
    };
    for (const Case& c : {Case{" cde;x", " cde;"}, Case{"a\";\"b;x", "a\";\"b;"}, Case{"ab\x1A;x", "ab\x1A"},
                          Case{"a\\1\n;", "a\\1\n;"}}) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(define(7, c.source), static_cast<int>(c.stored.size()));
        EXPECT_EQ(textOf(7), c.stored);
    }
    EXPECT_EQ(errorNumber, 0);
}

// The missing end is filled in with 0x1A, so that playback of the cut text still finds an end.
TEST_F(MacroTableTest, DataEndingBeforeTheStatementEndIsReported) {
    define(3, "ab");
    EXPECT_EQ(errorNumber, ERR_UNEXPECTED_END);
    EXPECT_EQ(textOf(3), "ab\x1A");
}

// The first text has 101 bytes and takes blocks 0 to 2. Redefining frees them before the new text
// is stored, so "short;" gets block 0 again and block 1 is the next one given out, ahead of the
// unused ones behind block 3.
TEST_F(MacroTableTest, RedefinitionGivesBlocksBackAndTheLowestFreeIsTaken) {
    define(1, std::string(100, 'a') + ";");
    define(2, "b;");
    ASSERT_EQ(blocksOf(1), (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(blocksOf(2), (std::vector<int>{3}));
    define(1, "short;");
    EXPECT_EQ(blocksOf(1), (std::vector<int>{0}));
    EXPECT_EQ(table.chain[1], BLOCK_FREE);
    EXPECT_EQ(table.chain[2], BLOCK_FREE);
    EXPECT_EQ(table.findFreeBlock(), 1);
    define(5, "c;");
    EXPECT_EQ(blocksOf(5), (std::vector<int>{1}));
    EXPECT_EQ(textOf(1), "short;");
}

// The setup uses 799 * 2 + 1 = 1599 of the 1600 blocks. Macro 800 needs 51 bytes, so it stores 40
// in the last block and finds no second one.
TEST_F(MacroTableTest, FullPoolReportsErrorTenAndLeavesTheMacroUndefined) {
    // 799 two-block texts and one single-block text leave one block free.
    for (int n = 0; n < 799; ++n) define(n, std::string(79, 'x') + ";");
    define(799, "y;");
    ASSERT_EQ(table.findFreeBlock(), MACRO_BLOCK_COUNT - 1);
    ASSERT_EQ(errorNumber, 0);

    // Runs full in its second block: the first stays taken, the rest unread.
    EXPECT_EQ(define(800, std::string(50, 'z') + ";"), 40);
    EXPECT_EQ(errorNumber, ERR_MACRO_MEMORY);
    EXPECT_EQ(table.firstBlock[800], NO_TEXT);
    EXPECT_EQ(table.chain[MACRO_BLOCK_COUNT - 1], BLOCK_LAST);

    errorNumber = 0;
    // No block is left at all, so not one byte of the source is read.
    EXPECT_EQ(define(801, "w;"), 0);
    EXPECT_EQ(errorNumber, ERR_MACRO_MEMORY);
    EXPECT_EQ(table.firstBlock[801], NO_TEXT);

    EXPECT_EQ(textOf(0), std::string(79, 'x') + ";");
    EXPECT_EQ(textOf(799), "y;");
}

// The text fills its block exactly, so offset 40 is already behind it; running off the end is no
// error. An undefined macro and numbers outside the table give null as well, but with an error.
TEST_F(MacroTableTest, TextAtOutsideAText) {
    define(1, std::string(39, 'a') + ";");
    EXPECT_EQ(table.textAt(1, 40), nullptr);  // behind the last block
    EXPECT_EQ(errorNumber, 0);
    for (int n : {2, -1, MACRO_COUNT}) {
        errorNumber = 0;
        EXPECT_EQ(table.textAt(n, 0), nullptr);
        EXPECT_EQ(errorNumber, ERR_MACRO_UNDEFINED);
    }
}

// A second definition under the same name reuses the slot and takes over the newer spelling, so
// the count stays at 2 and the other macro's text is untouched. A prefix or a longer name does not
// match.
TEST_F(MacroTableTest, NamesMatchWithoutCaseAndKeepTheirNumber) {
    defineNamed("Pat", "abc;");
    defineNamed("Other", "o;");
    EXPECT_EQ(table.findNamed("pat"), FIRST_NAMED_MACRO);
    EXPECT_EQ(table.findNamed("PAT"), FIRST_NAMED_MACRO);
    EXPECT_EQ(table.findNamed("Pa"), -1);
    EXPECT_EQ(table.findNamed("Path"), -1);

    defineNamed("PAT", "xyz;");
    EXPECT_EQ(table.nameCount, 2);
    EXPECT_EQ(table.findNamed("pat"), FIRST_NAMED_MACRO);
    EXPECT_STREQ(table.macroNames[0], "PAT");
    EXPECT_EQ(textOf(FIRST_NAMED_MACRO), "xyz;");
    EXPECT_EQ(textOf(FIRST_NAMED_MACRO + 1), "o;");
}

TEST_F(MacroTableTest, FortyCharacterNameIsKeptWhole) {
    // The longest name that still leaves a byte for the closing NUL.
    const std::string name(MACRO_NAME_SIZE - 1, 'n');
    defineNamed(name.c_str(), "t;");
    EXPECT_EQ(std::string(table.macroNames[0]), name);
    EXPECT_EQ(table.findNamed(name.c_str()), FIRST_NAMED_MACRO);
}

}  // namespace
}  // namespace tarvo
