// The library's one call: a song from a file or from memory, its messages
// as data, its MIDI file written or handed back; and compilations at the
// same time in several threads, each as if it ran alone.
#include <tarvo/compiler.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/messages.h"
#include "e2e/e2e_support.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// The include defines the macro the song plays, and imports nothing: it
// must be found beside the base directory, not the current one.
constexpr const char* INCLUDE = "M: 1, O5 L8 C D E;\n";
constexpr const char* SONG = "N:inc.mml;\nP: T120 M1 R4 @5 C4;\n";

class CompileApi : public testing::Test {
  protected:
    TempDir dir;
    void SetUp() override { writeFile(dir.file("inc.mml"), INCLUDE); }

    // What the program makes of the song as a file in dir.
    std::string programOutput(const std::string& song) {
        writeFile(dir.file("cli.mml"), song);
        auto r = test::runTarvo({"cli.mml"}, dir.path());
        EXPECT_EQ(r.exitCode, 0) << r.out;
        return readFile(dir.file("cli.mid"));
    }
};

TEST_F(CompileApi, ASongInMemoryFindsItsIncludeInTheBaseDirectory) {
    const std::string expected = programOutput(SONG);
    CompileRequest request;
    request.sourceText = SourceText{SONG, "memory.mml"};
    request.baseDirectory = dir.path();
    request.midiInMemory = true;
    const CompileResult result = compile(request);
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.midi, expected);
    test::expectValidMidi(result.midi, "memory.mml");
    EXPECT_EQ(result.outputFile, "");
    EXPECT_FALSE(test::exists(dir.file("memory.mid")));
}

TEST_F(CompileApi, ASongFileIsWrittenWhereTheCommandLineWouldWriteIt) {
    const std::string expected = programOutput(SONG);
    writeFile(dir.file("song.mml"), SONG);
    CompileRequest request;
    request.options = {"/D48"};
    request.sourceFile = "song.mml";
    request.baseDirectory = dir.path();
    const CompileResult result = compile(request);
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.outputFile, dir.file("song.mid"));
    EXPECT_EQ(readFile(dir.file("song.mid")), expected);
}

TEST_F(CompileApi, MessagesComeAsRecordsToTheResultAndTheCallbackAlike) {
    std::vector<Diagnostic> seen;
    CompileRequest request;
    request.sourceText = SourceText{"P: C4 Q999 D4;\n", "broken.mml"};
    request.baseDirectory = dir.path();
    request.midiInMemory = true;
    request.onDiagnostic = [&](const Diagnostic& d) { seen.push_back(d); };
    const CompileResult result = compile(request);
    EXPECT_EQ(result.exitCode, EXIT_PASS2_FAILED);
    EXPECT_EQ(result.midi, "");
    ASSERT_EQ(seen.size(), result.diagnostics.size());
    std::vector<int> errors;
    for (const Diagnostic& d : result.diagnostics)
        if (d.kind == DiagnosticKind::Error) errors.push_back(d.number);
    EXPECT_EQ(errors, std::vector<int>{ERR_NUMBER_RANGE});
    EXPECT_EQ(result.diagnostics.front().kind, DiagnosticKind::Progress);
    EXPECT_EQ(result.diagnostics.back().fileName, dir.file("broken.mml"));
}

TEST_F(CompileApi, NothingToCompileIsTheUsageAndExit10) {
    const CompileResult result = compile(CompileRequest{});
    EXPECT_EQ(result.exitCode, EXIT_USAGE);
    ASSERT_FALSE(result.diagnostics.empty());
    EXPECT_NE(result.diagnostics.front().text.find("TARVO32"), std::string::npos);
}

// Songs whose output depends on state a run changes as it goes: Zel voices
// rewritten by S, an exclusive checksum carried from one message to the
// next, options set by the source, macros with arguments.
const char* const THREAD_SONGS[] = {
    "O: /Y1;\nS: 12, 1;\nP: , , , @12 O4 C4 D4;\n",
    "P: *F0(x41, CS, 1, 2, SS) C4 *F0(5, SS) D4;\n",
    "O: /D96 /F0;\nP: T120 O5 L8 C D E F;\n",
    "D: up, O\\1 C E G;\nP: 'up(4) 'up(5), L2 C;\n",
    "P: C4 Q999 D4;\nP: O9 C C C;\n",
};

CompileResult compileInMemory(const std::string& song, const std::string& base) {
    CompileRequest request;
    request.sourceText = SourceText{song, "thread.mml"};
    request.baseDirectory = base;
    request.midiInMemory = true;
    return compile(request);
}

TEST_F(CompileApi, CompilationsInTwoThreadsAtOnceGiveWhatEachGivesAlone) {
    std::vector<CompileResult> alone;
    for (const char* song : THREAD_SONGS) alone.push_back(compileInMemory(song, dir.path()));
    constexpr int ROUNDS = 20;
    std::vector<std::string> faults[2];
    auto worker = [&](int thread) {
        for (int round = 0; round < ROUNDS; ++round) {
            // The two threads go through the songs in opposite orders.
            for (std::size_t k = 0; k < std::size(THREAD_SONGS); ++k) {
                const std::size_t i = thread == 0 ? k : std::size(THREAD_SONGS) - 1 - k;
                const CompileResult r = compileInMemory(THREAD_SONGS[i], dir.path());
                bool same = r.exitCode == alone[i].exitCode && r.midi == alone[i].midi &&
                            r.diagnostics.size() == alone[i].diagnostics.size();
                for (std::size_t m = 0; same && m < r.diagnostics.size(); ++m)
                    same = r.diagnostics[m].text == alone[i].diagnostics[m].text &&
                           r.diagnostics[m].line == alone[i].diagnostics[m].line;
                if (!same) faults[thread].push_back("song " + std::to_string(i) + ", round " + std::to_string(round));
            }
        }
    };
    std::thread first(worker, 0), second(worker, 1);
    first.join();
    second.join();
    EXPECT_EQ(faults[0], std::vector<std::string>{});
    EXPECT_EQ(faults[1], std::vector<std::string>{});
    EXPECT_EQ(alone[0].exitCode, 0);
    EXPECT_EQ(alone[4].exitCode, EXIT_PASS2_FAILED);
}

}  // namespace
}  // namespace tarvo
