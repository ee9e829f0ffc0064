// Numbered errors and warnings with the position they refer to.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

// The number of the last error reported; 0 when none since it was cleared.
extern int errorNumber;

// Print the position, then "[Error %.3d] text" with the text's "%s" or
// "%c" filled from the extra argument, record the error and pause with /EP.
// Past 65536 diagnostics in one run, error 14 takes the place of the next
// one and ends the run.
void reportError(int number, ...);
void reportWarning(int number, ...);

// No error recorded and none printed yet: the start of a run.
void resetDiagnostics();

// The position line and the source excerpt with the highlighted span.
void printPosition();

// The streams above this layer know where a message stands and how the
// song's bytes read; each installs its part when it is made. Without them a
// message has its position line alone, and a song byte in "%c" is shown by
// its notation.
using ExcerptPrinter = void (*)();            // the excerpt under the position line
using CharacterReader = std::string (*)(int byte);  // the character it starts, or ""
void setExcerptPrinter(ExcerptPrinter printer);
void setCharacterReader(CharacterReader reader);

// Prints our own (UTF-8) text on standard output in the console's encoding,
// as a printf format with the given arguments.
void printMessage(const char* format, ...);
// Prints song bytes (names, excerpts) unchanged.
void printRaw(std::string_view bytes);

}  // namespace tarvo
