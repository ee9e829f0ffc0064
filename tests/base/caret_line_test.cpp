// The caret line that marks an excerpt's span where no colour shows it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "platform/console.h"

namespace tarvo {
namespace {

// An excerpt as the console shows it; columns as the excerpt reader gives
// them (only whether start and end differ matters to the caret line).
Excerpt shown(std::string before, std::string span, std::string after, bool open = false) {
    Excerpt e;
    e.present = true;
    e.shownBefore = std::move(before);
    e.shownSpan = std::move(span);
    e.shownAfter = std::move(after);
    e.open = open;
    e.startCharacter = 1;
    // An empty span gets equal columns, the sign that nothing is highlighted; a filled one gets 1
    // and 2 whatever its real length.
    e.endCharacter = e.shownSpan.empty() ? 1 : 2;
    return e;
}

// Encoding and colours are set through free functions and outlast a test, so the fixture puts back
// UTF-8 and colours on after each one, even when an assertion fails.
class CaretLine : public testing::Test {
  protected:
    void SetUp() override { setConsoleEncoding(ConsoleEncoding::Utf8); }
    void TearDown() override {
        setConsoleEncoding(ConsoleEncoding::Utf8);
        setColoursEnabled(true);
    }
};

// The caret stands under the span's first column and tildes fill the rest of its width. "P: あい" is
// 3 + 2 * 2 = 7 columns, hence seven spaces; a line end inside the span adds no width, so "x\n"
// gets a bare caret.
TEST_F(CaretLine, MarksTheSpanInDisplayColumns) {
    struct Case {
        const char* name;
        Excerpt excerpt;
        std::string caret;
    };
    const std::vector<Case> cases = {
        {"ASCII", shown("P: C", "4  ", " ;\n"), "    ^~~"},
        {"a full-width character before the span", shown("P: あい", ";", "\n"), "       ^"},
        {"full-width characters inside it", shown("P: ", "あい", ";\n"), "   ^~~~"},
        {"half-width kana take one column", shown("ｱｲ", "ｳ", "\n"), "  ^"},
        {"a byte shown by its notation", shown("<0xa0>", "あ", "\n"), "      ^~"},
        {"tabs before the span stay tabs", shown("\tP:\t", "C4", ";\n"), "\t  \t^~"},
        {"a span the line ended in", shown("xx", "x\n", "", true), "  ^"},
        {"nothing highlighted", shown("abc", "", "\n"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(caretLine(c.excerpt), c.caret);
    }
}

TEST_F(CaretLine, ShiftJisConsoleCountsDoubleByteCharactersTwice) {
    // Two bytes and one byte before the span make 2 + 1 = 3 spaces, and the two-byte span gives a
    // caret and one tilde.
    setConsoleEncoding(ConsoleEncoding::ShiftJis);
    // "あ" and the half-width kana "ｱ" in CP932, then "い".
    EXPECT_EQ(caretLine(shown("\x82\xa0\xb1", "\x82\xa2", ";\n")), "   ^~");
}

TEST_F(CaretLine, ConsoleSinkPrintsItOnlyWithoutColours) {
    Diagnostic d;
    d.kind = DiagnosticKind::Error;
    d.number = 20;
    d.text = "text";
    d.hasPosition = true;
    d.fileName = "song.mml";
    d.line = 4;
    d.excerpt = shown("P: C4 Q", "999", " D4;\n");
    ConsoleSink console;
    // Captures d by reference, so the excerpt replaced further down is the one the last call
    // prints.
    auto print = [&](bool colours) {
        setColoursEnabled(colours);
        testing::internal::CaptureStdout();
        console.write(d);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(print(false), "\nsong.mml(4)\nP: C4 Q999 D4;\n       ^~~\n[Error 020] text\n");
    EXPECT_EQ(print(true), "\nsong.mml(4)\nP: C4 Q\033[45m999\033[0m D4;\n[Error 020] text\n");
    // With an empty span the caret line is left out altogether, not printed as a blank line.
    d.excerpt = shown("P: C4 Q999 D4;\n", "", "");
    EXPECT_EQ(print(false), "\nsong.mml(4)\nP: C4 Q999 D4;\n[Error 020] text\n");
}

}  // namespace
}  // namespace tarvo
