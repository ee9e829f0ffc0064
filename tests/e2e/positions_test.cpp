// Where a message points: the main file's name and line, and the bytes of
// the main file it is about, whatever pass found the fault.
#include <gtest/gtest.h>

#include <string>

#include "e2e/e2e_support.h"

namespace tarvo {
namespace {

using test::compileSong;
using test::TempDir;

std::string messageWithPosition(const std::string& out, const std::string& line) {
    auto at = out.find(line);
    if (at == std::string::npos) return "(no " + line + ")";
    // The position line and the excerpt stand just before the message.
    auto start = out.rfind("\n/", at);
    return out.substr(start, at + line.size() - start);
}

TEST(Positions, PassTwoHighlightsTheOffendingBytes) {
    TempDir cwd;
    auto r = compileSong(cwd, "song", "C: first line;\nP: C4 Q999 D4;\n", {"/F0"});
    EXPECT_EQ(r.run.exitCode, 2);
    EXPECT_EQ(messageWithPosition(r.run.out, "[Error 020]"),
              "\n" + cwd.path() + "/song.mml(2)\nP: C4 Q99\033[45m9\033[0m D4;\n[Error 020]");
}

TEST(Positions, TextFromAMacroPointsAtTheCallingLine) {
    TempDir cwd;
    auto r = compileSong(cwd, "song", "M: 1, C4 Q999;\nC: x;\nP: M1 D4;\n", {});
    EXPECT_EQ(r.run.exitCode, 2);
    std::string shown = messageWithPosition(r.run.out, "[Error 020]");
    EXPECT_NE(shown.find("song.mml(3)\nP: M"), std::string::npos) << shown;
    EXPECT_NE(shown.find("D4;\n[Error 020]"), std::string::npos) << shown;
}

TEST(Positions, PassOneNamesTheMainFileLineAndShowsItsBytes) {
    TempDir cwd;
    auto r = compileSong(cwd, "song", "C: x;\nM: 900, abc;\n", {});
    EXPECT_EQ(r.run.exitCode, 1);
    std::string shown = messageWithPosition(r.run.out, "[Error 008]");
    EXPECT_NE(shown.find("song.mml(2)\nM: 90\033[45m0"), std::string::npos) << shown;
}

TEST(Positions, PassOneInsideAnIncludeGivesNoExcerpt) {
    TempDir cwd;
    test::writeFile(cwd.file("inner.mml"), "M: 900, abc;\n");
    auto r = compileSong(cwd, "song", "C: x;\nN:inner.mml;\n", {});
    EXPECT_EQ(r.run.exitCode, 1);
    std::string shown = messageWithPosition(r.run.out, "[Error 008]");
    EXPECT_EQ(shown, "\n" + cwd.path() + "/song.mml(2)\n[Error 008]");
}

}  // namespace
}  // namespace tarvo
