// The configuration file and name resolution.
#pragma once

#include <string>

#include "base/file_search.h"

namespace tarvo {

struct GlobalState;

constexpr const char* CONFIG_FILE_NAME = "Tarvo.cfg";
constexpr int CONFIG_MAX_BYTES = 4048;
constexpr int CONFIG_MAX_WORDS = 63;

// Copies programWord into programPath, then reads and applies Tarvo.cfg.
void readConfiguration(GlobalState& state, const char* programWord);

// Full paths and default extensions for the source and output names.
// 0 on success, -1 after reporting error 3 or 4.
int resolveNames(GlobalState& state);

}  // namespace tarvo
