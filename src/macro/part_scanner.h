// Pass 1's writing side and its reader of part statements.
//
// SourceEcho copies source bytes into the expansion text: bytes of 26 and
// up unchanged, line feeds with a line marker in front, every other control
// byte dropped, so that a 0x00 or 0x01 in the expansion text always begins
// a marker. PartScanner copies the body of a P statement through it and
// expands the macro calls on the way.
#pragma once

#include <cstdint>

namespace tarvo {

class Diagnostics;
class SourceStream;
class ExpansionStream;
class MacroTable;
struct MacroFrame;

class SourceEcho {
  public:
    SourceEcho(Diagnostics& diagnostics, SourceStream& source, ExpansionStream& out)
        : diagnostics(diagnostics), source(source), out(out) {}

    // One byte through getChar, copied; returns it.
    int echoChar();
    // echoChar until a non-blank byte (copied too), which is returned.
    int echoNextNonBlank();
    // echoChar up to and including b, or to the end of the file.
    int echoTo(int b);
    // The line marker (while markers are on), then LF.
    void writeNewline();
    // The column marker, while markers are on.
    void writeColumnMarker();
    // ";" (with a '"' before it inside a string).
    void closeStatement();
    // The body up to and including its end, copied.
    void copyStatement();
    // The body up to its end, dropped; then closeStatement.
    void skipStatement();

    // The file is used up and no macro is playing. getChar then gives 0
    // forever, so every loop that waits for a byte also asks this. A macro
    // always ends in time: its stored text ends with the statement end.
    bool atFileEnd() const;
    // Error 23 when a statement is cut off by the end of its file.
    void reportCutOff();

    Diagnostics& diagnostics;
    SourceStream& source;
    ExpansionStream& out;
};

// Macro starts allowed while the file stands at one position. A call at
// the very end of a macro's text pops that macro (the number's lookahead
// reads its ';') before the new one starts, so a macro that calls itself
// there never nests deeper and would otherwise play for ever.
constexpr int MAX_CALLS_AT_ONE_POSITION = 65536;

class PartScanner {
  public:
    PartScanner(Diagnostics& diagnostics, SourceStream& source, ExpansionStream& out, MacroTable& macros);
    virtual ~PartScanner() = default;

    // Copies one P statement's body up to and including its ';'; 0.
    int scanPart();
    // Starts numbered macro n (error 8 outside 0..799).
    void callNumbered(std::int32_t n);
    // Reads the argument list that follows the name and starts the macro.
    void callNamed(const char* name);

  private:
    // Counts a macro start; false (error 32 once) when too many have
    // started at this file position.
    bool mayStartMacro();
    void takeBackCopiedByte();
    void copyPlainBytes();
    void dropColonOrComment();
    // False when the macro must not start (0x1A, or the end of the file).
    bool readArguments(MacroFrame& frame);

    Diagnostics& diagnostics_;
    SourceEcho echo_;
    SourceStream& source_;
    MacroTable& macros_;
    int callPosition_ = -1;
    std::int32_t callStart_ = -1;  // the file offset of the call being read
    int callsHere_ = 0;
};

}  // namespace tarvo
