// Whole files in and out for the small programs beside the compiler: an
// input read at once (standard input for "-"), an output written at once
// that takes its name only when complete (standard output for "-").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo {

// The whole input, or false when it cannot be opened or read (a
// directory). Reading stops just past maxBytes, so that a huge file costs
// no memory and its reader can refuse it as too large.
bool readWholeInput(const std::string& path, std::string& bytes, std::size_t maxBytes = SIZE_MAX);

// The bytes to standard output for "-" (or no name), else to the file: a
// failed run leaves any earlier file of that name as it was.
bool writeWholeOutput(const std::string& path, std::string_view bytes);

}  // namespace tarvo
