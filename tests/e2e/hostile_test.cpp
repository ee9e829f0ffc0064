// Hostile inputs and hostile places, run through the real program: each
// case must end with its numbered message and exit code, within a minute,
// without a crash, with its temporary directory empty again, and without
// touching any file but the output it was asked for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "e2e/e2e_support.h"
#include "e2e/guarded_run.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::u32;

namespace fs = std::filesystem;
using test::GuardedRun;
using test::Launch;
using test::RunResult;
using test::TempDir;

using Files = std::vector<std::pair<std::string, std::string>>;  // path in the working directory, bytes

// What the directory out/ of the working directory is.
enum class OutDir {
    PLAIN,
    READ_ONLY,  // a read-only mount (a mode without write permission when not root)
    FULL,       // a small file system filled up (root only)
};

struct Hostile {
    const char* name;
    Files (*files)();  // written before the run; out/ exists already
    std::vector<std::string> args;
    const char* message;  // must be printed; nullptr: no numbered message at all
    int exitCode;
    const char* written = nullptr;  // the one file the run may create or replace
    OutDir out = OutDir::PLAIN;
    bool withoutAnonymousFiles = false;
    void (*special)(const std::string& dir) = nullptr;  // makes what files cannot hold
};

constexpr const char* BANNER = "MML→SMF CONVERTER Tarvo32 Version 1.00\n";
constexpr const char* OLD_OUTPUT = "an older song";

Files song(std::string source) { return {{"song.mml", std::move(source)}}; }

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(generator() & 0xFF);
    return bytes;
}

std::string repeated(const std::string& piece, std::size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (std::size_t i = 0; i < count; ++i) text += piece;
    return text;
}

// song.mml includes n1.mml, which includes n2.mml, ... nN.mml holds a note.
Files includeChain(int depth) {
    Files files{{"song.mml", "N:n1.mml;\n"}};
    for (int i = 1; i < depth; ++i)
        files.push_back({"n" + std::to_string(i) + ".mml", "N:n" + std::to_string(i + 1) + ".mml;\n"});
    files.push_back({"n" + std::to_string(depth) + ".mml", "P: C4;\n"});
    return files;
}
// A format 1 file of one track chunk whose length field says chunkLength.
std::string smf(std::uint16_t division, std::uint32_t chunkLength, const std::string& events) {
    return "MThd" + u32(6) + std::string("\0\1\0\1", 4) + static_cast<char>(division >> 8) +
           static_cast<char>(division & 0xFF) + "MTrk" + u32(chunkLength) + events;
}

const std::string NOTE_EVENTS("\x00\x90\x3C\x64\x60\x90\x3C\x00\x00\xFF\x2F\x00", 12);

Files importing(std::string midi) { return {{"song.mml", "N:in.mid, 1;\n"}, {"in.mid", std::move(midi)}}; }

// The song and an older output in out/, which must survive the failed run.
Files toOut(std::string source) { return {{"song.mml", std::move(source)}, {"out/song.mid", OLD_OUTPUT}}; }

// More than the two cached pages of output, so that writing fails on the way.
const std::string PAGES_OF_OUTPUT = "P: |C16|3000;\n";

// With the hidden temporary's dot and random part, longer than a name may be.
const std::string LONG_NAME = std::string(246, 'n') + ".mid";

void makeFifo(const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }

const Hostile CASES[] = {
        {"random_bytes", [] { return song(randomBytes(1 << 20, 20240611)); }, {"song.mml"}, "[Error 009]", 1},
        // One line of a megabyte: the excerpt is its last 79 bytes, the caret (no colours) under the last.
        {"one_statement_of_a_megabyte", [] { return song("P: " + repeated("C16", 349525) + "V;\n"); }, {"song.mml"},
         "C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16C16V\n"
         "                                                                              ^\n[Error 007]",
         2},
        {"macro_calls_itself", [] { return song("M:1, C4 M1;\nP: M1;\n"); }, {"song.mml"}, "[Error 032]", 1},
        {"named_macros_call_each_other", [] { return song("D:ping, C4 'pong();\nD:pong, D4 'ping();\nP: 'ping();\n"); },
         {"song.mml"}, "[Error 032]", 1},
        {"includes_16_deep", [] { return includeChain(16); }, {"song.mml"}, nullptr, 0, "song.mid"},
        {"includes_17_deep", [] { return includeChain(17); }, {"song.mml"}, "[Error 037]", 1},
        {"include_cycle", [] { return Files{{"song.mml", "N:b.mml;\n"}, {"b.mml", "N:song.mml;\n"}}; }, {"song.mml"},
         "[Error 037]", 1},
        {"event_store_full", [] { return song("P: |C16|2000000000;\n"); }, {"song.mml"}, "[Error 014]", 255},
        // Loops that write next to nothing would go round for minutes.
        {"repeat_without_events", [] { return song("P: |O4|2000000000 C4;\n"); }, {"song.mml"}, "[Error 014]", 255},
        {"jump_loop", [] { return song("A:top;\nJ: 2000000000, top;\nP: C4;\n"); }, {"song.mml"}, "[Error 014]",
         255},
        {"change_of_one_value_over_a_long_time", [] { return song("P: *Tempo(120,121,200000000/) C;\n"); },
         {"song.mml"}, nullptr, 0, "song.mid"},
        // Numbers are taken modulo 2^32 as they always were.
        {"length_beyond_32_bits", [] { return song("P: C4294967297 D99999999999;\n"); }, {"song.mml"}, nullptr, 0,
         "song.mid"},
        {"velocity_beyond_32_bits", [] { return song("P: V99999999999 C;\n"); }, {"song.mml"}, "[Error 020]", 2},
        {"repeat_beyond_32_bits", [] { return song("P: |C16|99999999999;\n"); }, {"song.mml"}, "[Error 014]", 255},
        // Option values saturate instead; a period of a whole note divided
        // by 2^31-1 is one step.
        {"periods_beyond_32_bits",
         [] { return song("P: *Tempo(120,60,1) *PitchBend(0,8000,1) C1;\n"); },
         {"/TP99999999999", "/TT99999999999", "/TC-99999999999", "song.mml"}, nullptr, 0, "song.mid"},
        {"resolution_beyond_32_bits", [] { return song("P: C4;\n"); }, {"/D99999999999", "song.mml"},
         "[Warning 002] /D99999999999:無効なオプションです", 0, "song.mid"},
        {"resolution_beyond_32_bits_in_song", [] { return song("O: /D4294967344;\nP: C4;\n"); }, {"song.mml"},
         "[Warning 002] /D4294967344:無効なオプションです", 0, "song.mid"},
        {"resolution_0", [] { return song("P: C4;\n"); }, {"/D0", "song.mml"}, "[Warning 002] /D0:無効なオプションです",
         0, "song.mid"},
        {"pitch_bend_period_0", [] { return song("P: C4;\n"); }, {"/TP0", "song.mml"},
         "[Warning 002] /TP0:無効なオプションです", 0, "song.mid"},
        {"tempo_period_0", [] { return song("P: C4;\n"); }, {"/TT0", "song.mml"},
         "[Warning 002] /TT0:無効なオプションです", 0, "song.mid"},
        {"resolution_negative", [] { return song("P: C4;\n"); }, {"/D-48", "song.mml"},
         "[Warning 002] /D-48:無効なオプションです", 0, "song.mid"},
        {"pitch_bend_period_negative", [] { return song("P: C4;\n"); }, {"/TP-1", "song.mml"},
         "[Warning 002] /TP-1:無効なオプションです", 0, "song.mid"},
        {"tempo_period_negative", [] { return song("P: C4;\n"); }, {"-tt-4", "song.mml"},
         "[Warning 002] -TT-4:無効なオプションです", 0, "song.mid"},
        {"work_dir_is_a_file", [] { return song("P: C4;\n"); }, {"/Wsong.mml", "song.mml"}, "[Error 005]", 255},
        {"work_dir_missing", [] { return song("P: C4;\n"); }, {"/Wnowhere/", "song.mml"}, "[Error 005]", 255},
        {"work_dir_full", [] { return song(PAGES_OF_OUTPUT); }, {"/Wout/", "song.mml"}, "[Error 016]", 255, nullptr,
         OutDir::FULL},
        {"output_in_read_only_dir", [] { return toOut("P: C4;\n"); }, {"song.mml", "out/song.mid"}, "[Error 002]", 3,
         nullptr, OutDir::READ_ONLY},
        {"output_under_proc", [] { return song("P: C4;\n"); }, {"song.mml", "/proc/self/nope.mid"}, "[Error 002]", 3},
        {"output_is_a_directory", [] { return Files{{"song.mml", "P: C4;\n"}, {"out/song.mid/keep", OLD_OUTPUT}}; },
         {"song.mml", "out/song.mid"}, "[Error 002]", 3},
        {"output_on_full_file_system", [] { return toOut(PAGES_OF_OUTPUT); }, {"song.mml", "out/song.mid"},
         "[Error 016]", 3, nullptr, OutDir::FULL},
        {"output_on_full_file_system_named_temporary", [] { return toOut(PAGES_OF_OUTPUT); },
         {"song.mml", "out/song.mid"}, "[Error 016]", 3, nullptr, OutDir::FULL, true},
        {"small_output_on_full_file_system_named_temporary", [] { return toOut("P: C4;\n"); },
         {"song.mml", "out/song.mid"}, "[Error 016]", 3, nullptr, OutDir::FULL, true},
        // "song.mid." names song.mid without a default extension; its output
        // would be song.mid again.
        {"output_would_replace_source", [] { return Files{{"song.mid", "P: C4;\n"}}; }, {"song.mid."},
         "[Error 003]", 255},
        {"output_name_near_the_limit", [] { return song("P: C4;\n"); },
         {"song.mml", LONG_NAME}, nullptr, 0, LONG_NAME.c_str()},
        // Opening a FIFO would wait for a writer for ever.
        {"source_is_a_fifo", [] { return Files{}; }, {"song.mml"}, "[Error 002]", 255, nullptr, OutDir::PLAIN, false,
         [](const std::string& dir) { makeFifo(dir + "/song.mml"); }},
        {"include_is_a_fifo", [] { return song("N:pipe.mml;\nP: C4;\n"); }, {"song.mml"}, "[Error 002]", 1, nullptr,
         OutDir::PLAIN, false, [](const std::string& dir) { makeFifo(dir + "/pipe.mml"); }},
        // Nor is an endless device read: only regular files, whose size is
        // known before reading, are sources.
        {"source_is_a_device", [] { return Files{}; }, {"/dev/zero"}, "[Error 002]", 255},
        {"include_is_a_device", [] { return song("N:/dev/zero;\nP: C4;\n"); }, {"song.mml"}, "[Error 002]", 1},
        {"configuration_is_a_fifo", [] { return song("P: C4;\n"); }, {"song.mml"}, nullptr, 0, "song.mid",
         OutDir::PLAIN, false, [](const std::string& dir) { makeFifo(dir + "/Tarvo.cfg"); }},
        {"source_is_a_directory", [] { return Files{{"song.mml/keep", OLD_OUTPUT}}; }, {"song.mml"}, "[Error 002]",
         255},
        {"import_truncated", [] { return importing(smf(96, 12, NOTE_EVENTS).substr(0, 27)); }, {"song.mml"},
         "[Error 039]", 2},
        {"import_chunk_past_the_end", [] { return importing(smf(96, 0xFFFFFFFF, NOTE_EVENTS.substr(0, 6))); },
         {"song.mml"}, "[Error 039]", 2},
        {"import_event_past_the_end",
         [] { return importing(smf(96, 8, std::string("\x00\xF0\xFF\xFF\xFF\x7F\x01\x02", 8))); }, {"song.mml"},
         "[Error 039]", 2},
        // The chunk length is not trusted: events up to End of Track count.
        {"import_chunk_length_overstated", [] { return importing(smf(96, 0x7FFFFFF0, NOTE_EVENTS)); }, {"song.mml"},
         nullptr, 0, "song.mid"},
        {"import_division_0", [] { return importing(smf(0, 12, NOTE_EVENTS)); }, {"song.mml"}, "[Error 039]", 2},
};

// Every file and directory under root, by relative path, with its bytes.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_directory())
            entries[name + "/"] = "";
        else
            entries[name] = entry.is_regular_file() ? test::readFile(entry.path().string()) : "(special)";
    }
    return entries;
}

// A mount that goes away with the case, even when the case fails.
class Mounted {
  public:
    Mounted() = default;
    Mounted(const Mounted&) = delete;
    Mounted& operator=(const Mounted&) = delete;
    ~Mounted() {
        if (!at_.empty()) umount2(at_.c_str(), MNT_DETACH);
    }
    bool tmpfs(const std::string& at, const char* options) {
        if (mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) return false;
        at_ = at;
        return true;
    }
    bool bind(const std::string& at) {
        if (mount(at.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
        at_ = at;
        return mount(nullptr, at.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

  private:
    std::string at_;
};

// Writes until the file system has no byte left.
void fill(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    while (write(fd, "x", 1) > 0) {
    }
    close(fd);
}

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

class HostileCase : public testing::TestWithParam<Hostile> {};

TEST_P(HostileCase, EndsAsExpected) {
    const Hostile& c = GetParam();
    if (c.out == OutDir::FULL && geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
    if (c.withoutAnonymousFiles && !test::canRefuseAnonymousFiles())
        GTEST_SKIP() << "this system cannot refuse anonymous files to a run";

    TempDir cwd, tmp;
    const std::string out = cwd.file("out");
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    Mounted mounted;
    if (c.out == OutDir::FULL) {
        ASSERT_TRUE(mounted.tmpfs(out, "size=64k")) << "cannot mount a tmpfs";
    }
    for (const auto& [name, bytes] : c.files()) {
        fs::create_directories(fs::path(cwd.file(name)).parent_path());
        test::writeFile(cwd.file(name), bytes);
    }
    if (c.special) c.special(cwd.path());
    if (c.out == OutDir::READ_ONLY) {
        // Root writes into any directory whatever its mode.
        if (geteuid() == 0) {
            ASSERT_TRUE(mounted.bind(out)) << "cannot make a read-only mount";
        } else {
            ASSERT_EQ(chmod(out.c_str(), 0555), 0);
        }
    }
    if (c.out == OutDir::FULL) fill(out + "/fill");
    const auto before = snapshot(cwd.path());

    GuardedRun guarded(Launch{c.args, cwd.path(), tmp.path(), c.withoutAnonymousFiles});
    const RunResult run = guarded.finish();

    ASSERT_FALSE(guarded.hung()) << "still running after " << test::HANG_SECONDS << " s";
    EXPECT_TRUE(run.exitCode < 128 || run.exitCode == 255) << "ended by signal " << run.exitCode - 128;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out.substr(0, 4000);
    EXPECT_EQ(run.err, BANNER);  // a sanitizer would have its say here
    if (c.message != nullptr) {
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out.substr(0, 4000);
    } else {
        EXPECT_EQ(run.out.find("[Error "), std::string::npos) << run.out.substr(0, 4000);
        EXPECT_EQ(run.out.find("[Warning "), std::string::npos) << run.out.substr(0, 4000);
    }
    EXPECT_TRUE(tmp.entries().empty()) << "temporary files left behind";

    auto after = snapshot(cwd.path());
    if (c.written != nullptr) {
        const auto output = after.find(c.written);
        ASSERT_NE(output, after.end()) << "no " << c.written;
        EXPECT_EQ(output->second.substr(0, 4), "MThd");
        if (run.exitCode == 0) test::expectValidMidi(output->second, c.written);
        after.erase(output);
    }
    auto unchanged = before;
    if (c.written != nullptr) unchanged.erase(c.written);
    EXPECT_EQ(after, unchanged) << "files other than the output were touched";
}

INSTANTIATE_TEST_SUITE_P(Inputs, HostileCase, testing::ValuesIn(CASES),
                         [](const testing::TestParamInfo<Hostile>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarvo
