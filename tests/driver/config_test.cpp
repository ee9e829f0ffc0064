/*
 * Exercises how settings come together before a compilation: a configuration file is read,
 * command-line words are laid over it, files are searched for and the source and output names are
 * completed. The fixture gives each test an empty working directory and a separate program
 * directory, because the search looks in both and relative names depend on the current one. Tests
 * write files there, call the function and then inspect the settings, the error number or the path
 * found. Settings accumulate over calls, so a check that needs defaults takes a fresh
 * TestCompilation. The current directory belongs to the whole process, so these tests cannot share
 * a process with others running in parallel threads.
 */
#include "driver/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "base/options.h"
#include "base/settings.h"
#include "platform/files.h"
#include "support/test_compilation.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Runs each test in a fresh current directory, with a program directory of
// its own beside it.
class TempDirTest : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string of its own
        // and not a temporary.
        std::string pattern = (fs::temp_directory_path() / "tarvo-config-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        work = root / "work";
        programDir = root / "prog";
        fs::create_directories(work);
        fs::create_directories(programDir);
        // Saved before the change of directory, for TearDown to return to.
        previousDir = fs::current_path();
        fs::current_path(work);
        // Read back from the system instead of copied from work: the temporary directory may be
        // reached through a symbolic link, and the expected absolute paths must have the resolved
        // form.
        cwd = fs::current_path().string();
        state.programPath = "tarvo32";
        state.programDirectory = programDir.string();
    }

    // Leaves the directory before deleting it, so the process is never left in one that no longer
    // exists.
    void TearDown() override {
        fs::current_path(previousDir);
        fs::remove_all(root);
    }

    static void writeFile(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

    // The words are taken by value because argv needs writable characters; the pointers are good
    // only until this function returns. The first word stands for the program name, as in main.
    void parseCommandLine(std::vector<std::string> words) {
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        parseOptions(state, diagnostics, static_cast<int>(argv.size()), argv.data());
    }

    fs::path root, work, programDir, previousDir;
    std::string cwd;
    test::TestCompilation compilation;
    // The two references point into compilation, which therefore has to be declared before them.
    Settings& state = compilation.settings;
    Diagnostics& diagnostics = compilation.diagnostics;
};

// The empty classes only give the tests two suite names over one fixture.
class ConfigFile : public TempDirTest {};
class NameResolution : public TempDirTest {};

TEST_F(ConfigFile, CommandLineOverridesConfiguration) {
    writeFile(work / CONFIG_FILE_NAME, "/D96 /F0\nsong.mml out.mid\n");
    state.programPath = "bin/tarvo32";
    readConfiguration(state, diagnostics);
    EXPECT_EQ(state.programPath, "bin/tarvo32");
    EXPECT_EQ(state.resolution, 96);
    EXPECT_EQ(state.smfFormat, 0);
    EXPECT_EQ(state.sourceName, "song.mml");
    EXPECT_EQ(state.outputName, "out.mid");

    // The order of calls decides which value wins: the later one. What the command line does not
    // mention, here the format and the output name, keeps its value from the file.
    parseCommandLine({"tarvo32", "/D120", "other.mml"});
    EXPECT_EQ(state.resolution, 120);
    EXPECT_EQ(state.smfFormat, 0);
    EXPECT_EQ(state.sourceName, "other.mml");
    EXPECT_EQ(state.outputName, "out.mid");
}

TEST_F(ConfigFile, AnyBlankSeparatesAndTheLastWordNeedsNoLineEnd) {
    writeFile(work / CONFIG_FILE_NAME, "\r\n  /XV\t/TP16\r\n\v\f/D96");
    readConfiguration(state, diagnostics);
    EXPECT_EQ(state.xController, 7);
    EXPECT_EQ(state.pitchBendPeriod, 16);
    EXPECT_EQ(state.resolution, 96);
}

TEST_F(ConfigFile, CurrentDirectoryFirstThenProgramDirectory) {
    writeFile(programDir / CONFIG_FILE_NAME, "/D77");
    readConfiguration(state, diagnostics);
    EXPECT_EQ(state.resolution, 77);

    writeFile(work / CONFIG_FILE_NAME, "/D96");
    // The first settings already hold 77, so a fresh set shows what one reading gives while both
    // files exist.
    test::TestCompilation second;
    second.settings.programPath = "tarvo32";
    second.settings.programDirectory = programDir.string();
    readConfiguration(second.settings, second.diagnostics);
    EXPECT_EQ(second.settings.resolution, 96);
}

TEST_F(ConfigFile, MissingFileIsSilent) {
    testing::internal::CaptureStdout();
    readConfiguration(state, diagnostics);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(diagnostics.errorNumber, 0);
    // 48 is the resolution that stands when nothing sets one.
    EXPECT_EQ(state.resolution, 48);
}

TEST_F(ConfigFile, TextEndsAfterItsLimitInBytes) {
    // "/D961" straddles the limit, so only "/D96" is read; "/F0" lies beyond.
    std::string text = "/P";
    // Pads the text to 4 bytes short of the limit. The four characters of /D96 then fill it
    // exactly, and the 1 is the first byte beyond.
    text.append(CONFIG_MAX_BYTES - 4 - text.size(), ' ');
    text += "/D961 /F0";
    writeFile(work / CONFIG_FILE_NAME, text);
    readConfiguration(state, diagnostics);
    EXPECT_EQ(state.optionFlags, FLAG_PERCENT_PORTAMENTO);
    EXPECT_EQ(state.resolution, 96);
    EXPECT_EQ(state.smfFormat, 1);
}

TEST_F(ConfigFile, WordsAfterTheLimitAreIgnored) {
    std::string text;
    // One word less than the limit, so /D96 is the last word that counts and /F0 the first that
    // does not.
    for (int i = 1; i < CONFIG_MAX_WORDS; ++i) text += "/E\n";
    text += "/D96 /F0\n";
    writeFile(work / CONFIG_FILE_NAME, text);
    readConfiguration(state, diagnostics);
    EXPECT_EQ(state.resolution, 96);
    EXPECT_EQ(state.smfFormat, 1);
}

TEST_F(ConfigFile, SearchRule) {
    std::string found;
    // Only the file part is looked for beside the program.
    writeFile(programDir / "inc.mml", "x");
    // On success the caller owns the descriptor and has to close it; found receives the full path.
    int fd = findAndOpen(state, "nowhere/inc.mml", found);
    ASSERT_GE(fd, 0);
    closeFile(fd);
    EXPECT_EQ(found, (programDir / "inc.mml").string());

    EXPECT_EQ(findAndOpen(state, "absent.mml", found), FIND_NOT_FOUND);

    // Names from songs: Windows separators and letter case.
    writeFile(work / "Sub" / "Song.MML", "x");
    EXPECT_EQ(findAndOpen(state, "sub\\song.mml", found), FIND_NOT_FOUND);
    // The last argument turns on the lenient reading of names: a backslash separates directories
    // and letter case is ignored. The same name fails without it just above.
    fd = findAndOpen(state, "sub\\song.mml", found, true);
    ASSERT_GE(fd, 0);
    closeFile(fd);
    EXPECT_EQ(found, cwd + "/Sub/Song.MML");
}

TEST_F(ConfigFile, FoundButNotOpenable) {
    // Permission bits do not stop root, so the open would succeed and the test would fail for no
    // reason.
    if (geteuid() == 0) GTEST_SKIP() << "root opens any file";
    writeFile(work / "locked.mml", "x");
    ASSERT_EQ(chmod("locked.mml", 0), 0);
    std::string found;
    EXPECT_EQ(findAndOpen(state, "locked.mml", found), FIND_NOT_OPENABLE);
    // The path is filled in although the open failed, so a message can name the file that was
    // found.
    EXPECT_EQ(found, cwd + "/locked.mml");
}

struct NameCase {
    std::string source, output;
    std::string wantSource, wantOutput;  // relative to the current directory
    int wantError;
};

TEST_F(NameResolution, Cases) {
    const std::string parent = fs::path(cwd).parent_path().string();
    // Far longer than any name used here, to be refused as a source and then as an output.
    const std::string tooLong(5000, 'a');
    // Only a dot in the last part of a path counts as an extension, so v1.2/song still gets .mml.
    // A trailing dot means no extension and is dropped: a.b. becomes a.b, and the output then
    // replaces .b and gives a.mid. A given output name gets no extension added.
    const std::vector<NameCase> cases = {
        {"song", "", "/song.mml", "/song.mid", 0},
        {"song.txt", "", "/song.txt", "/song.mid", 0},
        {"v1.2/song", "", "/v1.2/song.mml", "/v1.2/song.mid", 0},
        {"song.", "", "/song", "/song.mid", 0},
        {"a.b.", "", "/a.b", "/a.mid", 0},
        {"sub/song", "out.mid", "/sub/song.mml", "/out.mid", 0},
        {"./sub/../song.mml", "out", "/song.mml", "/out", 0},
        {"", "", "", "", ERR_NO_FILE_NAME},
        {tooLong, "", tooLong, "", ERR_INVALID_FILE_NAME},
        {"song", tooLong, "", tooLong, ERR_INVALID_FILE_NAME},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE("source [" + c.source.substr(0, 20) + "] output [" + c.output.substr(0, 20) + "]");
        test::TestCompilation run;
        Settings& s = run.settings;
        s.sourceName = c.source;
        s.outputName = c.output;
        // Keeps the expected error messages out of the test log.
        testing::internal::CaptureStdout();
        const int result = resolveNames(s, run.diagnostics);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(run.diagnostics.errorNumber, c.wantError);
        if (c.wantError != 0) {
            EXPECT_EQ(result, -1);
            // The name that failed is left as given.
            if (!c.wantSource.empty()) {
                EXPECT_EQ(s.sourceName, c.wantSource);
            }
            if (!c.wantOutput.empty()) {
                EXPECT_EQ(s.outputName, c.wantOutput);
            }
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(s.sourceName, cwd + c.wantSource);
        EXPECT_EQ(s.outputName, cwd + c.wantOutput);
    }

    test::TestCompilation up;
    up.settings.sourceName = "../up/song";
    // The directory up is never created: completing a name does not need it to exist.
    ASSERT_EQ(resolveNames(up.settings, up.diagnostics), 0);
    EXPECT_EQ(up.settings.sourceName, parent + "/up/song.mml");
    EXPECT_EQ(up.settings.outputName, parent + "/up/song.mid");
}

}  // namespace
}  // namespace tarvo
