// The configuration file and name resolution.
#pragma once

#include <string>

#include "base/file_search.h"

namespace tarvo {

class Diagnostics;
struct Settings;

constexpr const char* CONFIG_FILE_NAME = "Tarvo.cfg";
// The output name that stands for standard output (the MIDI file is then
// made in memory and the command line writes it out).
constexpr const char* STANDARD_OUTPUT_NAME = "-";
constexpr int CONFIG_MAX_BYTES = 4048;
constexpr int CONFIG_MAX_WORDS = 63;

// Reads and applies Tarvo.cfg, found nearby or in the program's directory.
void readConfiguration(Settings& settings, Diagnostics& diagnostics);

// Full paths and default extensions for the source and output names.
// 0 on success, -1 after reporting error 3 or 4.
int resolveNames(Settings& state, Diagnostics& diagnostics);

}  // namespace tarvo
