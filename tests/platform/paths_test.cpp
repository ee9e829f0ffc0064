/*
 * Checks how paths are resolved, split, searched for and classified, and where the program and
 * work directories are found. Tests that touch files run inside a fresh temporary directory made
 * the current one, so relative names resolve against dir_ and nothing is left behind. The work
 * directory tests change environment variables instead, and their fixture restores them. Both
 * fixtures alter state of the whole process, so these tests must not run at the same time on
 * threads of one process.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// A fresh directory (its real path, without symbolic links) and, while the
// test runs, the current directory.
class PathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tarvo-paths-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // The resolved path is needed because the tests compare dir_ with paths built from the
        // current directory, which the system reports without symbolic links.
        dir_ = fs::canonical(pattern).string();
        // Must be read before the change of directory below, or TearDown would return to the
        // directory it is about to delete.
        saved_ = fs::current_path();
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Leave the directory before deleting it, so that the process does not go on with a
        // current directory that no longer exists.
        fs::current_path(saved_);
        fs::remove_all(dir_);
    }
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete when this returns.
    static void touch(const std::string& path) { std::ofstream(path) << "x"; }

    std::string dir_;

private:
    fs::path saved_;
};

// Folds the success flag and the result into one string, so a failure shows up in a plain
// comparison. The starting value also exposes a call that reports success without storing a path.
std::string full(const std::string& name) {
    std::string result = "(failed)";
    return fullPath(name, result) ? result : "(failed)";
}

// None of these files or directories is created, so the names must be resolved as text: in
// a/./b/../c the dot goes away and b is cancelled by the two dots after it, which leaves a/c.
TEST_F(PathsTest, FullPathOfRelativeNames) {
    EXPECT_EQ(full("song.mml"), dir_ + "/song.mml");
    EXPECT_EQ(full("."), dir_);
    EXPECT_EQ(full(".."), fs::path(dir_).parent_path().string());
    EXPECT_EQ(full("a/./b/../c"), dir_ + "/a/c");
    EXPECT_EQ(full("./a//b"), dir_ + "/a/b");
}

// A slash at the end of the input is kept, as in out/, but a final . or .. leaves none behind. At
// the root .. has nothing to remove and stays there, so /../../x gives /x.
TEST_F(PathsTest, FullPathTrailingComponents) {
    EXPECT_EQ(full("a/b/.."), dir_ + "/a");
    EXPECT_EQ(full("a/b/."), dir_ + "/a/b");
    EXPECT_EQ(full("out/"), dir_ + "/out/");
    EXPECT_EQ(full("/.."), "/");
    EXPECT_EQ(full("/../../x"), "/x");
    EXPECT_EQ(full("/"), "/");
}

TEST_F(PathsTest, FullPathFailures) {
    EXPECT_EQ(full(""), "(failed)");
    // PATH_MAX letters are too long with the root in front, and also as a relative name, where the
    // current directory is added to them.
    EXPECT_EQ(full("/" + std::string(PATH_MAX, 'a')), "(failed)");
    EXPECT_EQ(full(std::string(PATH_MAX, 'a')), "(failed)");
    // Only the result counts: a long name that resolves short is fine.
    EXPECT_EQ(full("/" + std::string(PATH_MAX, 'a') + "/../x"), "/x");
}

TEST(SplitPathTest, Cases) {
    struct Case {
        const char* path;
        const char* dir;
        const char* base;
        const char* ext;
    };
    // In each case dir, base and ext joined together give the path back. The extension starts at
    // the last dot of the last component, so a/b.c.d has .d, while a dot in a directory name does
    // not count. A dot that begins the name starts no extension either: .profile and .. are all
    // base.
    for (const Case& c : {Case{".profile", "", ".profile", ""}, Case{"dir.v1/song", "dir.v1/", "song", ""},
                          Case{"a/b.c.d", "a/", "b.c", ".d"}, Case{"noext", "", "noext", ""},
                          Case{"/home/me/song.mml", "/home/me/", "song", ".mml"},
                          Case{"d/.hidden.mml", "d/", ".hidden", ".mml"}, Case{"d/..", "d/", "..", ""},
                          Case{"song.", "", "song", "."}, Case{"dir/", "dir/", "", ""}}) {
        PathParts parts = splitPath(c.path);
        EXPECT_EQ(parts.dir, c.dir) << c.path;
        EXPECT_EQ(parts.base, c.base) << c.path;
        EXPECT_EQ(parts.ext, c.ext) << c.path;
    }
}

TEST_F(PathsTest, DirectoriesAndFiles) {
    touch("file");
    fs::create_directory("sub");
    EXPECT_TRUE(isDirectory("sub"));
    EXPECT_FALSE(isDirectory("file"));
    EXPECT_TRUE(fileExists("file"));
    EXPECT_FALSE(fileExists("sub"));
    EXPECT_FALSE(fileExists("missing"));
}

TEST_F(PathsTest, AbsolutePathWords) {
    EXPECT_FALSE(isAbsolutePathWord("/D96"));
    // The next check is about a word that looks like a path but leads nowhere, so it would prove
    // nothing on a machine that has this directory.
    ASSERT_FALSE(fs::exists("/W/tmp/work"));
    EXPECT_FALSE(isAbsolutePathWord("/W/tmp/work/"));
    EXPECT_TRUE(isAbsolutePathWord((dir_ + "/song.mml").c_str()));  // the file need not exist
    // The file itself may be missing, as above, but its directory may not. That alone does not
    // suffice: /D96 is refused although its parent, the root, exists.
    EXPECT_FALSE(isAbsolutePathWord((dir_ + "/missing/song.mml").c_str()));
    EXPECT_FALSE(isAbsolutePathWord("song.mml"));
    EXPECT_FALSE(isAbsolutePathWord("/"));
    EXPECT_FALSE(isAbsolutePathWord(""));
    EXPECT_FALSE(isAbsolutePathWord(nullptr));
}

TEST(ProgramDirectoryTest, IsTheTestProgramsDirectory) {
    // With a null argument there is no program name to go by, so the answer has to come from the
    // running process; on Linux the link /proc/self/exe gives the same place to compare with.
    std::string dir = programDirectory(nullptr);
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    EXPECT_TRUE(isDirectory(dir));
    EXPECT_EQ(dir, fs::canonical("/proc/self/exe").parent_path().string() + "/");
}

// Sets the work directory variables for one test and puts them back after.
class WorkDirTest : public ::testing::Test {
protected:
    // Clears the variables after saving them, so each test starts with none set, whatever the
    // caller's environment holds.
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const char* value = getenv(NAMES[i]);
            if (value != nullptr) saved_[i] = value;
            unsetenv(NAMES[i]);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            if (saved_[i]) setenv(NAMES[i], saved_[i]->c_str(), 1);
            else unsetenv(NAMES[i]);
        }
    }
    // In order of precedence; saved_ uses the same indices.
    static constexpr const char* NAMES[3] = {"TMP", "TEMP", "TMPDIR"};

private:
    std::optional<std::string> saved_[3];
};

TEST_F(WorkDirTest, DefaultIsTmp) { EXPECT_EQ(workDirFromEnvironment(), "/tmp/"); }

// The variables are set from the weakest to the strongest and the earlier ones stay set, so each
// new answer shows that the later variable wins. The values with and without a final slash both
// come back with exactly one.
TEST_F(WorkDirTest, OrderIsTmpTempTmpdir) {
    setenv("TMPDIR", "/c", 1);
    EXPECT_EQ(workDirFromEnvironment(), "/c/");
    setenv("TEMP", "/b/", 1);
    EXPECT_EQ(workDirFromEnvironment(), "/b/");
    setenv("TMP", "/a", 1);
    EXPECT_EQ(workDirFromEnvironment(), "/a/");
}

TEST_F(WorkDirTest, EmptyCountsAsUnset) {
    setenv("TMP", "", 1);
    setenv("TEMP", "/b", 1);
    EXPECT_EQ(workDirFromEnvironment(), "/b/");
    setenv("TEMP", "", 1);
    EXPECT_EQ(workDirFromEnvironment(), "/tmp/");
}

TEST(WithTrailingSlashTest, Cases) {
    // An empty path stays empty: a slash added to it would turn "no directory" into the root.
    EXPECT_EQ(withTrailingSlash(""), "");
    EXPECT_EQ(withTrailingSlash("a"), "a/");
    EXPECT_EQ(withTrailingSlash("a/"), "a/");
}

TEST(SongNameToPathTest, BackslashesBecomeSlashes) {
    EXPECT_EQ(songNameToPath("sub\\song.mml"), "sub/song.mml");
    EXPECT_EQ(songNameToPath("..\\a\\b.mid"), "../a/b.mid");
    EXPECT_EQ(songNameToPath("a/b"), "a/b");
}

// In dir\<95 5C>\x.mml the first and last backslash become slashes, while the 5C after the lead
// byte 95 stays. A plain replacement of bytes would cut the character in two.
TEST(SongNameToPathTest, ShiftJisSecondBytesAreNotBackslashes) {
    // "表" is 95 5C in Shift-JIS.
    EXPECT_EQ(songNameToPath("dir\\\x95\x5C\\x.mml"), "dir/\x95\x5C/x.mml");
    EXPECT_EQ(songNameToPath("\x95\x5C.mml"), "\x95\x5C.mml");
}

// Directories are matched without regard to case as well as the file name, and the result carries
// the spelling on disk. A relative request gives a relative result, in which the doubled slash is
// reduced to one.
TEST_F(PathsTest, FindIgnoringCaseFindsOtherCase) {
    fs::create_directory("SUB");
    touch("SUB/Song.MML");
    std::string found;
    ASSERT_TRUE(findIgnoringCase(dir_ + "/sub/song.mml", found));
    EXPECT_EQ(found, dir_ + "/SUB/Song.MML");
    ASSERT_TRUE(findIgnoringCase("sub//song.mml", found));
    EXPECT_EQ(found, "SUB/Song.MML");
}

TEST_F(PathsTest, FindIgnoringCaseKeepsExistingNameAsWritten) {
    touch("Song.mml");
    std::string found;
    // A name that already exists comes back untouched, even with its ./ in front; only a search
    // rewrites the spelling.
    ASSERT_TRUE(findIgnoringCase("./Song.mml", found));
    EXPECT_EQ(found, "./Song.mml");
}

// Neither file is spelled x.mml, so there is no exact hit. X (58 hex) sorts before x (78 hex),
// which makes X.MML the smallest in byte order and the choice independent of the order the
// directory is read in. The test needs a file system that tells case apart.
TEST_F(PathsTest, FindIgnoringCaseTakesTheSmallestOfSeveralMatches) {
    touch("x.Mml");
    touch("X.MML");
    std::string found;
    ASSERT_TRUE(findIgnoringCase("x.mml", found));
    EXPECT_EQ(found, "X.MML");
}

TEST_F(PathsTest, FindIgnoringCaseFailures) {
    touch("file");
    fs::create_directory("dir");
    // The output argument must keep its value through every failure below, which the last check
    // confirms.
    std::string found = "unchanged";
    EXPECT_FALSE(findIgnoringCase("missing.mml", found));
    EXPECT_FALSE(findIgnoringCase("FILE/x", found));  // a file is no directory
    EXPECT_FALSE(findIgnoringCase("DIR", found));      // a directory is no file
    EXPECT_FALSE(findIgnoringCase("", found));
    EXPECT_EQ(found, "unchanged");
}

}  // namespace
}  // namespace tarvo
