/*
 * Keeps the lint warnings' texts in both languages and maps a warning number to its pair, 101
 * being index 0.
 */
#include "base/lint.h"

namespace tarvo {

namespace {

// Indexed by number - LINT_FIRST; each pair keeps the same conversions.
constexpr MessageText LINT_TEXTS[] = {
    {"和音 \\( の ) がないまま文が終わっています（次の文まで和音が続きます）",
     "a chord's \\( has no ) before the end of its statement: the chord goes on into the next statement"},
    {"文の頭に : がないまま文が終わっています", "the statement ended before the ':' of its head"},
    {"MMLファイル名 %s が前のファイル名に置き換わります", "the song name %s replaces the one given before it"},
    {"%s はMIDIファイル名ではなくMMLファイル名とみなされます（.MID を使ってください）",
     "%s is taken for the song, not the output: name the MIDI file .mid"},
};
// A number added without its text fails to compile: 104 - 101 + 1 needs four rows.
static_assert(sizeof LINT_TEXTS / sizeof LINT_TEXTS[0] == LINT_LAST - LINT_FIRST + 1, "one text per lint warning");

}  // namespace

MessageText lintText(int number) {
    // Checked before the subtraction, since 100 would index -1.
    if (number < LINT_FIRST || number > LINT_LAST) return {"", ""};
    return LINT_TEXTS[number - LINT_FIRST];
}

}  // namespace tarvo
