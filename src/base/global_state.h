// The one global object: file names, the streams of the run (observed, not
// owned), the current pass and line, and every option setting.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

class SourceStream;
class ExpansionStream;
class MacroTable;

// Bits of GlobalState::optionFlags.
constexpr unsigned FLAG_PERCENT_PORTAMENTO = 1;   // /P
constexpr unsigned FLAG_BARE_I = 2;               // /I (recorded only)
constexpr unsigned FLAG_HIDE_STEP_MISMATCH = 4;   // /SN
constexpr unsigned FLAG_IGNORE_ERRORS = 8;        // /IE
constexpr unsigned FLAG_MARK = 16;                // /MARK (recorded only)
constexpr unsigned FLAG_EW = 32;                  // /EW (recorded only)
constexpr unsigned FLAG_PAUSE_ON_MESSAGE = 64;    // /EP

// Bits of GlobalState::resetMessages.
constexpr int RESET_GM = 1;   // /RM
constexpr int RESET_GS = 2;   // /RS
constexpr int RESET_XG = 4;   // /RX

constexpr int SSG_INIT_CAPACITY = 160;

// Zel compatibility levels (/Y) from which the dialect's volume-like
// velocity and its tempo-bound volume envelopes take effect.
constexpr int ZEL_VOLUME_LEVEL = 2;
constexpr int ZEL_ENVELOPE_LEVEL = 3;

struct GlobalState {
    GlobalState();
    GlobalState(const GlobalState&) = delete;
    GlobalState& operator=(const GlobalState&) = delete;

    // Back to the state before a run: settings at their defaults, no
    // stream observed. Lets the compiler run more than once in one process.
    void reset();

    int passNumber = 0;
    std::string sourceName;
    std::string workDir;
    std::string outputName;
    long lineNumber = 0;
    // The diagnostics take their excerpts from these. They only observe:
    // the run (runCompiler) owns both streams, and pass 1's expander its
    // macro table; each owner clears its pointer when it lets go.
    SourceStream* sourceStream = nullptr;
    ExpansionStream* expansionStream = nullptr;
    MacroTable* macroTable = nullptr;
    int compatLevel = 0;
    int resolution = 48;
    int smfFormat = 1;
    int stepCheckLevel = 32;
    int pitchBendPeriod = 32;
    int tempoPeriod = 4;
    int controlChangeLevel = 2;
    int resetMessages = 0;
    int xController = 11;
    std::uint8_t ssgInitMessage[SSG_INIT_CAPACITY] = {};
    int ssgInitLength = 0;
    unsigned optionFlags = 0;

  private:
    void setDefaults();
};

extern GlobalState globalState;

// The program's own path, the first command-line word.
extern std::string programPath;

// Every mutable global of the compiler back to its value at program start,
// with every stream and store released: each run in a process starts alike.
void resetAllGlobals();

// Ends the run at once with the given exit code (errors 14 and 16, a
// failed output file). Inside runCompiler it unwinds to it, which releases
// everything and returns the code, so a process can compile again; outside
// a run (a test driving one stage by itself) it ends the process.
[[noreturn]] void terminateRun(int exitCode);

// True from terminateRun until the next run starts. Code that would write on
// the way out (the song context's end markers) must then write nothing: the
// store is full or its file refused data, and writing again would fail again
// inside a destructor.
bool runTerminated();

// What terminateRun throws while runCompiler runs; only runCompiler catches
// it. Not a std::exception, so no other handler mistakes it for an error.
struct RunTerminated {
    int exitCode;
};

// While on, terminateRun throws RunTerminated instead of ending the process.
void setTerminationUnwinds(bool on);

}  // namespace tarvo
