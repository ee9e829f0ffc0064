// End-to-end cases: every tests/e2e/*.mml is compiled by the real program
// and the MIDI file it writes is compared, as an event listing, with the
// expectation kept at the end of the case file itself:
//
//   C: expect
//   args: /F0 /RM
//   exit: 0
//   header format 0 tracks 1 division 48
//   track 1
//     0 F0 05 7E 7F 09 01 F7 SysEx len 5
//     0 FF 2F 00 EndOfTrack
//   ;
//
// The compiler takes that statement for a comment. "args:" and "exit:" are
// optional (no options, exit 0); an empty listing means no file is written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "smf/smf_dump.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

namespace fs = std::filesystem;
using test::normalised;
using test::TempDir;
using test::trimRight;

struct Expectation {
    bool found = false;
    std::vector<std::string> args;
    int exitCode = 0;
    std::string listing;
};

bool startsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

Expectation parseExpectation(const std::string& caseText) {
    Expectation expect;
    std::istringstream in(caseText);
    std::string line;
    while (!expect.found && std::getline(in, line)) expect.found = trimRight(line) == "C: expect";
    if (!expect.found) return expect;
    while (std::getline(in, line)) {
        line = trimRight(line);
        if (line == ";") return expect;
        if (startsWith(line, "args:")) {
            std::istringstream words(line.substr(5));
            for (std::string word; words >> word;) expect.args.push_back(word);
        } else if (startsWith(line, "exit:")) {
            expect.exitCode = std::stoi(line.substr(5));
        } else {
            expect.listing += line + "\n";
        }
    }
    expect.found = false;  // no closing ';'
    return expect;
}

std::vector<std::string> caseFiles() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(TARVO_SOURCE_DIR) / "tests" / "e2e")) {
        if (entry.path().extension() == ".mml") names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class E2eCase : public testing::TestWithParam<std::string> {};

TEST_P(E2eCase, ListingMatches) {
    const std::string name = GetParam();
    std::string caseText = test::readFile(std::string(TARVO_SOURCE_DIR) + "/tests/e2e/" + name + ".mml");
    Expectation expect = parseExpectation(caseText);
    ASSERT_TRUE(expect.found) << "no 'C: expect' statement closed by a ';' line";

    TempDir cwd;
    test::SongRun song = test::compileSong(cwd, name, caseText, expect.args);
    EXPECT_EQ(song.run.exitCode, expect.exitCode) << song.run.out;
    EXPECT_FALSE(song.tempFilesLeft) << "temporary files left behind";

    std::string midi = cwd.file(name + ".mid");
    std::string wanted = normalised(expect.listing);
    if (wanted.empty()) {
        EXPECT_FALSE(test::exists(midi)) << "a MIDI file was written";
        return;
    }
    ASSERT_TRUE(test::exists(midi)) << song.run.out;
    EXPECT_EQ(cwd.entries(), (std::vector<std::string>{name + ".mid", name + ".mml"}));
    SmfDump dump = dumpSmf(test::readFile(midi));
    std::string got = normalised(dump.listing);
    EXPECT_TRUE(dump.ok()) << dump.error;
    EXPECT_EQ(got, wanted) << "expected:\n" << wanted << "got:\n" << got;
    test::checkWithMidicsv(midi);
}

std::string testName(const testing::TestParamInfo<std::string>& info) {
    std::string name = info.param;
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Cases, E2eCase, testing::ValuesIn(caseFiles()), testName);

}  // namespace
}  // namespace tarvo
