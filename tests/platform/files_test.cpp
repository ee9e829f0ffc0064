#include "platform/files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "platform/paths.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarvo-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = std::string(pattern) + "/";
    }
    void TearDown() override { fs::remove_all(dir_); }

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
        std::ofstream(path, std::ios::binary) << text;
    }
    static bool writeAll(int fd, const std::string& text) { return writeAtOffset(fd, 0, text.data(), text.size()); }

    std::string dir_;
};

// Sets a known umask for one test.
class UmaskScope {
public:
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
    EXPECT_EQ(path.size(), dir_.size() + std::strlen("Tartmp01") + 8 + 4) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
    EXPECT_TRUE(entries(dir_).empty());

    ASSERT_TRUE(writeAtOffset(fd, 4, "abcd", 4));
    EXPECT_EQ(fileLength(fd), 8);
    char buffer[16] = {};
    EXPECT_EQ(readAtOffset(fd, 0, buffer, sizeof buffer), 8);
    EXPECT_EQ(std::memcmp(buffer, "\0\0\0\0abcd", 8), 0);
    EXPECT_EQ(readAtOffset(fd, 8, buffer, sizeof buffer), 0);
    EXPECT_EQ(readAtOffset(fd, -1, buffer, sizeof buffer), -1);
    EXPECT_TRUE(truncateFile(fd, 5));
    EXPECT_EQ(fileLength(fd), 5);
    EXPECT_TRUE(syncFile(fd));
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
    EXPECT_EQ(fs::status(target).permissions(), static_cast<fs::perms>(0640));
    EXPECT_EQ(entries(dir_), std::set<std::string>{"song.mid"});
}

TEST_F(FilesTest, PublishReplacesExistingTarget) {
    std::string target = dir_ + "song.mid";
    write(target, "old");
    PendingOutput out;
    ASSERT_TRUE(beginOutput(target, out));
    ASSERT_TRUE(writeAll(out.fd, "new"));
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
    fs::remove_all(sub);
    EXPECT_FALSE(publishOutput(out));
    EXPECT_EQ(out.fd, -1);
    EXPECT_TRUE(out.tempPath.empty());
    EXPECT_FALSE(fs::exists(sub));
    abandonOutput(out);  // what an owner does after a failure: nothing left to do
}

TEST_F(FilesTest, PublishOverDirectoryFailsAndLeavesItAlone) {
    std::string target = dir_ + "song.mid";
    fs::create_directory(target);
    write(target + "/inside", "keep");
    PendingOutput out;
    ASSERT_TRUE(beginOutput(target, out));
    ASSERT_TRUE(writeAll(out.fd, "MThd"));
    EXPECT_FALSE(publishOutput(out));
    EXPECT_EQ(contents(target + "/inside"), "keep");
    EXPECT_EQ(entries(dir_), std::set<std::string>{"song.mid"});
}

}  // namespace
}  // namespace tarvo
