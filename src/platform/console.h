// Console services: the encoding messages are printed in, colours, the
// /EP key press. Every text the program prints goes through here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarvo {

enum class ConsoleEncoding { Utf8, ShiftJis };

// When the program colours its output. UnlessNoColor is how it always has:
// unless NO_COLOR is set. Auto only when the messages go to a terminal,
// NO_COLOR is unset and TERM is not "dumb".
enum class ColourChoice { UnlessNoColor, Always, Auto, Never };

// Sets the locale from the environment and decides the console encoding
// (Shift-JIS when the locale's code set is a Shift-JIS variant) and whether
// colours are printed.
void initConsole(ColourChoice colours = ColourChoice::UnlessNoColor);

// Messages and progress lines go to standard output, or, when the MIDI
// file goes there, to standard error.
void setMessagesToStandardError(bool on);

// True when the messages' locale is English: the first set and non-empty
// of LANGUAGE, LC_ALL, LC_MESSAGES and LANG begins with "en".
bool englishFromEnvironment();

ConsoleEncoding consoleEncoding();
void setConsoleEncoding(ConsoleEncoding encoding);  // tests, and initConsole
bool coloursEnabled();
void setColoursEnabled(bool on);

// True when the code set name (as nl_langinfo(CODESET) gives it) is a
// Shift-JIS variant: SHIFT_JIS, SJIS, CP932, WINDOWS-31J, any case.
bool isShiftJisCodeSet(std::string_view codeSet);

// Our own texts are kept in UTF-8; this gives them in the console's encoding.
std::string toConsole(std::string_view utf8);

// A line of the song's own bytes, made readable on the console: on a UTF-8
// console a line that is not valid UTF-8 is taken as CP932 and converted.
// Bytes that cannot be converted are shown as they are.
std::string songTextForConsole(std::string_view bytes);
bool isValidUtf8(std::string_view bytes);
// CP932 bytes as UTF-8; bytes that do not convert are kept as they are.
std::string cp932ToUtf8(std::string_view bytes);

// How song bytes are read for showing them: as UTF-8 when they are valid
// UTF-8, otherwise as CP932.
enum class SongText { Utf8, Cp932 };
SongText songTextKind(std::string_view bytes);
// The same for a line cut out of a longer one: a character cut off at
// either end (before a final line feed) does not count against UTF-8.
SongText songLineKind(std::string_view line);
// Bytes of the character at the start of rest when read as kind: 1 for an
// ASCII byte and for a byte that starts no whole character; 0 when rest is
// empty.
std::size_t characterLength(std::string_view rest, SongText kind);
// How a message shows a byte that is no part of a whole character: "<0x82>".
std::string byteNotation(unsigned char byte);
// Song bytes read as kind, in the console's encoding and always valid in
// it: on a Shift-JIS console CP932 is shown as it is and UTF-8 converted,
// on a UTF-8 console the other way round. A byte that is no part of a
// whole character shows as byteNotation gives it; a character the console
// cannot show becomes '?'.
std::string songTextForMessage(std::string_view bytes, SongText kind);

// The colour escape sequence, or "" when colours are off.
const char* colour(const char* escapeSequence);

// The escape sequences the program colours with.
constexpr const char* COLOUR_RESET = "\033[0m";
constexpr const char* HIGHLIGHT_ON = "\033[45m";   // magenta background: the spot a message names
constexpr const char* BANNER_COLOUR = "\033[33m";  // the program's name
constexpr const char* NESTED_FILE_COLOUR = "\033[34m";  // a nested file's name in pass 1

// Raw output of bytes already in the console's encoding: writeOut to the
// messages' stream.
void writeOut(std::string_view bytes);
void writeErr(std::string_view bytes);

// Waits for one key press on the controlling terminal, without echo.
// Returns at once when there is no terminal.
void waitForKeyPress();

}  // namespace tarvo
