/*
 * Runs the lexer's reading primitives over in-memory streams and checks two things for each: what
 * it returns, and where it leaves the stream. The second matters because the readers look one byte
 * ahead and put it back, so the next reader depends on the exact position. The statement-end test
 * differs: it passes bytes in directly and relies on the quote state kept in the stream.
 */
#include "streams/lexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "support/memory_stream.h"

namespace tarvo {
namespace {

using test::MemoryStream;

struct NumberCase {
    const char* input;
    std::int32_t (*read)(PagedStream&);
    std::int32_t expected;
    const char* rest;
};

// A number that ends the data leaves the stream on its last digit: the
// end's 0 is put back like any other byte.
TEST(Lexer, NumbersAndWhatTheyLeaveUnread) {
    // Values wrap to 32 bits: 4294967297 is 2^32 + 1 and gives 1, and xFFFFFFFF1 keeps its low
    // eight digits, FFFFFFF1, which is -15. A minus or an x is consumed even when no digit
    // follows, but a plus is left unread. Without an x, readHexNumber reads decimal, so "12" is 12
    // and not 18.
    const NumberCase cases[] = {
        {"  -12a", readNumber, -12, "a"},
        {"-x", readNumber, NO_NUMBER, "x"},
        {"+5", readNumber, NO_NUMBER, "+5"},
        {"- 5", readNumber, NO_NUMBER, " 5"},
        {"4294967297;", readNumber, 1, ";"},
        {"2147483648", readNumber, INT32_MIN, "8"},
        {"-2147483648", readNumber, INT32_MIN, "8"},
        {"99999999999", readNumber, 1215752191, "9"},
        {"x1F,", readHexNumber, 31, ","},
        {"X,", readHexNumber, NO_NUMBER, ","},
        {"12", readHexNumber, 12, "2"},
        {"-5", readHexNumber, -5, "5"},
        {" xFFFFFFFF1", readHexNumber, -15, "1"},
    };
    for (const auto& c : cases) {
        MemoryStream in(c.input);
        EXPECT_EQ(c.read(in), c.expected) << c.input;
        EXPECT_EQ(in.rest(), c.rest) << c.input;
    }
}

TEST(Lexer, AtTheEndOfTheDataThePrimitivesStandOnTheLastByte) {
    MemoryStream in("7");
    EXPECT_EQ(readNumber(in), 7);
    EXPECT_EQ(in.tell(), 0);  // the end's 0 was put back one position too far
    EXPECT_EQ(in.getChar(), '7');
    MemoryStream blanks("ab  ");
    blanks.seek(2);
    skipBlanks(blanks);
    // The blanks are at 2 and 3. The end is met at 4, and putting it back leaves the stream on the
    // last blank.
    EXPECT_EQ(blanks.tell(), 3);
}

TEST(Lexer, WordsAreCutWholeWhenTooLong) {
    struct Case {
        const char* input;
        int size;
        const char* word;
        const char* rest;
    } cases[] = {
        {"  abc_1.x;", 8, "abc_1.x", ";"},
        {"abcdefgh;", 8, "", ";"},
        {"  (x", 8, "", "(x"},
        {"a!#$%&-./_b c", 40, "a!#$%&-./_b", " c"},
        {"\x82\xa0word", 40, "", "\x82\xa0word"},
    };
    for (const auto& c : cases) {
        MemoryStream in(c.input);
        char buffer[40];
        // The filler makes a missing terminator show. The size counts the terminator: abc_1.x has
        // 7 characters and fits 8, while abcdefgh does not, so it yields an empty word though its
        // text is consumed.
        std::memset(buffer, 'Z', sizeof buffer);
        readWord(in, buffer, c.size);
        EXPECT_STREQ(buffer, c.word) << c.input;
        EXPECT_EQ(in.rest(), c.rest) << c.input;
    }
}

TEST(Lexer, SkipToAndExpectChar) {
    MemoryStream in("ab:cd");
    EXPECT_EQ(skipTo(in, ':'), ':');
    EXPECT_EQ(in.rest(), "cd");
    // A failed match must leave the c unread, or the next check would fail.
    EXPECT_FALSE(expectChar(in, 'x'));
    EXPECT_TRUE(expectChar(in, 'c'));
    EXPECT_EQ(skipTo(in, ';'), 0);
    EXPECT_TRUE(in.atEnd);
    EXPECT_EQ(nextNonBlank(in), 0);
}

TEST(Lexer, HexDigits) {
    EXPECT_EQ(hexDigitValue('0'), 0);
    EXPECT_EQ(hexDigitValue('f'), 15);
    EXPECT_EQ(hexDigitValue('F'), 15);
    EXPECT_EQ(hexDigitValue('g'), -1);
    EXPECT_EQ(hexDigitValue(0xA0), -1);
}

TEST(Lexer, StatementEndsAtSemicolonOutsideQuotesOrAt1A) {
    MemoryStream in("");
    EXPECT_EQ(in.quoteState, SEMICOLON);
    std::string ends;
    for (char c : std::string("a\";\"b;")) ends += isStatementEnd(in, static_cast<unsigned char>(c)) ? 'E' : '.';
    // The first semicolon is inside the quotes and the last one outside. Each call updates
    // quoteState, so the bytes have to go in order.
    EXPECT_EQ(ends, ".....E");
    in.quoteState = DOUBLE_QUOTE;
    EXPECT_TRUE(isStatementEnd(in, END_OF_TEXT_BYTE));
    EXPECT_FALSE(isStatementEnd(in, SEMICOLON));
}

}  // namespace
}  // namespace tarvo
