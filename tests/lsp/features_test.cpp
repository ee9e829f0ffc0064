// What the language server finds by reading a song: the hover of a
// command, a statement or a message code, where a macro, a label or an
// included file is defined and used, the outline and the completions; and
// that no text, however long or broken, makes it crash or crawl.
#include "lsp/features.h"

#include <tarvo/compiler.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "lsp/feature_requests.h"
#include "support/test_support.h"

namespace tarvo::lsp {
namespace {

// The position of the first `needle` in text, `ahead` bytes into it.
BytePosition find(std::string_view text, std::string_view needle, int ahead = 0) {
    const size_t at = text.find(needle);
    EXPECT_NE(at, std::string_view::npos) << needle;
    BytePosition p;
    for (size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++p.line;
            p.column = 0;
        } else {
            ++p.column;
        }
    }
    p.column += ahead;
    return p;
}

std::string show(const ByteRange& r) {
    return std::to_string(r.start.line) + ":" + std::to_string(r.start.column) + "-" + std::to_string(r.end.line) +
           ":" + std::to_string(r.end.column);
}

struct HoverCase {
    const char* song;
    const char* at;  // the hover is on its first byte
    bool english;
    const char* expected;  // a piece of the hover; empty: no hover
};

TEST(FeaturesHover, CommandsStatementsAndMessageCodes) {
    const HoverCase cases[] = {
        {"P: *Vol(100);", "Vol", true, "**`*Volume`** (`*Vol`): volume, controller 7"},
        {"P: *Vol(100);", "100", false, "ボリューム（コントローラ7）"},
        {"P: *volu(100);", "*", true, "`*Volume`"},
        // Shorter than its minimum: the compiler knows no such command.
        {"P: *Vo(100);", "Vo", true, "E052** Unknown extended command"},
        {"P: *Vo(100);", "Vo", false, "未定義の拡張コマンドです"},
        {"P: *Ch(10);", "Ch", true, "`*Channel`"},
        {"P: *M(x90,60,100);", "M(", true, "`*Message`"},
        {"P: *H(127);", "H", true, "`*Hold`"},
        {"P: Q6 C4;", "Q", true, "gate"},
        {"P: q6 C4;", "6", false, "ゲートタイム"},
        {"P: @V(100,40,1) C4;", "@V", true, "velocity, or a velocity change"},
        {"P: @V(100,40,1) C4;", "40", true, "velocity"},
        {"P: @41 C4;", "@", true, "program change"},
        {"P: \\WR#;", "\\WR#", true, "stop it"},
        {"P: |C8D8|4;", "|", true, "**`|` ... `|`n**: repeat"},
        {"P: C4 % G4;", "%", true, "glide"},
        {"P: E020;", "E020", true, "note"},  // in the music it is a note
        {"P: C4;", "P", true, "**`P:`** part"},
        {"Piano: C4;", "ano", false, "パート"},
        {"N:a.mml;", "N", true, "include\n\nExample: `N:part2.mml;`\n\n**`N:`** MIDI import"},
        {"C: see E020 here;", "E020", true, "**E020** Number out of range"},
        {"C: see E020 here;", "020", false, "**E020** 数値が範囲外です"},
        {"P: C4 :: W001 ;\n;", "W001", true, "**W001** Steps differ between tracks:"},
        {"C: W101;", "W101", false, "和音"},
        {"C: E999 E20 see;", "E999", true, ""},
        {"C: see E020 here;", "see", true, ""},
        {"P: H4;", "H", true, ""},
        {"", "", true, ""},
    };
    for (const HoverCase& c : cases) {
        const auto hover = hoverAt(c.song, find(c.song, c.at), c.english);
        if (*c.expected == '\0') {
            EXPECT_FALSE(hover.has_value()) << c.song << " at " << c.at << ": " << hover.value_or("");
        } else {
            ASSERT_TRUE(hover.has_value()) << c.song << " at " << c.at;
            EXPECT_NE(hover->find(c.expected), std::string::npos) << c.song << " at " << c.at << ":\n" << *hover;
        }
    }
}

// From the last compile: a note letter, and a macro call, tell when their
// notes sound; a text changed since tells nothing of it.
TEST(FeaturesHover, ANoteAndAMacroCallTellWhenTheirNotesSound) {
    constexpr const char* SONG = "M: 1, E8 F8;\nP: L4 C R2 M1;\n";
    CompileRequest request;
    request.sourceText = SourceText{SONG, "song.mml"};
    request.midiInMemory = true;
    request.recordSourceMap = true;
    const CompileResult result = compile(request);
    ASSERT_TRUE(result.ok());
    SoundingNotes sounding{result.sourceMap, BarClock(result.midi)};
    const auto hoverText = [&](const SoundingNotes* notes, const char* needle, bool english) {
        const BytePosition at = find(SONG, needle);
        const nlohmann::json hover = hoverResult({SONG, notes, "", "file:///song.mml", english}, {at.line, at.column});
        return hover.is_null() ? std::string() : hover["contents"]["value"].get<std::string>();
    };
    EXPECT_NE(hoverText(&sounding, "C R2", true).find("**Sounds at** (bar:beat:step)\n\n- 1:1:0 (step 0), track 2, "
                                                     "channel 1, key 60\n"),
              std::string::npos);
    EXPECT_NE(hoverText(&sounding, "M1", true).find("- 1:4:0 (step 144), track 2, channel 1, key 64\n"
                                                   "- 1:4:24 (step 168), track 2, channel 1, key 65\n"),
              std::string::npos);
    EXPECT_NE(hoverText(&sounding, "C R2", false).find("- 1:1:0（0 ステップ）トラック 2、チャンネル 1、キー 60"),
              std::string::npos);
    EXPECT_EQ(hoverText(nullptr, "C R2", true).find("Sounds at"), std::string::npos);
    EXPECT_EQ(hoverText(&sounding, "R2", true).find("Sounds at"), std::string::npos);
}

TEST(FeaturesHover, HasAnExampleInTheClientsLanguage) {
    EXPECT_EQ(*hoverAt("P: *Vol(1);", {0, 4}, true),
              "**`*Volume`** (`*Vol`): volume, controller 7\n\nArguments: change\n\nExample: `*Vol(0,100,1)`");
    EXPECT_EQ(*hoverAt("P: Q6;", {0, 3}, false), "**`Q`**: ゲートタイム（音の鳴る長さ）\n\n例: `Q6`");
}

// A song that names every kind of thing. A `;` in a `::` comment or in a
// call's arguments does not end the statement; one in double quotes does
// not end a macro's definition, but its playback stops there, so the call
// behind it is never made.
constexpr std::string_view SONG =
    "M: 12, C8 D8;\n"
    "D: riff, E8 M12 \"q;\" M12;\n"
    "A: loop;\n"
    "P: M12 'riff(C) :: M12; 'riff()\n"
    "   'RIFF(;) M 12;\n"
    "J: 1, LOOP;\n"
    "C: M12 'riff();\n"
    "N:inc.mml;\n"
    "N:INC.MML;\n";

class FeaturesPlaces : public testing::Test {
  protected:
    test::TempDir dir;
    std::string path;
    void SetUp() override {
        path = dir.file("song.mml");
        test::writeFile(dir.file("inc.mml"), "P: C4;\n");
    }
    std::string definition(std::string_view text, std::string_view needle, int ahead = 0) {
        std::string out;
        for (const FileLocation& l : definitionAt(text, path, find(text, needle, ahead)))
            out += (l.path.empty() ? "" : l.path + " ") + show(l.range) + ";";
        return out;
    }
    std::string references(std::string_view needle, bool declaration) {
        std::string out;
        for (const FileLocation& l : referencesAt(SONG, path, find(SONG, needle), declaration)) out += show(l.range) + ";";
        return out;
    }
};

TEST_F(FeaturesPlaces, DefinitionOfMacrosLabelsAndIncludes) {
    EXPECT_EQ(definition(SONG, "M12 'riff"), "0:3-0:5;");  // on the M of a call
    EXPECT_EQ(definition(SONG, "M12 'riff", 2), "0:3-0:5;");
    EXPECT_EQ(definition(SONG, "12, C8"), "0:3-0:5;");  // a definition is its own
    EXPECT_EQ(definition(SONG, "'riff(C"), "1:3-1:7;");
    EXPECT_EQ(definition(SONG, "'RIFF"), "1:3-1:7;");
    EXPECT_EQ(definition(SONG, "M 12;", 2), "0:3-0:5;");
    EXPECT_EQ(definition(SONG, "LOOP"), "2:3-2:7;");
    EXPECT_EQ(definition(SONG, "inc.mml"), path.substr(0, path.size() - 8) + "inc.mml 0:0-0:0;");
    // Not found as written: letter case is ignored, as the compiler does.
    EXPECT_EQ(definition(SONG, "INC.MML"), path.substr(0, path.size() - 8) + "inc.mml 0:0-0:0;");
    EXPECT_EQ(definition("N:none.mml;", "none"), "");
    EXPECT_EQ(definition(SONG, "C8 D8"), "");
    // Defined again: a call plays the latest definition before it.
    constexpr std::string_view AGAIN = "P: M1;\nM: 1, C;\nP: M1;\nM: 1, D;\nP: x M1;";
    EXPECT_EQ(definition(AGAIN, "M1;"), "1:3-1:4;");
    EXPECT_EQ(definition(AGAIN, "x M1", 2), "3:3-3:4;");
}

TEST_F(FeaturesPlaces, ReferencesInPartsAndMacrosButNotInComments) {
    EXPECT_EQ(references("M12 'riff", true), "0:3-0:5;1:13-1:15;3:4-3:6;4:14-4:16;");
    EXPECT_EQ(references("12, C8", false), "1:13-1:15;3:4-3:6;4:14-4:16;");
    EXPECT_EQ(references("riff,", true), "1:3-1:7;3:8-3:12;4:4-4:8;");
    EXPECT_EQ(references("loop", true), "2:3-2:7;5:6-5:10;");
    EXPECT_EQ(references("loop", false), "5:6-5:10;");
    EXPECT_EQ(references("inc.mml", false), "7:2-7:9;8:2-8:9;");
}

TEST(FeaturesSymbols, MacrosLabelsAndPartsWithTheirTracks) {
    constexpr std::string_view song =
        "M: 12, C8 D8;\nD: riff, E8;\nA: loop;\n"
        "P: C4, D4, E4 \\T10 F4, G4;\n"
        "P1: [C2, E2] :: one track\n;\n"
        "P: \\T40 C4;\n";
    std::string out;
    for (const DocumentSymbol& s : documentSymbols(song))
        out += std::to_string(static_cast<int>(s.kind)) + " " + s.name + " | " + s.detail + " | " + show(s.range) +
               " " + show(s.selection) + "\n";
    EXPECT_EQ(out,
              "0 M12 | C8 D8 | 0:0-0:13 0:3-0:5\n"
              "0 riff | E8 | 1:0-1:12 1:3-1:7\n"
              "1 loop |  | 2:0-2:8 2:3-2:7\n"
              "2 P: C4, D4, E4 \\T10 F4, G4 | tracks 1-3, 10-11 | 3:0-3:26 3:0-3:2\n"
              "2 P1: [C2, E2] :: one track | track 1 | 4:0-5:1 4:0-4:3\n"
              "2 P: \\T40 C4 | track 1 | 6:0-6:11 6:0-6:2\n");
}

TEST(FeaturesCompletion, ExtendedCommandsAndStatementKinds) {
    auto labels = [](std::string_view text, BytePosition at) {
        std::string out;
        for (const Completion& c : completionsAt(text, at, true)) out += c.label + " ";
        return out;
    };
    EXPECT_EQ(labels("P: C4 *Vo", {0, 9}), "Volume ");
    EXPECT_EQ(labels("P: C4 * p", {0, 9}), "Panpot PitchBend Poly Prog PTime ");
    EXPECT_EQ(labels("P: C4 ", {0, 6}), "");
    EXPECT_EQ(labels("P: C4 :: *Vo", {0, 12}), "");
    EXPECT_EQ(labels("C: *Vo", {0, 6}), "");
    const std::string kinds = "A: C: D: I: J: M: N: O: P: R: S: W: X: ";
    EXPECT_EQ(labels("P: C4;\n", {1, 0}), kinds);
    EXPECT_EQ(labels("P: C4;\nP", {1, 1}), kinds);
    EXPECT_EQ(labels("", {0, 0}), kinds);
    const auto all = completionsAt("P: *", {0, 4}, false);
    ASSERT_EQ(all.size(), 28u);
    EXPECT_EQ(all[6].label, "Volume");
    EXPECT_EQ(all[6].detail, "*Vol(値または変化)");
    EXPECT_EQ(all[6].documentation, "ボリューム（コントローラ7）\n\n例: `*Vol(0,100,1)`");
    const auto n = completionsAt("", {0, 0}, true)[6];
    EXPECT_EQ(n.label + " | " + n.detail, "N: | include, MIDI import");
}

// Every function at many places of a text: never a crash (the sanitizer
// build watches the bytes), nothing quadratic.
void everywhere(std::string_view text, int places) {
    const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    for (int k = 0; k < places; ++k) {
        const BytePosition at{k * lines / places, k % 7};
        (void)hoverAt(text, at, k % 2 == 0);
        (void)definitionAt(text, "/nonexistent/song.mml", at);
        (void)referencesAt(text, "", at, true);
        (void)completionsAt(text, at, true);
    }
    (void)documentSymbols(text);
}

TEST(FeaturesRobustness, GarbageUnclosedTextsAndStrangePositions) {
    std::mt19937 random(17);
    std::string garbage(200000, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    everywhere(garbage, 20);
    for (std::string_view broken : {"P: *Vol(1", "C: \"never closed;", "D: x, 'x(", "P: 'x(", "M: 9", "N:",
                                    "J: 1,", "P: ::", "A", "\x1A P: C4;", "P: \\WR", "P: @"}) {
        everywhere(broken, 3);
        (void)hoverAt(broken, {-5, -5}, true);
        (void)hoverAt(broken, {99, 99}, true);
    }
}

// Every request reads the whole text; how fast that is belongs to a
// benchmark, so this only asks that a ten-megabyte song is answered.
TEST(FeaturesRobustness, TenMegabytesAreAnswered) {
    const std::string piece = "M: 1, C8 D8;\nD: riff, E8;\nA: here;\nP: C4 'riff(E) M1 *Vol(100) :: c; x\n  \"q\" E4, D4;\n";
    std::string song;
    while (song.size() < 10'000'000) song += piece;
    song += "C: \"unterminated ; ";
    const BytePosition last{static_cast<int>(std::count(song.begin(), song.end(), '\n')) - 1, 4};
    EXPECT_TRUE(hoverAt(song, last, true).has_value());
    EXPECT_EQ(definitionAt(song, "", find(piece, "M1")).size(), 1u);
    EXPECT_GT(referencesAt(song, "", find(piece, "riff"), true).size(), 100000u);
    EXPECT_GT(documentSymbols(song).size(), 100000u);
    EXPECT_TRUE(completionsAt(song, last, true).empty());
}

}  // namespace
}  // namespace tarvo::lsp
