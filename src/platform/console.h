// Console services: the encoding messages are printed in, colours, the
// /EP key press. Every text the program prints goes through here.
#pragma once

#include <string>
#include <string_view>

namespace tarvo {

enum class ConsoleEncoding { Utf8, ShiftJis };

// Sets the locale from the environment and decides the console encoding
// (Shift-JIS when the locale's code set is a Shift-JIS variant) and whether
// colours are printed (not when NO_COLOR is set and not empty).
void initConsole();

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

// The colour escape sequence, or "" when colours are off.
const char* colour(const char* escapeSequence);

// Raw output of bytes already in the console's encoding.
void writeOut(std::string_view bytes);
void writeErr(std::string_view bytes);

// Waits for one key press on the controlling terminal, without echo.
// Returns at once when there is no terminal.
void waitForKeyPress();

}  // namespace tarvo
