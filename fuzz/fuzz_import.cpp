// libFuzzer target: the input is a MIDI file that a small song imports.
#include <cstddef>
#include <cstdint>

#include "fuzz_target_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvo::fuzz::checkRun(tarvo::fuzz::sandbox().importMidi(data, size));
    return 0;
}
