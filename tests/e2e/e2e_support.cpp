/*
 * Runs songs through the real program and checks what comes out. A song's text is written to a
 * scratch directory and compiled with a separate directory for temporary files; a MIDI file from a
 * successful run then goes through the strict reader. On top of that, the listing check compares
 * exit code, messages and events with what a test expects, and asks midicsv for a second opinion
 * where it is installed. Two environment variables can name directories in which outputs are kept,
 * and both are off when unset or empty.
 */
#include "e2e/e2e_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "smf/smf_check.h"
#include "smf/smf_dump.h"

namespace tarvo::test {

namespace {

// Tries each directory of PATH in turn and skips empty entries: "/usr/bin::/bin" gives two tries.
// An unset PATH counts as empty, so nothing is found.
bool onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// The test's name, fit for a file name.
std::string currentTestKey() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string key = test == nullptr ? "outside-a-test"
                                      : std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised tests have slashes in their names, which would read as directories:
    // "Songs/BoundCase" becomes "Songs_BoundCase".
    std::replace(key.begin(), key.end(), '/', '_');
    return key;
}

// With TARVO_RECORD_OUTPUTS naming a directory, every song's messages and
// MIDI file are kept there under the test's name, so that two builds can be
// compared byte for byte over the whole suite (bench/equivalence.sh).
void recordOutputs(const TempDir& cwd, const std::string& name, const RunResult& run) {
    const char* dir = std::getenv("TARVO_RECORD_OUTPUTS");
    if (dir == nullptr || *dir == '\0') return;
    std::string key = currentTestKey() + "." + name;
    // The song's name was added after the key was cleaned, so slashes are replaced once more.
    std::replace(key.begin(), key.end(), '/', '_');
    const std::string base = std::string(dir) + "/" + key;
    // The scratch directory's name differs from run to run.
    std::string messages = run.out;
    for (std::size_t at; (at = messages.find(cwd.path())) != std::string::npos;)
        messages.replace(at, cwd.path().size(), "<dir>");
    // The exit code goes on the first line, so a comparison of two builds also shows a changed
    // code.
    writeFile(base + ".out", std::to_string(run.exitCode) + "\n" + messages);
    const std::string midi = cwd.file(name + ".mid");
    if (exists(midi)) writeFile(base + ".mid", readFile(midi));
}

void keepMidi(const std::string& bytes) {
    const char* dir = std::getenv("TARVO_KEEP_MIDI_DIR");
    if (dir == nullptr || *dir == '\0') return;
    // ctest runs each test in a process of its own, so the test's name and
    // a count within it make the name unique.
    static int kept = 0;
    writeFile(std::string(dir) + "/" + currentTestKey() + "." + std::to_string(++kept) + ".mid", bytes);
}

}  // namespace

void expectValidMidi(const std::string& bytes, const std::string& what) {
    // Kept before the check, so that bytes the reader rejects can still be looked at.
    keepMidi(bytes);
    const SmfFault fault = checkSmf(bytes);
    EXPECT_TRUE(fault.ok()) << "the strict reader rejects " << what << ": " << fault.text();
}

void expectValidMidiFile(const std::string& path) {
    if (!exists(path)) {
        // The failure does not end the test, so the return is needed to keep a missing file from
        // being read.
        ADD_FAILURE() << "no MIDI file " << path;
        return;
    }
    expectValidMidi(readFile(path), path);
}

std::string trimRight(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.pop_back();
    return text;
}

// Makes line ends and trailing blanks irrelevant to a comparison: "a \r\n\n" and "a" both become
// "a\n". Blank lines inside the text stay.
std::string normalised(const std::string& text) {
    std::istringstream in(text);
    std::string line, result;
    while (std::getline(in, line)) result += trimRight(line) + "\n";
    while (result.size() >= 2 && result.compare(result.size() - 2, 2, "\n\n") == 0) result.pop_back();
    return result == "\n" ? "" : result;
}

SongRun compileSong(const TempDir& cwd, const std::string& name, const std::string& source,
                    std::vector<std::string> args) {
    TempDir work;
    writeFile(cwd.file(name + ".mml"), source);
    args.push_back(name + ".mml");
    SongRun song;
    song.run = runTarvo(args, cwd.path(), {"TMP=" + work.path(), "TEMP=", "TMPDIR=", "NO_COLOR="});
    // Must be read before work goes out of scope at the end of the function.
    song.tempFilesLeft = !work.entries().empty();
    recordOutputs(cwd, name, song.run);
    // A failed run need not leave a file, so only exit code 0 calls for one.
    if (song.run.exitCode == 0) expectValidMidiFile(cwd.file(name + ".mid"));
    return song;
}

void checkWithMidicsv(const std::string& midi) {
    if (!onPath("midicsv")) {
        std::cout << "note: midicsv is not on PATH; its check of " << midi << " is skipped\n";
        return;
    }
    int status = std::system(("midicsv '" + midi + "' >/dev/null 2>&1").c_str());
    // Both parts are needed: a midicsv ended by a signal has no exit code to trust.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "midicsv rejects " << midi;
}

void expectSongListing(const TempDir& cwd, const std::string& name, const std::vector<std::string>& args,
                       const std::string& source, int exitCode, const std::vector<std::string>& printed,
                       const char* listing) {
    SongRun song = compileSong(cwd, name, source, args);
    const std::string& out = song.run.out;
    EXPECT_EQ(song.run.exitCode, exitCode) << out;
    EXPECT_FALSE(song.tempFilesLeft) << "temporary files left behind";
    // An empty list is the strict case and forbids every numbered message. Otherwise each text
    // must appear, and further messages are allowed.
    if (printed.empty()) {
        EXPECT_EQ(out.find("[Error "), std::string::npos) << out;
        EXPECT_EQ(out.find("[Warning "), std::string::npos) << out;
    }
    for (const std::string& text : printed) EXPECT_NE(out.find(text), std::string::npos) << out;
    const std::string midi = cwd.file(name + ".mid");
    // A null listing says that no file may exist, not that its content is left unchecked.
    if (listing == nullptr) {
        EXPECT_FALSE(exists(midi));
        return;
    }
    if (!exists(midi)) {
        ADD_FAILURE() << "no MIDI file written\n" << out;
        return;
    }
    SmfDump dump = dumpSmf(readFile(midi));
    EXPECT_TRUE(dump.ok()) << dump.error;
    EXPECT_EQ(normalised(dump.listing), normalised(listing));
    checkWithMidicsv(midi);
}

}  // namespace tarvo::test
