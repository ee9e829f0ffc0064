// Spans of steps as the lengths a person writes, and the gate arithmetic
// the compiler applies to a note's last piece.
#include "decompile/lengths.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

std::string written(const std::vector<LengthPiece>& pieces) {
    std::string text;
    for (const LengthPiece& piece : pieces) text += (text.empty() ? "" : "^") + piece.text;
    return text;
}

// The division is the steps in a quarter note, so value n lasts 4 * division / n: at 48, "12" is
// 192 / 12 = 16. Dots add halves, as in "4.." = 48 + 24 + 12 = 84. 37 fits no such value and stays
// a step count, "37/".
TEST(DecompileLengths, NoteValuesWhereExactElseSteps) {
    const struct {
        int division;
        std::uint64_t steps;
        const char* text;
    } cases[] = {
        {48, 48, "4"},    {48, 72, "4."},     {48, 84, "4.."},  {48, 16, "12"},  {48, 60, "4^16"},
        {48, 240, "1^4"}, {48, 37, "37/"},    {48, 120, "2^8"}, {96, 6, "64"},   {100, 75, "8."},
        {100, 80, "80/"}, {480, 1440, "2."}, {480, 7, "7/"},    {1, 4, "1"},     {1, 3, "2."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.division) + " " + std::to_string(c.steps));
        const std::vector<LengthPiece> pieces = LengthWriter(c.division).pieces(c.steps);
        EXPECT_EQ(written(pieces), c.text);
        // However a span is split, its pieces must add up to it again, or later notes would shift.
        std::uint64_t sum = 0;
        for (const LengthPiece& piece : pieces) sum += piece.steps;
        EXPECT_EQ(sum, c.steps);
    }
}

// Q7 keeps seven eighths, rounded down: 37 * 7 / 8 = 32.375 gives 32. Q+10 counts 10 steps from
// the start, and a negative gate counts back from the end, 48 - 2 = 46.
TEST(DecompileLengths, GatesAsTheCompilerCountsThem) {
    const struct {
        std::uint64_t length;
        int gate;
        std::int64_t steps;
        const char* text;
    } cases[] = {
        {48, GATE_INITIAL, 42, "Q7"}, {48, GATE_FULL, 48, "Q8"},  {37, GATE_INITIAL, 32, "Q7"},
        {48, 0, 0, "Q0"},             {48, GATE_STEPS_BASE + 10, 10, "Q+10"}, {48, -2, 46, "Q-2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gateSteps(c.length, c.gate), c.steps) << c.text;
        EXPECT_EQ(gateText(c.gate), c.text);
    }
}

}  // namespace
}  // namespace tarvo
