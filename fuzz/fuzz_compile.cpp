// libFuzzer target: the input is an MML source, compiled through all three
// passes in this process.
#include <cstddef>
#include <cstdint>

#include "fuzz_target_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvo::fuzz::checkRun(tarvo::fuzz::sandbox().compileSource(data, size));
    return 0;
}
