// Where a message points: the main file's name and line, and the bytes of
// the main file it is about, whatever pass found the fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using test::validIn;

using test::compileSong;
using test::TempDir;

std::string messageWithPosition(const std::string& out, const std::string& line) {
    auto at = out.find(line);
    if (at == std::string::npos) return "(no " + line + ")";
    // The position line and the excerpt stand just before the message.
    auto start = out.rfind("\n/", at);
    return out.substr(start, at + line.size() - start);
}

// Every message whose line starts with `line`, each with the position line
// and excerpt before it, the path of the song left out.
std::vector<std::string> messagesWithPositions(const std::string& out, const std::string& path,
                                               const std::string& line) {
    std::vector<std::string> shown;
    for (auto at = out.find(line); at != std::string::npos; at = out.find(line, at + 1)) {
        auto start = out.rfind("\n" + path, at);
        auto end = out.find('\n', at);
        if (start == std::string::npos || end == std::string::npos) return {"(no position for " + line + ")"};
        shown.push_back(out.substr(start + 1 + path.size(), end - start - 1 - path.size()));
    }
    return shown;
}

constexpr const char* HIGHLIGHT = "\033[45m";
constexpr const char* RESET = "\033[0m";

struct NamedLineCase {
    const char* name;
    const char* song;
    const char* message;
    std::vector<std::string> shown;  // position line, excerpt, message line
};

TEST(Positions, ExcerptIsTheLineThePositionNames) {
    const std::string strange = "[Warning 008] 変な文字があります:";
    const std::string range = "[Error 020] 数値が範囲外です";
    const std::vector<NamedLineCase> cases = {
        // The macro's text counts columns on from the call, past the line's
        // end: the line is shown without a spot to mark.
        {"a macro's text runs past the calling line", "M: 1, C4 Q999 D4;\nC: x;\nC: y;\nP: G4 M1;\nC: end;\n",
         "[Error 020]", {"(4)\nP: G4 M1;\n" + range}},
        {"a macro's text runs past the line and past the file", "M: 1, C8 H8 D8;\nP: O4 M1\n M1;\n", "[Warning 008]",
         {"(2)\nP: O4 M1\n" + strange + "'H'", "(2)\nP: O4 M1\n" + strange + "'8'",
          "(3)\n M1;\n" + strange + "'H'", "(3)\n M1;\n" + strange + "'8'"}},
        // The reader has looked past the line's end for more digits.
        {"pass 2 puts back the line end after a number", "C: x;\nP: C4 Q999\n D4;\n", "[Error 020]",
         {std::string("(2)\nP: C4 Q99") + HIGHLIGHT + "9" + RESET + "\n" + range}},
        {"pass 1 stops on the next line looking for a number", "C: x;\nP: C4 M\n D4;\n", "[Error 009]",
         {std::string("(3)\n") + HIGHLIGHT + " " + RESET + "D4;\n[Error 009] マクロ番号が指定されていません"}},
        // Nothing follows the last line end: the line before it is shown.
        {"the file ends after its last line", "P: C4\n", "[Error 023]",
         {std::string("(2)\nP: C") + HIGHLIGHT + "4\n" + RESET + "[Error 023] 途中でファイルが終わりました"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir cwd;
        auto r = compileSong(cwd, "song", c.song, {});
        EXPECT_EQ(messagesWithPositions(r.run.out, cwd.path() + "/song.mml", c.message), c.shown);
    }
}

TEST(Positions, TextOfAnIncludedFilePastTheIncludeShowsItsLine) {
    TempDir cwd;
    test::writeFile(cwd.file("inner.mml"), "P: C4 D4 E4 F4 Q999 D4;\n");
    auto r = compileSong(cwd, "song", "N:inner.mml;\nP: C4;\n", {});
    EXPECT_EQ(messagesWithPositions(r.run.out, cwd.path() + "/song.mml", "[Error 020]"),
              std::vector<std::string>{"(1)\nN:inner.mml;\n[Error 020] 数値が範囲外です"});
}

TEST(Positions, JapaneseTextInMessagesIsWholeCharactersAndValidUtf8) {
    TempDir cwd;
    // CP932: "テスト" in a comment, "あ" (82 A0) in a part, "コメント" in a
    // part's comment, and "あ" after '_', where a note must follow.
    const std::string song =
        "C: \x83\x65\x83\x58\x83\x67;\n"
        "P: C4 \x82\xa0 D4 :: \x83\x52\x83\x81\x83\x93\x83\x67 ::\n"
        " E4 _\x82\xa0;\n";
    auto r = compileSong(cwd, "song", song, {});
    EXPECT_TRUE(validIn("UTF-8", r.run.out)) << r.run.out;
    const std::string path = cwd.path() + "/song.mml";
    const std::string line2 = "(2)\nP: C4 " + std::string(HIGHLIGHT) + "あ" + RESET + " D4 :: コメント ::\n";
    // The first byte names the character; the second, no character of its
    // own, is shown as a byte.
    EXPECT_EQ(messagesWithPositions(r.run.out, path, "[Warning 008]"),
              (std::vector<std::string>{line2 + "[Warning 008] 変な文字があります:'あ'",
                                        line2 + "[Warning 008] 変な文字があります:'<0xa0>'",
                                        "(3)\n E4 _" + std::string(HIGHLIGHT) + "あ" + RESET +
                                            ";\n[Warning 008] 変な文字があります:'あ'",
                                        "(3)\n E4 _あ" + std::string(HIGHLIGHT) + ";" + RESET +
                                            "\n[Warning 008] 変な文字があります:'<0xa0>'"}));
    EXPECT_EQ(messagesWithPositions(r.run.out, path, "[Error 021]"),
              std::vector<std::string>{"(3)\n E4 _" + std::string(HIGHLIGHT) + "あ" + RESET +
                                       ";\n[Error 021] 未定義の文字'あ'があります"});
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
