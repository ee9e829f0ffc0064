/*
 * Checks how byte columns and UTF-16 columns convert into each other, how lines are found in a
 * text, and, on top of both, how compiler records become published diagnostics and file URIs
 * become paths. Lines and columns in editor ranges count from zero, while a record's line counts
 * from one. The tests share no state; errorAt builds an input record and rangeOf the JSON range
 * expected for it.
 */
#include "lsp/positions.h"

#include <gtest/gtest.h>

#include <string>

#include "lsp/published_diagnostics.h"
#include "lsp/uri.h"

namespace tarvo::lsp {
namespace {

// Both columns name the same place in line, so one row checks both directions. In "after
// Japanese", byte 12 follows three one-byte characters and three of three bytes, 3 + 9; in units
// that is 3 + 3 = 6.
struct ColumnCase {
    const char* what;
    std::string line;
    int byteColumn;
    int utf16Column;
};

// "ド" is three bytes and one unit; "😀" four bytes and a surrogate pair.
const ColumnCase COLUMN_CASES[] = {
    {"ASCII", "P: C4 Q999;", 6, 6},
    {"ASCII end", "P: C4 Q999;", 11, 11},
    {"a tab is one unit", "P:\tC4\tQ999;", 6, 6},
    {"after Japanese", "C: ドレミ; P: Q999;", 12, 6},
    {"between Japanese", "C: ドレミ;", 6, 4},
    {"after an astral character", "C: 😀; P: Q999;", 7, 5},
    {"astral characters in a row", "😀😀x", 8, 4},
    {"mixed", "\tド😀x", 8, 4},
};

TEST(LspPositions, ByteColumnsBecomeUtf16ColumnsAndBack) {
    for (const ColumnCase& c : COLUMN_CASES) {
        EXPECT_EQ(utf16Column(c.line, c.byteColumn), c.utf16Column) << c.what;
        EXPECT_EQ(byteColumn(c.line, c.utf16Column), c.byteColumn) << c.what;
    }
}

// Rounding goes forward in both directions. Byte 2 lies inside ド, which ends at unit 2, and unit 3
// is the second half of 😀, which ends at byte 8. A negative column becomes 0, and one past the end
// becomes the line's length.
TEST(LspPositions, ColumnsOutsideTheLineOrInsideACharacterMoveToItsEnd) {
    const std::string line = "Cド😀";  // bytes 0, 1-3, 4-7; units 0, 1, 2-3
    EXPECT_EQ(utf16Column(line, 2), 2) << "inside the Japanese character";
    EXPECT_EQ(utf16Column(line, 100), 4) << "past the end";
    EXPECT_EQ(utf16Column(line, -3), 0);
    EXPECT_EQ(byteColumn(line, 3), 8) << "between the two halves of a surrogate pair";
    EXPECT_EQ(byteColumn(line, 100), 8);
    // A byte that is no UTF-8 counts as the one replacement character.
    EXPECT_EQ(utf16Column("\x82\xa0" "C", 3), 3);
}

TEST(LspPositions, LinesOfTheText) {
    const std::string text = "P: C4;\r\nC: ドレミ;\n\nlast";
    EXPECT_EQ(lineAt(text, 0), "P: C4;") << "without its carriage return";
    EXPECT_EQ(lineAt(text, 1), "C: ドレミ;");
    EXPECT_EQ(lineAt(text, 2), "");
    EXPECT_EQ(lineAt(text, 3), "last");
    EXPECT_EQ(lineAt(text, 4), "");
    EXPECT_EQ(lineStart(text, 1), 8);
    EXPECT_EQ(lineStart(text, 4), -1);
    const BytePosition at = positionOfOffset(text, 8 + 6);
    EXPECT_EQ(at.line, 1);
    EXPECT_EQ(at.column, 6);
    const ByteRange span{{1, 3}, {1, 12}};  // the three Japanese characters
    const Utf16Range units = toUtf16(text, span);
    EXPECT_EQ(units.start.character, 3);
    EXPECT_EQ(units.end.character, 6);
    const ByteRange back = toBytes(text, units);
    EXPECT_EQ(back.start.column, 3);
    EXPECT_EQ(back.end.column, 12);
    EXPECT_EQ(back.end.line, 1);
}

// The line and both highlight bytes count from one, with endByte just behind the highlight.
// lineOffset counts from zero and is where the excerpt's line starts in the whole text.
Diagnostic errorAt(long line, const std::string& excerptLine, int lineOffset, int startByte, int endByte) {
    Diagnostic d;
    d.kind = DiagnosticKind::Error;
    d.number = 20;
    d.text = "数値が範囲外です";
    d.englishText = "Number out of range";
    d.hasPosition = true;
    d.line = line;
    d.excerpt.present = true;
    d.excerpt.line = excerptLine;
    d.excerpt.lineOffset = lineOffset;
    d.excerpt.startByte = startByte;
    d.excerpt.endByte = endByte;
    return d;
}

// The JSON library turns nested braces of pairs that begin with a string into objects, which gives
// the start and end shape of a protocol range.
nlohmann::json rangeOf(int line, int start, int end) {
    return {{"start", {{"line", line}, {"character", start}}}, {"end", {{"line", line}, {"character", end}}}};
}

// In the first record, bytes 21 to 22 counted from one are 20 to 21 from zero. The three Japanese
// characters before them take two bytes more than units each, so 6 comes off and the range is 14
// to 15, the last 9 of Q999.
TEST(LspPositions, RecordsBecomeDiagnosticsOnTheHighlight) {
    const std::string text = "P: C4;\nC: ドレミ; P: Q999;\nN:inc.mml;\n";
    const std::string uri = "file:///songs/song.mml";
    Diagnostic inMacro = errorAt(2, "C: ドレミ; P: Q999;", 7, 21, 22);
    inMacro.excerpt.macro = MacroOrigin::Yes;
    inMacro.excerpt.macroName = "riff";
    Diagnostic included = errorAt(3, "", 0, 1, 1);
    included.excerpt.present = false;
    included.excerpt.includedFile = "inc.mml";
    included.kind = DiagnosticKind::Warning;
    included.number = 8;
    Diagnostic nowhere;
    nowhere.kind = DiagnosticKind::Error;
    nowhere.number = 2;
    // The text has C4 where this excerpt has C9, so its byte positions cannot be trusted and the
    // whole line is marked.
    Diagnostic otherText = errorAt(1, "P: C9;", 0, 5, 6);  // not the bytes the server holds
    Diagnostic progress;

    // The last argument picks the English text; the final check passes false and gets the Japanese
    // one.
    const nlohmann::json out = diagnosticsOf({inMacro, included, nowhere, otherText, progress}, text, uri, true);
    ASSERT_EQ(out.size(), 4u) << "progress is left out";
    EXPECT_EQ(out[0]["range"], rangeOf(1, 14, 15));
    EXPECT_EQ(out[0]["code"], "E020");
    EXPECT_EQ(out[0]["severity"], 1);
    EXPECT_EQ(out[0]["source"], "tarvo32");
    EXPECT_EQ(out[0]["message"], "Number out of range");
    EXPECT_EQ(out[0]["relatedInformation"][0]["message"], "inside the macro 'riff");
    EXPECT_EQ(out[0]["relatedInformation"][0]["location"]["range"], rangeOf(1, 14, 15));
    EXPECT_EQ(out[1]["range"], rangeOf(2, 0, 10)) << "the N: line";
    EXPECT_EQ(out[1]["code"], "W008");
    EXPECT_EQ(out[1]["severity"], 2);
    EXPECT_EQ(out[1]["relatedInformation"][0]["location"]["uri"], "file:///songs/inc.mml");
    EXPECT_EQ(out[2]["range"], rangeOf(0, 0, 6)) << "no position: the first line";
    EXPECT_EQ(out[3]["range"], rangeOf(0, 0, 6)) << "bytes that differ: the whole line";
    EXPECT_EQ(diagnosticsOf({inMacro}, text, uri, false)[0]["message"], "数値が範囲外です");
}

// Percent escapes are decoded one way and written again the other way. A URI that names no file
// gives an empty path, and folderOf gives an empty string for a bare name but keeps the slash of
// the root.
TEST(LspPositions, FileUris) {
    const struct {
        const char* uri;
        const char* path;
    } cases[] = {
        {"file:///songs/a%20b/%E3%83%89.mml", "/songs/a b/ド.mml"},
        {"file://localhost/songs/x.mml", "/songs/x.mml"},
        {"untitled:Untitled-1", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(pathFromUri(c.uri), c.path) << c.uri;
    EXPECT_EQ(uriFromPath("/songs/a b/ド.mml"), "file:///songs/a%20b/%E3%83%89.mml");
    EXPECT_EQ(folderOf("/songs/x.mml"), "/songs");
    EXPECT_EQ(folderOf("/x.mml"), "/");
    EXPECT_EQ(folderOf("x.mml"), "");
}

}  // namespace
}  // namespace tarvo::lsp
