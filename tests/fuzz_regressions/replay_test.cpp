// Every input that a fuzz target once failed on, replayed in this process
// the way the target runs it: each must end with one of the program's exit
// codes and leave no file behind (and, in the sanitizer build, run clean).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_harness.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// A target that never failed has no directory of its own.
std::vector<fs::path> inputsIn(const char* kind) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(TARVO_SOURCE_DIR) / "tests/fuzz_regressions" / kind;
    if (!fs::is_directory(dir)) return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

template <typename Run>
void replayAll(const char* kind, Run run) {
    const std::vector<fs::path> files = inputsIn(kind);
    if (files.empty()) GTEST_SKIP() << "no saved " << kind << " inputs";
    fuzz::Sandbox sandbox;
    for (const fs::path& file : files) {
        const std::string bytes = test::readFile(file.string());
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int exitCode = run(sandbox, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fuzz::isRunExitCode(exitCode)) << file.filename() << " ended with " << exitCode;
        EXPECT_EQ(sandbox.strayFiles(), std::vector<std::string>{}) << file.filename();
    }
}

TEST(FuzzRegressions, CompileInputs) {
    replayAll("compile", [](fuzz::Sandbox& s, const std::uint8_t* data, std::size_t size) {
        return s.compileSource(data, size);
    });
}

TEST(FuzzRegressions, ImportInputs) {
    replayAll("import", [](fuzz::Sandbox& s, const std::uint8_t* data, std::size_t size) {
        return s.importMidi(data, size);
    });
}

}  // namespace
}  // namespace tarvo
