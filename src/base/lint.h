// The lint warnings: slips the language accepts without a word, which a
// song writer almost never means. They are off unless asked for, and their
// numbers lie beyond the system's own warnings, so that no message of an
// old song changes its number.
#pragma once

#include "base/messages.h"

namespace tarvo {

constexpr int LINT_FIRST = 101;
// A chord's '\(' whose ')' is not in its statement: the chord reads on
// into the next statements.
constexpr int LINT_CHORD_OPEN = 101;
// A statement ended before its head's ':': what follows up to the next ':'
// is taken for the head.
constexpr int LINT_HEAD_WITHOUT_COLON = 102;
// A second song name on the command line: it replaces the first.
constexpr int LINT_SOURCE_REPLACED = 103;
// An output name ending in ".midi" or ".smf", which is taken for the song.
constexpr int LINT_OUTPUT_TAKEN_AS_SOURCE = 104;
constexpr int LINT_LAST = 104;

// The texts of a lint warning; empty ones for a number that is none.
MessageText lintText(int number);

}  // namespace tarvo
