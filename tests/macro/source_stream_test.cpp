/*
 * Checks the stream that pass 1 reads from, which hands out bytes from the song, from macro texts
 * and their arguments, and from included files as one sequence. The fixture plays the part of pass
 * 1: define() fills the macro table, call() opens a frame and lays out its arguments, and
 * readAll() drains the stream. Further tests cover line and column counting, the markers written
 * when a macro ends, the saving and restoring of the outer file around an include, and the limits
 * on depth, file size and work. A macro must be defined before it is called, and a nested file
 * must be closed by the caller.
 */
#include "macro/source_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/limits.h"
#include "base/messages.h"
#include "macro/macro_table.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

class SourceStreamTest : public ::testing::Test {
  protected:
    // The stream takes macro texts from a table it does not own, so the pointer must be set before
    // the first call.
    void SetUp() override { source.macros = &table; }

    void open(const std::string& text) {
        test::writeFile(dir.file("song.mml"), text);
        ASSERT_EQ(source.openRead(dir.file("song.mml")), 0);
    }

    // Stores text (up to its statement end) as macro n.
    void define(int n, const std::string& text) {
        // Uses a file of its own, so a definition does not overwrite the song.
        test::writeFile(dir.file("def.mml"), text);
        SourceStream defs(compilation.diagnostics, compilation.settings);
        ASSERT_EQ(defs.openRead(dir.file("def.mml")), 0);
        table.defineMacro(defs, n);
    }

    // Starts macro n with the arguments laid out as pass 1 lays them out:
    // each text ended by a NUL, arguments not given pointing at the last NUL.
    void call(int n, const std::vector<std::string>& args = {}) {
        source.pushMacro(n);
        // A refused call opens no frame, and the depth would then be no valid index in file mode.
        ASSERT_GE(source.macroDepth, 0);
        MacroFrame& frame = source.frames[source.macroDepth];
        int i = 0;
        for (size_t j = 0; j < args.size(); ++j) {
            frame.argStart[j] = static_cast<std::int16_t>(i);
            // Copies the closing NUL as well, since it is what ends an argument. With the single
            // argument "xy" the text takes bytes 0 to 2, and the other entries of argStart point
            // at byte 2 and so read as empty.
            std::memcpy(frame.argText + i, args[j].c_str(), args[j].size() + 1);
            i += static_cast<int>(args[j].size()) + 1;
        }
        const auto lastNul = static_cast<std::int16_t>(i > 0 ? i - 1 : 0);
        for (size_t j = args.size(); j < MACRO_ARG_COUNT; ++j) frame.argStart[j] = lastNul;
    }

    // Everything up to the end of the data.
    std::string readAll() {
        std::string out;
        for (int guard = 0; guard < 100000; ++guard) {
            int c = source.getChar();
            // A zero byte can be data, so only a zero together with atEnd is the end. The guard
            // keeps a stream that never ends from hanging the test.
            if (c == 0 && source.atEnd) break;
            out += static_cast<char>(c);
        }
        return out;
    }

    ExpansionStream* captureMarkers() {
        // Gives the stream somewhere to write its markers; tests look at this stream to see which
        // ones were written.
        out_ = std::make_unique<ExpansionStream>(compilation.diagnostics, dir.path() + "/");
        source.expansion = out_.get();
        return out_.get();
    }

    test::TempDir dir;
    test::TestCompilation compilation;
    int& errorNumber = compilation.diagnostics.errorNumber;
    MacroTable table{compilation.diagnostics};
    SourceStream source{compilation.diagnostics, compilation.settings};
    std::unique_ptr<ExpansionStream> out_;
};

// The bytes come from the macro text, then the argument, then the macro text again, and after its
// ";" from the file, without the ";" being delivered.
TEST_F(SourceStreamTest, ArgumentTextReplacesTheReferenceThenTheFileGoesOn) {
    define(1, "AB\\1C;");
    open("XY");
    call(1, {"xy"});
    EXPECT_EQ(readAll(), "ABxyCXY");
    EXPECT_EQ(source.macroDepth, FILE_MODE);
    EXPECT_EQ(errorNumber, 0);
}

struct ReferenceCase {
    const char* name;
    std::string text;
    std::vector<std::string> args;
    std::string delivered;  // before the file's "!"
    int error = 0;
};

class ArgumentReferences : public SourceStreamTest, public ::testing::WithParamInterface<ReferenceCase> {};

// The "!" in the file shows that reading goes on there after the macro, however its references
// turned out.
TEST_P(ArgumentReferences, DeliverTheExpectedBytes) {
    const ReferenceCase& c = GetParam();
    define(1, c.text);
    open("!");
    call(1, c.args);
    EXPECT_EQ(readAll(), c.delivered + "!");
    EXPECT_EQ(errorNumber, c.error);
}

// Only argument 12 is an L, so a reference that picks the wrong number shows up as "-".
std::vector<std::string> twelveArgs() {
    std::vector<std::string> args(12, "-");
    args[11] = "L";
    return args;
}

// Parentheses separate a number from a digit that follows: "\(12)3" is argument 12 and then a
// plain 3. An out-of-range number is delivered as a byte, so 33 gives 0x21 and 40 gives "(". In
// the block boundary case 37 letters, the backslash and the parenthesis fill bytes 0 to 38, so the
// 1 is the last byte of a 40-byte block and the 2 the first of the next. The lambda makes the case
// name part of the test name.
INSTANTIATE_TEST_SUITE_P(
    SourceStream, ArgumentReferences,
    ::testing::Values(
        ReferenceCase{"BracketedNumberThenDigit", "\\(12)3;", twelveArgs(), "L3"},
        ReferenceCase{"OpenParenWithoutDigit", "\\(a;", {"q"}, "\\(a"},
        ReferenceCase{"BackslashBeforeLetter", "\\x\\;", {"q"}, "\\x\\"},
        ReferenceCase{"MissingCloseParenIsNotReported", "\\(1x;", {"q"}, "qx"},
        ReferenceCase{"ArgumentNotGivenIsEmpty", "a\\2b;", {"q"}, "ab"},
        ReferenceCase{"BackslashInsideArgumentAsIs", "<\\1>;", {"a\\1b"}, "<a\\1b>"},
        ReferenceCase{"SemicolonInArgumentEndsTheMacro", "\\1c;", {"a;b"}, "a"},
        // ';' at the last byte of a block while the number is read: the
        // look-ahead steps past the text's end and back without harm.
        ReferenceCase{"NumberReadAtTheTextsLastByte", std::string(36, 'a') + "\\(1;", {"q"},
                      std::string(36, 'a') + "q"},
        ReferenceCase{"NumberAcrossABlockBoundary", std::string(37, 'a') + "\\(12)b;", twelveArgs(),
                      std::string(37, 'a') + "Lb"},
        // Out of range: reported, and the number itself takes the place of a byte.
        ReferenceCase{"ZeroIsOutOfRange", "\\0x;", {"q"}, std::string(1, '\0') + "x", ERR_MACRO_ARG_RANGE},
        ReferenceCase{"ThirtyThreeIsOutOfRange", "\\33x;", {"q"}, "\x21x", ERR_MACRO_ARG_RANGE},
        ReferenceCase{"BracketedOutOfRange", "\\(40)x;", {"q"}, "(x", ERR_MACRO_ARG_RANGE}),
    [](const auto& info) { return std::string(info.param.name); });

// The byte put back comes from the argument, so the step back must move inside the argument and
// not in the macro text around it.
TEST_F(SourceStreamTest, PutBackWorksInTextAndArgument) {
    define(1, "a\\1b;");
    open("");
    call(1, {"xy"});
    EXPECT_EQ(source.getChar(), 'a');
    EXPECT_EQ(source.getChar(), 'x');
    source.skip(-1);
    EXPECT_EQ(source.peekChar(), 'x');
    EXPECT_EQ(readAll(), "xyb");
}

// Redefining macro 1 frees block 0 and needs 43 bytes. Block 1 belongs to macro 2, so the text
// continues in block 2, and reading has to follow the chain and not simply the next block.
TEST_F(SourceStreamTest, TextFollowsItsChainAcrossScatteredBlocks) {
    define(1, "one;");   // block 0
    define(2, "two;");   // block 1
    std::string longText = std::string(39, 'a') + "bcd;";
    define(1, longText);  // blocks 0 and 2
    ASSERT_EQ(table.chain[0], 2);
    open("");
    call(1);
    EXPECT_EQ(readAll(), longText.substr(0, longText.size() - 1));
}

// The 0x1A is the fortieth byte. It ends the macro like a ";" and is not delivered itself, and the
// "more" behind it was never stored.
TEST_F(SourceStreamTest, TextEndedByEndOfFileByteStopsThere) {
    define(1, std::string(39, 'a') + "\x1A" + "more");  // exactly one full block
    open("!");
    call(1);
    EXPECT_EQ(readAll(), std::string(39, 'a') + "!");
}

// While macros run, line and column stay where the file was left. The end of the inner macro
// returns to the outer text and writes nothing. The marker appears only when the outermost one
// ends, which happens on the read that delivers the 4. It holds column 1, from before that read,
// and the 4 then moves the column to 2.
TEST_F(SourceStreamTest, NestedMacrosKeepThePositionAndMarkOnlyTheOutermostEnd) {
    ExpansionStream* out = captureMarkers();
    define(1, "ab;");
    define(2, "xy;");
    open("12\n34");
    for (char expected : std::string("12\n3")) EXPECT_EQ(source.getChar(), expected);
    ASSERT_EQ(source.line, 2);
    ASSERT_EQ(source.column, 1);

    call(1);
    EXPECT_EQ(source.markersOn, 0);
    EXPECT_EQ(source.getChar(), 'a');
    call(2);
    EXPECT_EQ(source.getChar(), 'x');
    EXPECT_EQ(source.getChar(), 'y');
    EXPECT_EQ(source.getChar(), 'b');  // the inner ';' returns to the outer text
    EXPECT_EQ(source.macroDepth, 0);
    EXPECT_EQ(out->tell(), 0);
    EXPECT_EQ(source.line, 2);
    EXPECT_EQ(source.column, 1);

    EXPECT_EQ(source.getChar(), '4');
    EXPECT_EQ(source.markersOn, 1);
    EXPECT_EQ(source.column, 2);
    ASSERT_EQ(out->tell(), 3);
    EXPECT_EQ(out->readAt(0), COLUMN_MARKER);
    EXPECT_EQ(out->readAt(1), 1);  // the column when the macro was called
    EXPECT_EQ(out->readAt(2), 0);
}

// Once the frames are full, further calls stay refused until the stack has unwound, so each level
// gives one a and one b. If every level could start its second call afresh, the number of calls
// would double with each level. The flag is clear again when the file goes on.
TEST_F(SourceStreamTest, SeventeenthNestedCallIsRefusedAndSelfCallsUnwind) {
    // A stand-in for pass 1: every 'M' calls macro 1, which calls itself twice.
    define(1, "aMMb;");
    open("Mz");
    std::string out;
    for (int guard = 0; guard < 10000; ++guard) {
        int c = source.getChar();
        if (c == 0 && source.atEnd) break;
        if (c == 'M') {
            source.pushMacro(1);
            EXPECT_LT(source.macroDepth, MACRO_FRAME_COUNT);
        } else {
            out += static_cast<char>(c);
        }
    }
    EXPECT_EQ(out, std::string(MACRO_FRAME_COUNT, 'a') + std::string(MACRO_FRAME_COUNT, 'b') + "z");
    EXPECT_EQ(errorNumber, ERR_TOO_MANY);
    EXPECT_EQ(source.refusingCalls, 0);
    EXPECT_EQ(source.macroDepth, FILE_MODE);
}

// A call that fails must leave the stream in file mode with markers on, as if it had not been
// made.
TEST_F(SourceStreamTest, UndefinedMacroStartsNothing) {
    open("z");
    source.pushMacro(5);
    EXPECT_EQ(errorNumber, ERR_MACRO_UNDEFINED);
    EXPECT_EQ(source.macroDepth, FILE_MODE);
    EXPECT_EQ(source.markersOn, 1);
    EXPECT_EQ(source.getChar(), 'z');
}

TEST_F(SourceStreamTest, LinesCountOnePerLineFeed) {
    open("a\r\nb\r\nc");
    std::vector<long> lineNumbers;
    int c;
    while ((c = source.getChar()) != 0) lineNumbers.push_back(compilation.diagnostics.lineNumber);
    // The diagnostics get a line number only when a line feed is read, so it is still 0 for the a
    // and CR of the first line. The line feed itself already carries the number of the line it
    // opens.
    EXPECT_EQ(lineNumbers, (std::vector<long>{0, 0, 2, 2, 2, 3, 3}));
    EXPECT_EQ(source.line, 3);
    // The data's end counts a column; putting it back takes it away.
    EXPECT_EQ(source.column, 2);
    source.skip(-1);
    EXPECT_EQ(source.column, 1);
}

TEST_F(SourceStreamTest, MarkersOffCountNothing) {
    open("a\nb");
    source.setMarkers(0);
    readAll();
    EXPECT_EQ(source.line, 1);
    EXPECT_EQ(source.column, 0);
}

// The macro gives 0x82 and its second byte, the file then 0x93, 0x40 and x. The flag is set only
// on a byte that opens a pair, also across the change from macro to file. The literal is split
// because the a would otherwise be read as part of the hex escape.
TEST_F(SourceStreamTest, LeadByteFlagFollowsTheByteDelivered) {
    define(1, "\x82" "a;");
    open("\x93\x40x");
    std::vector<int> flags;
    call(1);
    for (int i = 0; i < 5; ++i) {
        source.getChar();
        flags.push_back(source.leadByteFlag);
    }
    EXPECT_EQ(flags, (std::vector<int>{1, 0, 1, 0, 0}));
}

// Outer bytes and nested bytes differ at every offset, so a stale page shows.
std::string pattern(int size, char first) {
    std::string text;
    for (int i = 0; i < size; ++i) text += static_cast<char>(first + i % 26);
    return text;
}

TEST_F(SourceStreamTest, CloseNestedContinuesRightAfterTheDirective) {
    const std::string outer = pattern(1000, 'a');
    open(outer);
    // The text has no line feeds, so a line number is set by hand to show that closing the include
    // brings it back.
    source.line = 7;
    for (int i = 0; i < 610; ++i) source.getChar();
    const int column = source.column;

    test::writeFile(dir.file("inc.mml"), pattern(1000, 'A'));
    NestedFileSave save;
    const std::string name = dir.path() + "\\INC.MML";  // as a song may write it
    // The file is found although the name has a backslash and a different case, and fileName keeps
    // the spelling as written.
    ASSERT_EQ(source.openNested(name, save), 0);
    EXPECT_EQ(source.nestedFiles, 1);
    EXPECT_EQ(source.fileName, name);
    EXPECT_EQ(source.line, 1);
    EXPECT_EQ(readAll(), pattern(1000, 'A'));

    // The end of the nested file does not return to the outer one by itself. This call restores
    // name, line, column and end flag, and reading goes on at offset 610.
    source.closeNested(save);
    EXPECT_EQ(source.nestedFiles, 0);
    EXPECT_EQ(source.atEnd, 0);
    EXPECT_EQ(source.fileName, dir.file("song.mml"));
    EXPECT_EQ(source.line, 7);
    EXPECT_EQ(source.column, column);
    EXPECT_EQ(readAll(), outer.substr(610));
}

// Markers are already off when the macro starts, so its end has to restore that state and not
// simply turn them on.
TEST_F(SourceStreamTest, MacroEndingInsideNestedFileLeavesMarkersOff) {
    ExpansionStream* out = captureMarkers();
    define(1, "m;");
    open("outer");
    test::writeFile(dir.file("inc.mml"), "in");
    NestedFileSave save;
    ASSERT_EQ(source.openNested(dir.file("inc.mml"), save), 0);
    source.setMarkers(0);
    call(1);
    EXPECT_EQ(readAll(), "min");
    EXPECT_EQ(source.markersOn, 0);
    EXPECT_EQ(out->tell(), 0);
}

// A failed open leaves the outer file in place, with the one byte already read still counted.
TEST_F(SourceStreamTest, MissingNestedFileIsReportedAndTheOuterFileGoesOn) {
    open("abc");
    source.getChar();
    NestedFileSave save;
    EXPECT_EQ(source.openNested(dir.file("none.mml"), save), EXIT_FATAL);
    EXPECT_EQ(errorNumber, ERR_CANNOT_OPEN_FILE);
    EXPECT_EQ(source.nestedFiles, 0);
    EXPECT_EQ(readAll(), "bc");
}

// The exit code with which f ended the run, or -1 when it returned.
template <typename F>
int exitCodeOf(Diagnostics& diagnostics, F f) {
    // Makes the end of a run arrive as an exception that can be caught below, so that the test
    // program itself goes on.
    diagnostics.setUnwinding(true);
    int code = -1;
    try {
        f();
    } catch (const RunTerminated& end) {
        code = end.exitCode;
    }
    diagnostics.setUnwinding(false);
    return code;
}

// The limit is checked before reading, which the page counts show: no page is loaded for the main
// file, and none is added for the include. The refused include also leaves the outer file name and
// nesting count alone. A file of exactly the limit is accepted.
TEST_F(SourceStreamTest, FilesPastTheSourceLimitEndTheRunBeforeAPageIsRead) {
    ASSERT_TRUE(test::resizeFile(dir.file("big.mml"), MAX_SOURCE_BYTES + 1));
    SourceStream main(compilation.diagnostics, compilation.settings);
    EXPECT_EQ(exitCodeOf(compilation.diagnostics, [&] { main.openRead(dir.file("big.mml"), MAX_SOURCE_BYTES); }), EXIT_FATAL);
    EXPECT_EQ(errorNumber, ERR_TOO_MUCH_DATA);
    EXPECT_EQ(main.pagesLoaded, 0);

    errorNumber = 0;
    open("abc");
    const std::int64_t pages = source.pagesLoaded;
    NestedFileSave save;
    EXPECT_EQ(exitCodeOf(compilation.diagnostics, [&] { source.openNested(dir.file("big.mml"), save); }), EXIT_FATAL);
    EXPECT_EQ(errorNumber, ERR_TOO_MUCH_DATA);
    EXPECT_EQ(source.pagesLoaded, pages);
    EXPECT_EQ(source.nestedFiles, 0);
    EXPECT_EQ(source.fileName, dir.file("song.mml"));

    // Up to the limit a file is read as it is.
    ASSERT_TRUE(test::resizeFile(dir.file("big.mml"), MAX_SOURCE_BYTES));
    EXPECT_EQ(source.openNested(dir.file("big.mml"), save), 0);
    EXPECT_EQ(source.length, MAX_SOURCE_BYTES);
}

// Pages of zero bytes that write nothing, read until the work stops them or
// the file ends.
TEST_F(SourceStreamTest, PagesReadCountAsWorkThatTheExpansionPaysFor) {
    constexpr std::int64_t SIZE = FREE_WORK + 4 * CHUNK_SIZE;
    struct Case {
        std::int64_t written;  // expansion bytes already written
        int exitCode;
        std::int64_t stoppedAt;  // bytes read when the run ended, about
    };
    const Case cases[] = {
            {0, EXIT_FATAL, FREE_WORK},
            {CHUNK_SIZE, EXIT_FATAL, FREE_WORK + READ_WORK_PER_BYTE * CHUNK_SIZE},
            {SIZE / READ_WORK_PER_BYTE, -1, SIZE},
    };
    ASSERT_TRUE(test::resizeFile(dir.file("zeros.mml"), SIZE));
    for (const Case& c : cases) {
        test::TestCompilation run;
        ExpansionStream out(run.diagnostics, dir.path() + "/");
        SourceStream zeros(run.diagnostics, run.settings);
        zeros.expansion = &out;
        // Moving the position forward counts as written output, without producing that many bytes.
        out.seek(static_cast<int>(c.written));
        ASSERT_EQ(zeros.openRead(dir.file("zeros.mml")), 0);
        EXPECT_EQ(exitCodeOf(run.diagnostics, [&] {
                      while (!zeros.atEnd) zeros.getChar();
                  }),
                  c.exitCode)
                << c.written;
        // Reading goes by whole pages, so the stop is not exact to the byte and two pages of
        // difference are allowed.
        EXPECT_NEAR(static_cast<double>(zeros.position), static_cast<double>(c.stoppedAt), 2 * STREAM_PAGE_SIZE) << c.written;
    }
}

}  // namespace
}  // namespace tarvo
