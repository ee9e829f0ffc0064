/*
 * Checks the byte classifiers, upper-casing and case-blind comparison at the edges of their
 * ranges, where an off-by-one or a locale-dependent rule would show. Loops stream the code being
 * tried, so a failure names the byte.
 */
#include "platform/bytes.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(BytesTest, BlanksAreTheSixAsciiOnes) {
    for (int c : {' ', '\t', '\n', '\v', '\f', '\r'}) EXPECT_TRUE(isBlank(c)) << c;
    // 0x08 and 0x0E sit just outside the run from tab (0x09) to carriage return (0x0D); 0x85 and
    // 0xA0 count as spaces in Latin-1, but not here.
    for (int c : {0, 0x08, 0x0E, 0x1A, 0x61, 0x85, 0xA0}) EXPECT_FALSE(isBlank(c)) << c;
}

TEST(BytesTest, DigitsAndLettersAreAsciiOnly) {
    EXPECT_TRUE(isDigit('0'));
    EXPECT_TRUE(isDigit('9'));
    EXPECT_FALSE(isDigit('a'));
    EXPECT_TRUE(isAlpha('A') && isAlpha('z'));
    // These are the direct neighbours of 'A', 'Z', 'a' and 'z'.
    EXPECT_FALSE(isAlpha('@') || isAlpha('[') || isAlpha('`') || isAlpha('{'));
    for (int c = 0x80; c <= 0xFF; ++c) {
        EXPECT_FALSE(isBlank(c) || isDigit(c) || isAlpha(c)) << c;
        EXPECT_EQ(toUpper(c), c) << c;
    }
}

TEST(BytesTest, ToUpperChangesOnlyLowerCaseLetters) {
    EXPECT_EQ(toUpper('a'), 'A');
    EXPECT_EQ(toUpper('z'), 'Z');
    EXPECT_EQ(toUpper('A'), 'A');
    EXPECT_EQ(toUpper('1'), '1');
    EXPECT_EQ(toUpper('{'), '{');
}

TEST(BytesTest, LeadByteTableIsShiftJis) {
    for (int c = 0; c <= 0xFF; ++c) {
        bool expected = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        EXPECT_EQ(isLeadByte(c), expected) << c;
    }
    // A plain char holding 0x81 is negative; it is still a lead byte.
    EXPECT_TRUE(isLeadByte(static_cast<signed char>(0x81)));
}

TEST(BytesTest, CompareIgnoreCaseFoldsOnlyAsciiLetters) {
    EXPECT_EQ(compareIgnoreCase("Tempo", "tEMPO"), 0);
    EXPECT_TRUE(equalsIgnoreCase("abc", "ABC"));
    EXPECT_LT(compareIgnoreCase("abc", "ABD"), 0);
    EXPECT_GT(compareIgnoreCase("abcd", "ABC"), 0);
    EXPECT_LT(compareIgnoreCase("", "a"), 0);
    // Latin-1 a-umlaut and A-umlaut: bytes from 0x80 up are never folded.
    EXPECT_NE(compareIgnoreCase("\xE4", "\xC4"), 0);
    // The two bytes differ only by 0x20, as 'C' and 'c' do, so folding by that bit alone would
    // make them equal.
    EXPECT_NE(compareIgnoreCase("\x83", "\xA3"), 0);
    // Bytes compare unsigned, after ASCII.
    EXPECT_GT(compareIgnoreCase("\x80", "z"), 0);
}

}  // namespace
}  // namespace tarvo
