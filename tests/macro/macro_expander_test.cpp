/*
 * Runs the macro expansion pass over small songs and compares the text it writes, the errors it
 * prints and its return value with expected ones. The fixture writes a song to a scratch
 * directory, reads it through a SourceStream, lets a MacroExpander write to an ExpansionStream and
 * a LabelTable, and then renders the binary markers as readable text. Stdout is captured during
 * the run, and the error numbers are parsed out of it. The streams stay alive after a run so that
 * a test can look into them, and they must be released before the compilation they refer to is
 * replaced.
 */
#include "macro/macro_expander.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "macro/label_table.h"
#include "macro/source_stream.h"
#include "platform/console.h"
#include "streams/expansion_stream.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

// The expansion text made readable: "<L7@300>" is a line marker for line 7
// at source offset 300, "<C12>" a column marker, "<1A>" any other control
// byte; CR and LF stay themselves.
std::string render(const std::string& bytes) {
    // Markers hold their numbers low byte first. A column marker is three bytes with a 16-bit
    // column; a line marker is six, with a 16-bit line and a 24-bit offset. The marker bytes must
    // be tested before the general branch for control bytes, and each branch skips the operand
    // bytes so that they are not shown as text.
    std::string shown;
    // Gives 0 behind the end, so a marker cut off at the end of the text is shown with zeros and
    // nothing is read out of bounds.
    auto at = [&](size_t i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u; };
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned b = at(i);
        char text[32];
        if (b == COLUMN_MARKER) {
            std::snprintf(text, sizeof text, "<C%u>", at(i + 1) | at(i + 2) << 8);
            i += 2;
        } else if (b == LINE_MARKER) {
            std::snprintf(text, sizeof text, "<L%u@%u>", at(i + 1) | at(i + 2) << 8,
                          at(i + 3) | at(i + 4) << 8 | at(i + 5) << 16);
            i += 5;
        } else if (b < 0x20 && b != '\r' && b != '\n') {
            std::snprintf(text, sizeof text, "<%02X>", b);
        } else {
            text[0] = static_cast<char>(b);
            text[1] = '\0';
        }
        shown += text;
    }
    return shown;
}

// Pass 1 as the driver runs it, on main.mml in a scratch directory.
class Pass1 : public ::testing::Test {
  protected:
    void SetUp() override {
        // The colour switch outlives a single test, so it is saved here and put back in TearDown,
        // even for a test that turns colours on.
        savedColours_ = coloursEnabled();
        setColoursEnabled(false);
    }
    void TearDown() override { setColoursEnabled(savedColours_); }

    Diagnostics& diagnostics() { return compilation->diagnostics; }
    Settings& settings() { return compilation->settings; }
    // The streams refer to the compilation, so they go first.
    void releaseStreams() {
        labels_.reset();
        expansion_.reset();
        source_.reset();
    }
    // A clean compilation, as the next run of the program starts from.
    void freshCompilation() {
        // The old streams must go before the assignment destroys the compilation that they hold
        // references to.
        releaseStreams();
        compilation = std::make_unique<test::TestCompilation>();
    }

    // The rendered expansion text of `source`; errors and stdout are kept.
    std::string expand(const std::string& source) {
        settings().sourceName = dir.file("main.mml");
        test::writeFile(settings().sourceName, source);
        source_ = std::make_unique<SourceStream>(diagnostics(), settings());
        source_->openRead(settings().sourceName);
        expansion_ = std::make_unique<ExpansionStream>(diagnostics(), dir.path() + "/");
        labels_ = std::make_unique<LabelTable>();
        testing::internal::CaptureStdout();
        {
            // The expander lives in its own scope because it lends its macro table to the source
            // stream. The checks inside and after the scope show that the pointer is set while it
            // exists and cleared when it is destroyed.
            MacroExpander expander(diagnostics(), settings(), *source_, *expansion_, *labels_);
            result = expander.run();
            EXPECT_EQ(source_->macros, &expander.macros);
        }
        output = testing::internal::GetCapturedStdout();
        EXPECT_EQ(source_->macros, nullptr);
        errors.clear();
        const std::string tag = "[Error ";
        // Error numbers are printed with three digits, so "[Error 009]" gives 9. They are
        // collected in the order printed, repeats included.
        for (size_t at = output.find(tag); at != std::string::npos; at = output.find(tag, at + 1))
            errors.push_back(std::stoi(output.substr(at + tag.size(), 3)));
        return render(expansionBytes());
    }

    // Read through the base class, so that the markers are not consumed.
    std::string expansionBytes() {
        // The qualified call below skips the override in ExpansionStream.
        ExpansionStream& e = *expansion_;
        std::string bytes;
        for (int i = 0; i < e.length; ++i) bytes += static_cast<char>(e.PagedStream::readAt(i));
        return bytes;
    }

    std::string path(const std::string& name) const { return dir.file(name); }

    test::TempDir dir;
    // Declared before the streams, so it is destroyed after them when the fixture goes away.
    std::unique_ptr<test::TestCompilation> compilation = std::make_unique<test::TestCompilation>();
    // What the driver would own.
    std::unique_ptr<SourceStream> source_;
    std::unique_ptr<ExpansionStream> expansion_;
    std::unique_ptr<LabelTable> labels_;
    int result = -1;
    std::string output;
    std::vector<int> errors;

  private:
    bool savedColours_ = false;
};

// One song, its rendered expansion and the error numbers in the order they are printed.
struct Golden {
    const char* what;
    std::string source;
    std::string expanded;
    std::vector<int> errors;
};

// Columns count the bytes read on the source line. In "M: 1, cde;P: M1 M1;" the "P:" ends after 12
// bytes, hence C12. The first call ends after 15 bytes and the second after 18, so the text behind
// each call carries the column at which the source goes on. The two spaces before each cde are the
// one before the call and the one stored with the macro.
TEST_F(Pass1, ExpandsStatementsAsExpected) {
    const std::vector<Golden> cases = {
        {"copied kinds lose tabs and CR; a line marker before every LF",
         "I: \"a\tb\";\r\nX:x;\r\n", "I: \"ab\";<L2@11>\r\nX:x;<L3@17>\r\n", {}},
        {"numbered macro called twice", "M: 1, cde;P: M1 M1;", "M:;P:<C12>  cde<C15>  cde<C18>;", {}},
        {"comma not right after the number belongs to the text", "M: 1 ,cde;P:M1;", "M:;P:<C12> ,cde<C14>;", {}},
        {"lower-case m calls too", "M:2,ab;P:m2;", "M:;P:<C9>ab<C11>;", {}},
        {"M without a number vanishes", "P: c M d;", "P:<C2> c d;", {9}},
        {"M call out of range", "P:M800a;", "P:<C2>a;", {8}},
        {"undefined macro", "P:M3a;", "P:<C2>a;", {11}},
        {"single colon and comment to the line end", "P: c:d ::note\r\n e;", "P:<C2> c<C5>d <C0> e;", {}},
        {"comment closed by ::", "P: a::x::b;", "P:<C2> a<C9>b;", {}},
        {"extended command copied byte for byte", "P: *ext(M1,'a')M;", "P:<C2> *ext(M1,'a');", {9}},
        {"bar gets a column marker", "P:c|d;", "P:<C2>c|<C4>d;", {}},
        {"macro text calls another macro", "M:1,a;M:2,bM1c;P:M2;", "M:;M:;P:<C17>bac<C19>;", {}},
        {"named call with groups kept whole", "D:f,[\\1|\\2];P:'f((a,b),\"c,d)\");",
         "D:;P:<C14>[(a,b)|\"c,d)\"]<C30>;", {}},
        {"escaped bytes in arguments", "D:f,\\1\\2;P:'f(\\,\\),x);", "D:;P:<C11>,)x<C21>;", {}},
        {"missing arguments are empty", "D:f,<\\1\\2\\3>;P:'f(a);", "D:;P:<C15><a><C20>;", {}},
        {"enclosing macro's arguments are substituted in a call's arguments",
         "D:in,[\\1];D:out,'in(\\1);P:'out(z);", "D:;D:;P:<C26>[z]<C33>;", {}},
        {"quoted ; ends a stored text when played", "D:q,\"a;b\";P:'q();", "D:;P:<C12>\"a<C16>;", {}},
        {"more than 32 arguments: the rest is dropped",
         "D:f,\\32;P:'f(1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,"
         "21,22,23,24,25,26,27,28,29,30,31,32,33,34,35);",
         "D:;P:<C10>32<C109>;", {}},
        {"undefined name: its list is part text", "P:'g(x);", "P:<C2>(x);", {11}},
        {"named call without '('", "D:f,a;P:'f x;", "D:;P:<C8>;", {33}},
        {"0x1A in the argument list", "D:f,a;P:'f(a\x1A);", "D:;P:<C8>);", {23}},
        {"recursion stops at 16 frames", "M:1,aM1b;P:M1;",
         "M:;P:<C11>" + std::string(16, 'a') + std::string(16, 'b') + "<C13>;", {32}},
        {"named recursion: the refused call's rest is part text", "D:r,b'r();P:'r();",
         "D:;P:<C12>" + std::string(16, 'b') + ")<C16>;", {32}},
        {"macro 5 redefined", "M:5,a;P:M5;M:5,b;P:M5;", "M:;P:<C8>a<C10>;M:;P:<C19>b<C21>;", {}},
        {"M statement without a number", "M:,a;X:y;", "M:;X:y;", {9}},
        {"M statement out of range", "M:800,a;X:y;", "M:;X:y;", {8}},
        {"comments go", "C: anything \";\" here;X:y;", "C:;X:y;", {}},
        {"0x1A as a kind letter ends the main file", "P:a;\x1AP:b;", "P:<C2>a;<1A>P:", {}},
        {"an import is copied as written, its lines counted once", "N:\na.mid,1;\nX:y;",
         "N:<L2@3>\r\na.mid,1;<L3@12>\r\nX:y;", {}},
        {"include name longer than 260 bytes", "N:" + std::string(300, 'a') + ";X:y;", "N:;X:y;", {33}},
        {"unclosed part at the end", "P: cde", "P:<C2> cde;", {23}},
        {"unclosed string at the end", "I: \"abc", "I: \"abc\";", {23}},
        {"unclosed definition at the end", "M:1,abc", "M:;", {23}},
        {"head without ':' at the end", "P:a;\nxyz", "P:<C2>a;<L2@5>\r\nxyz", {}},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(expand(c.source), c.expanded);
        EXPECT_EQ(errors, c.errors);
        // The pass returns 0 even in the cases that report errors, because these do not stop it.
        EXPECT_EQ(result, 0);
        // Keeps the settings and the error state of one case out of the next.
        freshCompilation();
    }
}

// The run is over, but the frame's contents are still there to read. Arguments count from one and
// argStart from zero, hence n - 1. The backslash before a comma is dropped, and arguments that
// were not given read as empty strings.
TEST_F(Pass1, ArgumentGroupsStayWholeInOneArgument) {
    expand("D:f,x;P:'f((a,b),\"x;y\",\\,z);");
    const MacroFrame& frame = source_->frames[0];
    auto argument = [&](int n) { return std::string(frame.argText + frame.argStart[n - 1]); };
    EXPECT_EQ(argument(1), "(a,b)");
    EXPECT_EQ(argument(2), "\"x;y\"");
    EXPECT_EQ(argument(3), ",z");
    EXPECT_EQ(argument(4), "");
    EXPECT_EQ(argument(32), "");
}

// The call starts after 12 bytes. The name and parenthesis add 3, the long argument 3000 and the
// rest of the list 3, so the source goes on at column 3018 although only 2023 bytes were kept.
// This shows that the whole list is consumed and the c behind it is still played.
TEST_F(Pass1, OverlongArgumentTextIsCutAndTheListStillRead) {
    std::string expanded = expand("D:f,\\1|\\2;P:'f(" + std::string(3000, 'a') + ",b)c;");
    EXPECT_TRUE(errors.empty());
    // 2023 bytes and the buffer's last NUL; the second argument no longer fits.
    EXPECT_EQ(expanded, "D:;P:<C12>" + std::string(2023, 'a') + "|<C3018>c;");
}

// Each definition takes 8 bytes, so the first P: ends at column 26 and its call at 28. Every round
// returns to the file before it calls again and so writes "a<C28>". A limit on calls at one source
// position ends the loop. The second error comes from macros 2 and 3 calling each other, for which
// only the error is checked.
TEST_F(Pass1, MacroCallingItselfLastIsStopped) {
    // The frame is gone before the call starts, so the stack never fills.
    std::string expanded = expand("M:1,aM1;M:2,bM3;M:3,cM2;P:M1;P:M2;");
    std::string once = "a<C28>";
    std::string loop;
    for (int i = 0; i < MAX_CALLS_AT_ONE_POSITION; ++i) loop += once;
    const std::string first = "M:;M:;M:;P:<C26>" + loop + ";";
    EXPECT_EQ(expanded.substr(0, first.size()), first);
    EXPECT_EQ(errors, (std::vector<int>{32, 32}));
}

// A label's position is a byte offset in the raw expansion, with the markers at full size. For the
// second label that is 3 for "A:;", 6 for a line marker, 2 for CR LF, 3 for a column marker, 2 for
// "P:", 3 for a column marker, 2 for "c;", 6 and 2 for the next line end and 3 for "A:;", together
// 32. The name stops at the space, so junk is dropped.
TEST_F(Pass1, LabelsAreRecordedWithTheirPositions) {
    EXPECT_EQ(expand("A:top;P:c;\nA: Second junk;"), "A:;<L1@6>\r\n<C6>P:<C8>c;<L2@11>\r\nA:;<L2@26>\r\n<C15>");
    const LabelTable& t = *labels_;
    ASSERT_EQ(t.labelCount, 2);
    EXPECT_STREQ(t.labels[0].name, "top");
    EXPECT_EQ(t.labels[0].position, 3);
    EXPECT_STREQ(t.labels[1].name, "Second");
    EXPECT_EQ(t.labels[1].position, 32);
}

// The refused label leaves the table as it was: the count stays at 32 and the last entry is still
// L32.
TEST_F(Pass1, The33rdLabelIsRefused) {
    std::string source;
    for (int i = 1; i <= 33; ++i) source += "A:L" + std::to_string(i) + ";";
    expand(source);
    EXPECT_EQ(errors, std::vector<int>{36});
    EXPECT_NE(output.find("ラベルが多すぎます"), std::string::npos);
    EXPECT_EQ(labels_->labelCount, 32);
    EXPECT_STREQ(labels_->labels[31].name, "L32");
}

TEST_F(Pass1, OptionStatementsTakeEffect) {
    EXPECT_EQ(expand("O: /D96 /f0 song.mml;X:y;"), "O:;X:y;");
    EXPECT_EQ(settings().resolution, 96);
    EXPECT_EQ(settings().smfFormat, 0);
    EXPECT_NE(output.find("[Warning 002] song.mml"), std::string::npos);  // no file names here
    freshCompilation();
    // Only 63 words fit; the 64th is ignored.
    std::string source = "O:";
    for (int i = 0; i < 63; ++i) source += " /F0";
    expand(source + " /D77;");
    // The value of a fresh compilation, which shows that /D77 was not read.
    EXPECT_EQ(settings().resolution, 48);
}

TEST_F(Pass1, IncludesAreReadInPlaceWithoutMarkers) {
    const std::string inc = path("inc.mml");
    test::writeFile(inc, "P:c\n;\r\nM:1,e;\x1AP:d;");
    // Colours must be on here, because the last check looks for the escape codes that set off the
    // progress letters of the included file.
    setColoursEnabled(true);
    std::string expanded = expand("P:a;N:" + inc + ";P:M1;\n");
    // Inside the file no markers; its 0x1A statement is taken back; the
    // macro it defined lives on. Columns go on after the include's ';'.
    auto at = [&](size_t offset) { return std::to_string(inc.size() + offset); };
    // The text before the path has 6 bytes. With the closing ";" and "P:" that makes 9 plus the
    // path's length, and the call M1 takes it to 11.
    EXPECT_EQ(expanded, "P:<C2>a;N:;P:c\n;\nM:;P:<C" + at(9) + ">e<C" + at(11) + ">;<L2@" + at(13) + ">\r\n");
    EXPECT_TRUE(errors.empty());
    EXPECT_NE(output.find("PN\033[34mPM\033[0mP"), std::string::npos);
}

// The statement stays as an empty "N:;" and the pass goes on with the next one.
TEST_F(Pass1, MissingIncludeIsDropped) {
    EXPECT_EQ(expand("N:" + path("missing.mml") + ";X:y;"), "N:;X:y;");
    EXPECT_EQ(errors, std::vector<int>{2});
}

// File n17 is written although it is never opened, so the error can come only from the depth and
// not from a missing file. The sixteen files above it are all expanded, each leaving its own empty
// "N:;", and the main file then goes on.
TEST_F(Pass1, SeventeenthNestedFileIsTooDeep) {
    for (int i = 1; i <= 17; ++i)
        test::writeFile(path("n" + std::to_string(i) + ".mml"),
                        "X:" + std::to_string(i) + ";N:" + path("n" + std::to_string(i + 1) + ".mml") + ";");
    std::string expanded = expand("N:" + path("n1.mml") + ";X:end;");
    EXPECT_EQ(errors, std::vector<int>{37});
    std::string inner;
    for (int i = 1; i <= 16; ++i) inner += "X:" + std::to_string(i) + ";N:;";
    EXPECT_EQ(expanded, "N:;" + inner + "X:end;");
}

// Letters are shown in upper case however the song writes them, and the 0x1A that ends the file
// adds none.
TEST_F(Pass1, ProgressShowsOneLetterPerStatement) {
    expand("c:x;p:a;i:\"t\";\x1A");
    EXPECT_EQ(output, "\nマクロ展開中...\nCPI");
}

// Sets up the objects by hand, because expand() would run the pass before an error could be
// planted.
TEST_F(Pass1, ErrorBeforeThePassWritesNothing) {
    Settings& g = settings();
    g.sourceName = path("main.mml");
    test::writeFile(g.sourceName, "X:y;");
    SourceStream source(diagnostics(), g);
    source.openRead(g.sourceName);
    ExpansionStream out(diagnostics(), dir.path() + "/");
    LabelTable labels;
    MacroExpander expander(diagnostics(), g, source, out, labels);
    // With an error already pending, run() hands back its number before the pass number is set or
    // a byte is written.
    diagnostics().errorNumber = 6;
    testing::internal::CaptureStdout();
    EXPECT_EQ(expander.run(), 6);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.tell(), 0);
    EXPECT_EQ(out.length, 0);
    EXPECT_EQ(diagnostics().passNumber, 0);
}

}  // namespace
}  // namespace tarvo
