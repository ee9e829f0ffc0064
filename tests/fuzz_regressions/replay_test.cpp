// Every input that a fuzz target once failed on, replayed in this process
// the way the target runs it: each must end with one of the program's exit
// codes, leave no file behind, write a file the strict reader accepts when
// it exits 0, stay within a bound of messages and time (the kept error
// floods must not come back), and, in the sanitizer build, run clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/fuzz_harness.h"
#include "base/limits.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// A run prints at most DIAGNOSTIC_LIMIT diagnostics; error 14 takes the
// place of the next and ends it. A flood past that count means the cap is
// gone. The count is exact on any machine, where a time is not.
constexpr std::size_t MESSAGE_BOUND = DIAGNOSTIC_LIMIT + 1;
// A backstop for a flood that runs long without printing. The slowest kept
// flood takes under half a second in the normal build and up to about 9 in
// the sanitizer build on a busy machine; a flood without its cap runs on
// until the test's own timeout.
constexpr double SECONDS_BOUND = 30;

std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
    return count;
}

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
        const auto start = std::chrono::steady_clock::now();
        const int exitCode = run(sandbox, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fuzz::isRunExitCode(exitCode)) << file.filename() << " ended with " << exitCode;
        EXPECT_EQ(sandbox.strayFiles(), std::vector<std::string>{}) << file.filename();
        EXPECT_EQ(sandbox.outputFault(exitCode), "") << file.filename();
        EXPECT_LE(countOf(out, "[Error ") + countOf(out, "[Warning "), MESSAGE_BOUND) << file.filename();
        EXPECT_LT(took.count(), SECONDS_BOUND) << file.filename();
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
