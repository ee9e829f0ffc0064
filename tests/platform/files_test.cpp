/*
 * Exercises the file layer on a real directory: temporary files that live in memory until they
 * grow too large, and outputs that reach their target only when published. An output goes through
 * beginOutput, writes to its descriptor, and then either publishOutput or abandonOutput. The tests
 * look at the directory after each stage, since a leftover entry or a target changed too early is
 * the failure that matters. The parameterized tests repeat this for both ways of holding a pending
 * output, and a death test covers a signal arriving in between.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/paths.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

// Gives each test its own directory under /tmp and removes it with its contents afterwards. dir_
// ends in '/', so tests form paths by plain concatenation.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/tarvo-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = std::string(pattern) + "/";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // directory_iterator skips "." and ".." but does list other names with a leading dot, so
    // hidden partial files show up in the result.
    std::set<std::string> entries(const std::string& dir) const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
        return names;
    }
    static std::string contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const std::string& path, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // when this returns.
        std::ofstream(path, std::ios::binary) << text;
    }
    // Writes at offset 0 each time: a second call on the same descriptor overwrites and does not
    // append.
    static bool writeAll(int fd, const std::string& text) { return writeAtOffset(fd, 0, text.data(), text.size()); }

    std::string dir_;
};

// Sets a known umask for one test.
class UmaskScope {
public:
    // umask returns the mask it replaces, which the destructor puts back. The mask belongs to the
    // whole process, so without that it would carry over into later tests.
    explicit UmaskScope(mode_t mask) : saved_(umask(mask)) {}
    ~UmaskScope() { umask(saved_); }

private:
    mode_t saved_;
};

TEST_F(FilesTest, TempFileHasNoNameAndWorks) {
    std::string path;
    int fd = createTempFile(dir_, "Tartmp01", path);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(path.rfind(dir_ + "Tartmp01", 0), 0u) << path;
    // Between the given stem and the 4 characters of ".tmp" stand 8 more that vary.
    EXPECT_EQ(path.size(), dir_.size() + std::strlen("Tartmp01") + 8 + 4) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
    EXPECT_TRUE(entries(dir_).empty());

    // Writing at offset 4 of an empty file leaves a hole: bytes 0 to 3 must read as zeros, and the
    // length is 4 + 4 = 8.
    ASSERT_TRUE(writeAtOffset(fd, 4, "abcd", 4));
    EXPECT_EQ(fileLength(fd), 8);
    char buffer[16] = {};
    // Asking for 16 bytes gives the 8 there are; a read at the end gives 0, and a negative offset
    // gives -1.
    EXPECT_EQ(readAtOffset(fd, 0, buffer, sizeof buffer), 8);
    EXPECT_EQ(std::memcmp(buffer, "\0\0\0\0abcd", 8), 0);
    EXPECT_EQ(readAtOffset(fd, 8, buffer, sizeof buffer), 0);
    EXPECT_EQ(readAtOffset(fd, -1, buffer, sizeof buffer), -1);
    EXPECT_TRUE(truncateFile(fd, 5));
    EXPECT_EQ(fileLength(fd), 5);
    EXPECT_TRUE(syncFile(fd));
    closeFile(fd);
}

// The bytes a small temporary file holds in memory are the ones the file
// takes when it outgrows memory: holes, cuts and growth included.
TEST_F(FilesTest, TempFileHeldInMemoryGoesToTheFileWhole) {
    std::string path;
    int fd = createTempFile(dir_, "TarTmp02", path);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(heldInMemory(fd));
    ASSERT_TRUE(writeAtOffset(fd, 10, "held", 4));
    // The write ends at 14, and the cut to 12 drops "ld". Growing to 20 must then add 8 zero bytes
    // and not bring the dropped ones back.
    ASSERT_TRUE(truncateFile(fd, 12));
    ASSERT_TRUE(truncateFile(fd, 20));
    std::string expected = std::string(10, '\0') + "he" + std::string(8, '\0');
    EXPECT_EQ(fileLength(fd), 20);
    EXPECT_TRUE(heldInMemory(fd));

    const std::string large(TEMP_HELD_LIMIT, 'x');
    const long at = 30;
    // The block alone is as long as the limit and starts at 30, so this write cannot stay in
    // memory. The file was 20 long, which leaves a hole of 10 zeros before it.
    ASSERT_TRUE(writeAtOffset(fd, at, large.data(), large.size()));
    EXPECT_FALSE(heldInMemory(fd));
    expected += std::string(at - expected.size(), '\0') + large;
    EXPECT_EQ(fileLength(fd), static_cast<std::int64_t>(expected.size()));
    // One byte longer than the file, so that a read running past the end would show in the count.
    std::string back(expected.size() + 1, '?');
    EXPECT_EQ(readAtOffset(fd, 0, back.data(), back.size()), static_cast<long>(expected.size()));
    back.resize(expected.size());
    // Compared as a bool, so a mismatch does not print both large strings.
    EXPECT_TRUE(back == expected);
    struct stat info;
    // Asks the system for the size directly, which proves that the bytes have reached the file
    // itself.
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_size, static_cast<off_t>(expected.size()));
    closeFile(fd);
    EXPECT_TRUE(entries(dir_).empty());
}

// Cut to nothing, a held file leaves nothing in the file when it spills.
TEST_F(FilesTest, EmptiedHeldFileSpillsEmpty) {
    std::string path;
    int fd = createTempFile(dir_, "Tartmp01", path);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAtOffset(fd, 0, "abc", 3));
    ASSERT_TRUE(truncateFile(fd, 0));
    // Growing one byte past the limit is enough to spill, with no write involved.
    ASSERT_TRUE(truncateFile(fd, static_cast<long>(TEMP_HELD_LIMIT) + 1));
    EXPECT_FALSE(heldInMemory(fd));
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_size, static_cast<off_t>(TEMP_HELD_LIMIT) + 1);
    char first = '?';
    EXPECT_EQ(readAtOffset(fd, 0, &first, 1), 1);
    // An 'a' here would mean that the bytes from before the cut had been spilled.
    EXPECT_EQ(first, '\0');
    closeFile(fd);
}

TEST_F(FilesTest, TwoTempFilesGetDifferentNames) {
    std::string first, second;
    int a = createTempFile(dir_, "TarTmp02", first);
    int b = createTempFile(dir_, "TarTmp02", second);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_NE(first, second);
    closeFile(a);
    closeFile(b);
}

TEST_F(FilesTest, TempFileInMissingDirectoryFails) {
    std::string path;
    EXPECT_EQ(createTempFile(dir_ + "missing/", "Tartmp01", path), -1);
}

TEST_F(FilesTest, OpenReadOnly) {
    write(dir_ + "song.mml", "P: C;");
    int fd = openReadOnly(dir_ + "song.mml");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(fileLength(fd), 5);
    // The descriptor is open for reading only, so the write has to be refused.
    EXPECT_FALSE(writeAtOffset(fd, 0, "x", 1));
    closeFile(fd);
    EXPECT_EQ(openReadOnly(dir_ + "missing.mml"), -1);
}

TEST_F(FilesTest, OutputAppearsOnlyWhenPublished) {
    UmaskScope mask(027);
    std::string target = dir_ + "song.mid";
    PendingOutput out;
    ASSERT_TRUE(beginOutput(target, out));
    ASSERT_TRUE(writeAll(out.fd, "MThd"));
    EXPECT_FALSE(fs::exists(target));
    ASSERT_TRUE(publishOutput(out));
    EXPECT_EQ(out.fd, -1);
    EXPECT_EQ(contents(target), "MThd");
    // A new file gets 0666 less the umask: 0666 without the bits of 027 is 0640.
    EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0640));
    EXPECT_EQ(entries(dir_), std::set<std::string>{"song.mid"});
}

TEST_F(FilesTest, PublishReplacesExistingTarget) {
    std::string target = dir_ + "song.mid";
    write(target, "old");
    PendingOutput out;
    ASSERT_TRUE(beginOutput(target, out));
    ASSERT_TRUE(writeAll(out.fd, "new"));
    // Until it is published, a reader of the target still finds the complete old file.
    EXPECT_EQ(contents(target), "old");
    ASSERT_TRUE(publishOutput(out));
    EXPECT_EQ(contents(target), "new");
    EXPECT_EQ(entries(dir_), std::set<std::string>{"song.mid"});
}

TEST_F(FilesTest, AbandonLeavesTargetAlone) {
    std::string target = dir_ + "song.mid";
    write(target, "old");
    PendingOutput out;
    ASSERT_TRUE(beginOutput(target, out));
    ASSERT_TRUE(writeAll(out.fd, "half"));
    abandonOutput(out);
    EXPECT_EQ(out.fd, -1);
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(entries(dir_), std::set<std::string>{"song.mid"});
    abandonOutput(out);  // harmless a second time
}

TEST_F(FilesTest, OutputInMissingDirectoryFails) {
    PendingOutput out;
    EXPECT_FALSE(beginOutput(dir_ + "missing/song.mid", out));
    EXPECT_EQ(out.fd, -1);
}

TEST_F(FilesTest, PublishIntoRemovedDirectoryFailsCleanly) {
    std::string sub = dir_ + "sub/";
    fs::create_directory(sub);
    PendingOutput out;
    ASSERT_TRUE(beginOutput(sub + "song.mid", out));
    ASSERT_TRUE(writeAll(out.fd, "MThd"));
    // The descriptor stays open and writable after its directory is gone; only giving the file a
    // name can fail.
    fs::remove_all(sub);
    EXPECT_FALSE(publishOutput(out));
    // A failed publish also closes the descriptor and clears the path, so the caller has nothing
    // to release.
    EXPECT_EQ(out.fd, -1);
    EXPECT_TRUE(out.tempPath.empty());
    EXPECT_FALSE(fs::exists(sub));
    abandonOutput(out);  // what an owner does after a failure: nothing left to do
}

TEST_F(FilesTest, PublishOverDirectoryFailsAndLeavesItAlone) {
    std::string target = dir_ + "song.mid";
    fs::create_directory(target);
    // The file inside would reveal a publish that emptied or replaced the directory.
    write(target + "/inside", "keep");
    PendingOutput out;
    ASSERT_TRUE(beginOutput(target, out));
    ASSERT_TRUE(writeAll(out.fd, "MThd"));
    EXPECT_FALSE(publishOutput(out));
    EXPECT_EQ(contents(target + "/inside"), "keep");
    EXPECT_EQ(entries(dir_), std::set<std::string>{"song.mid"});
}

TEST(PartialOutputName, IsHiddenAndSaysWhatItIs) {
    const struct {
        std::string target, stem;
    } cases[] = {
            {"/music/song.mid", "/music/.song.mid.tarvo-partial-"},
            {"song.mid", ".song.mid.tarvo-partial-"},
            {"out/song", "out/.song.tarvo-partial-"},
            {"out/.song.mid", "out/..song.mid.tarvo-partial-"},
    };
    // The directory part is kept, and a dot goes before the name even if it already starts with
    // one.
    for (const auto& c : cases) EXPECT_EQ(partialOutputStem(c.target), c.stem) << c.target;
}

// The hidden name of the longest output names must itself be a valid name:
// the output's name is cut in it, never the mark.
TEST(PartialOutputName, FitsInADirectoryEntryForEveryNameLength) {
    // A dot, the 15 characters of the mark and 6 more for the ending take 22 of the 255 bytes
    // allowed. A name of 233 therefore just fits whole, and 234 is the first to be cut.
    for (std::size_t length : {200u, 233u, 234u, 246u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".mid";
        const std::string stem = partialOutputStem("/music/" + name);
        const std::string entry = stem.substr(std::strlen("/music/"));
        EXPECT_LE(entry.size() + 6, static_cast<std::size_t>(NAME_MAX)) << length;
        EXPECT_EQ(entry.substr(entry.size() - 15), ".tarvo-partial-") << length;
        // Takes off the leading dot and the 15 characters of the mark, 16 in all, leaving the part
        // that comes from the output's name. For a name of 255 that is its first 233 characters,
        // so the extension is lost as well.
        const std::string kept = entry.substr(1, entry.size() - 16);
        EXPECT_EQ(name.substr(0, kept.size()), kept) << length;
        EXPECT_EQ(kept.size(), std::min(length, static_cast<std::size_t>(NAME_MAX) - 22)) << length;
    }
}

// Both ways of holding a pending output: anonymous where the system has it,
// and the hidden name that other file systems need.
class PendingOutputTest : public FilesTest, public ::testing::WithParamInterface<PendingKind> {
protected:
    bool named() const { return GetParam() == PendingKind::NAMED; }
};

TEST_P(PendingOutputTest, IsPrivateUntilPublishedThenGetsTheModeOfANewFile) {
    UmaskScope mask(027);
    for (bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "replacing a file" : "a new file");
        const std::string target = dir_ + "song.mid";
        fs::remove(target);
        if (existing) {
            write(target, "old");
            // Differs from the 0640 expected below, so a mode carried over from the replaced file
            // would be noticed.
            fs::permissions(target, static_cast<fs::perms>(0604));
        }
        PendingOutput out;
        ASSERT_TRUE(beginOutput(target, out, GetParam()));
        ASSERT_TRUE(writeAll(out.fd, "MThd"));

        std::set<std::string> pending = entries(dir_);
        // Takes out the old target, if there is one, so that only what the pending output added is
        // left.
        pending.erase("song.mid");
        if (named()) {
            ASSERT_EQ(pending.size(), 1u);
            const std::string hidden = *pending.begin();
            EXPECT_TRUE(test::isPartialOutputName(hidden, "song.mid"))
                    << hidden;
            // Tighter than the umask asks for: the group may read the file only once it is
            // published.
            EXPECT_EQ(fs::status(dir_ + hidden).permissions(), static_cast<fs::perms>(0600));
        } else {
            // The message is evaluated only on failure, when the set has a first element to show.
            EXPECT_TRUE(pending.empty()) << *pending.begin();
        }

        ASSERT_TRUE(publishOutput(out));
        EXPECT_EQ(contents(target), "MThd");
        EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0640));
        EXPECT_EQ(entries(dir_), std::set<std::string>{"song.mid"});
    }
}

TEST_P(PendingOutputTest, NamesUpToTheLimitArePublished) {
    // All three lengths are above 233, so the hidden name has to be shortened while the published
    // name must still come out whole.
    for (std::size_t length : {246u, 250u, 255u}) {
        const std::string name = std::string(length - 4, 'n') + ".mid";
        for (bool existing : {false, true}) {
            fs::remove(dir_ + name);
            if (existing) write(dir_ + name, "old");
            PendingOutput out;
            ASSERT_TRUE(beginOutput(dir_ + name, out, GetParam())) << length;
            ASSERT_TRUE(writeAll(out.fd, "MThd"));
            ASSERT_TRUE(publishOutput(out)) << length;
            EXPECT_EQ(contents(dir_ + name), "MThd");
            EXPECT_EQ(entries(dir_), std::set<std::string>{name});
        }
        fs::remove(dir_ + name);
    }
}

TEST_P(PendingOutputTest, FailureAndAbandonLeaveNoPartialFile) {
    const std::string target = dir_ + "song.mid";
    // A directory in the target's place lets beginOutput succeed and makes publishOutput fail,
    // which is the path where a hidden file could be left behind.
    fs::create_directory(target);
    PendingOutput failed;
    ASSERT_TRUE(beginOutput(target, failed, GetParam()));
    ASSERT_TRUE(writeAll(failed.fd, "MThd"));
    EXPECT_FALSE(publishOutput(failed));
    EXPECT_EQ(entries(dir_), std::set<std::string>{"song.mid"});
    fs::remove(target);

    write(target, "old");
    PendingOutput abandoned;
    ASSERT_TRUE(beginOutput(target, abandoned, GetParam()));
    ASSERT_TRUE(writeAll(abandoned.fd, "half"));
    abandonOutput(abandoned);
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(entries(dir_), std::set<std::string>{"song.mid"});
}

// Compilations in several threads may each have a named output pending: a
// stopping signal removes every one of them, and the handlers stay until
// the last is gone.
void stopWithTwoOutputsPending(const std::string& dir) {
    PendingOutput first;
    PendingOutput second;
    PendingOutput third;
    beginOutput(dir + "a.mid", first, PendingKind::NAMED);
    beginOutput(dir + "b.mid", second, PendingKind::NAMED);
    beginOutput(dir + "c.mid", third, PendingKind::NAMED);
    // Abandoning one of the three must neither take the handlers away nor make them forget the
    // other two.
    abandonOutput(third);
    raise(SIGTERM);
    // Reached only if the signal did not end the process; the normal exit then fails the
    // KilledBySignal check.
    std::exit(0);
}

TEST(PendingOutputs, ASignalRemovesEveryNamedOutputPendingAtOnce) {
    char pattern[] = "/tmp/tarvo-pending-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = std::string(pattern) + "/";
    // The statement runs in a child process, so the parent survives to look at the directory. The
    // child must really die of SIGTERM: a handler that cleaned up and then exited normally would
    // fail.
    EXPECT_EXIT(stopWithTwoOutputsPending(dir), testing::KilledBySignal(SIGTERM), "");
    EXPECT_TRUE(fs::is_empty(dir));
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PendingOutputTest,
                         ::testing::Values(PendingKind::ANONYMOUS_IF_POSSIBLE, PendingKind::NAMED),
                         [](const ::testing::TestParamInfo<PendingKind>& info) {
                             // Names the instances in the test report, which would otherwise carry
                             // only the indices 0 and 1.
                             return std::string(info.param == PendingKind::NAMED ? "named" : "anonymous");
                         });

}  // namespace
}  // namespace tarvo
