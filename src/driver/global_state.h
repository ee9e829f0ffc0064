// The one global object: file names, the live streams and stores of the
// run, the current pass and line, and every option setting.
#pragma once

#include <cstdint>
#include <string>

namespace tarvo {

class SourceStream;
class ExpansionStream;
class EventStore;
class MacroTable;
struct LabelTable;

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

struct GlobalState {
    GlobalState();
    ~GlobalState();
    GlobalState(const GlobalState&) = delete;
    GlobalState& operator=(const GlobalState&) = delete;

    // Back to the state before a run: settings at their defaults, every
    // stream and store released. Lets the compiler run more than once in
    // one process.
    void reset();
    // Destroys whatever streams and stores still exist (their temporary
    // files go with them).
    void releaseAll();

    int passNumber = 0;
    std::string sourceName;
    std::string workDir;
    std::string outputName;
    long lineNumber = 0;
    SourceStream* sourceStream = nullptr;
    ExpansionStream* expansionStream = nullptr;
    EventStore* eventStore = nullptr;
    MacroTable* macroTable = nullptr;
    LabelTable* labelTable = nullptr;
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

// Ends the process at once with the given exit code (errors 14 and 16, a
// failed output file). The global state's destruction removes the
// temporary files.
[[noreturn]] void terminateRun(int exitCode);

}  // namespace tarvo
