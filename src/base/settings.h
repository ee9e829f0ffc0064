// What one compilation is asked to do: file names and every option setting,
// from the configuration file, the command line and the song's O statements.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarvo {

// Bits of Settings::optionFlags.
constexpr unsigned FLAG_PERCENT_PORTAMENTO = 1;   // /P
constexpr unsigned FLAG_BARE_I = 2;               // /I (recorded only)
constexpr unsigned FLAG_HIDE_STEP_MISMATCH = 4;   // /SN
constexpr unsigned FLAG_IGNORE_ERRORS = 8;        // /IE
constexpr unsigned FLAG_MARK = 16;                // /MARK (recorded only)
constexpr unsigned FLAG_EW = 32;                  // /EW (recorded only)
constexpr unsigned FLAG_PAUSE_ON_MESSAGE = 64;    // /EP

// Bits of Settings::resetMessages.
constexpr int RESET_GM = 1;   // /RM
constexpr int RESET_GS = 2;   // /RS
constexpr int RESET_XG = 4;   // /RX

constexpr int SSG_INIT_CAPACITY = 160;

// Steps of a quarter note unless /D sets another.
constexpr int DEFAULT_RESOLUTION = 48;

// Zel compatibility levels (/Y) from which the dialect's volume-like
// velocity and its tempo-bound volume envelopes take effect.
constexpr int ZEL_VOLUME_LEVEL = 2;
constexpr int ZEL_ENVELOPE_LEVEL = 3;

struct Settings {
    Settings();

    std::string sourceName;
    std::string workDir;
    std::string outputName;
    // The program's own path, the first command-line word: the
    // configuration file and includes not found nearby are looked for in
    // its directory, unless programDirectory names another.
    std::string programPath;
    std::optional<std::string> programDirectory;
    // Where relative names of includes, imports and the output resolve;
    // empty for the current directory.
    std::string baseDirectory;
    int compatLevel = 0;
    int resolution = DEFAULT_RESOLUTION;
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
    // The lint warnings are on.
    bool lint = false;
    // Pass 2 keeps where each note-on came from, for pass 3 to hand on.
    bool recordSourceMap = false;
};

}  // namespace tarvo
