// The messages of a real compilation in the compiler form and as JSON
// Lines: position, columns and span from both passes, from macro text and
// from an included file, in valid UTF-8 whatever the encodings.
#include "driver/diagnostic_formats.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <tarvo/compiler.h>

#include "base/messages.h"
#include "platform/console.h"
#include "support/reporting_song.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using nlohmann::json;

// What a sink writes, read back from a temporary file.
class WrittenFile {
  public:
    // The system removes a tmpfile when it is closed, so nothing is left on disk.
    WrittenFile() : file_(std::tmpfile()) {}
    ~WrittenFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    // A copy would close the same stream a second time.
    WrittenFile(const WrittenFile&) = delete;
    WrittenFile& operator=(const WrittenFile&) = delete;
    std::FILE* get() const { return file_; }
    std::string text() const {
        // C requires a flush or a reposition between writing and reading on one stream; without
        // them the buffered end could be missing.
        std::fflush(file_);
        std::rewind(file_);
        std::string bytes;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) bytes.append(buffer, n);
        return bytes;
    }
    // Takes one JSON value per line. Text after the last line end is ignored, so a record without
    // its line end shows up as a missing record.
    std::vector<json> records() const {
        std::vector<json> parsed;
        const std::string bytes = text();
        for (std::size_t at = 0, end; (end = bytes.find('\n', at)) != std::string::npos; at = end + 1)
            parsed.push_back(json::parse(bytes.substr(at, end - at)));
        return parsed;
    }

  private:
    std::FILE* file_;
};

std::string written(MessageFormat format, const std::vector<Diagnostic>& records, bool english = false) {
    WrittenFile out;
    // The sink writes to the stream of out and is declared after it, so it is destroyed first.
    const std::unique_ptr<DiagnosticSink> sink = makeFormatSink(format, out.get(), english);
    for (const Diagnostic& d : records) sink->write(d);
    return out.text();
}

// Errors in both passes, in macro text and in an included file.
class FormatsOfARun : public testing::Test {
  protected:
    test::TempDir dir;
    // The song is built from dir, so dir has to come before it.
    test::ReportingSong song_{dir};
    void SetUp() override {
        setConsoleEncoding(ConsoleEncoding::Utf8);
        // Colours are on, yet the expected texts hold no escape sequences: these formats must not
        // take the console's colours over.
        setColoursEnabled(true);
    }
    // The encoding is global, so a test that changes it would otherwise affect the ones that
    // follow.
    void TearDown() override { setConsoleEncoding(ConsoleEncoding::Utf8); }
    std::vector<Diagnostic> collect() { return song_.compile(); }
};

TEST_F(FormatsOfARun, CompilerFormGivesPositionTextCodeExcerptAndCaret) {
    const std::string song = dir.file("song.mml");
    // Messages come in the order they are reported, not by line: 2, 3 and 8, then 4 and 6. Columns
    // count characters from 1, but the caret is placed by width. In P: あ M2; the 2 is column 7,
    // and as あ takes two cells, seven blanks precede the caret instead of six.
    const std::string macroArgument = "error: マクロのパラメータ番号が範囲外です [E035]\n";
    const std::string outOfRange = "error: 数値が範囲外です [E020]\n";
    // Progress lines are left out; an included file has no excerpt of the main one.
    EXPECT_EQ(written(MessageFormat::Gcc, collect()),
              song + ":2:8: " + macroArgument + "P: O4 M1 E4;\n       ^\n" +
              song + ":3:1: error: マクロ番号が範囲外です [E008]\n" +
              song + ":8:11: " + macroArgument + "P: 'riff(C);\n          ^\n" +
              song + ":4:10: " + outOfRange + "P: C4 Q999 D4;\n         ^\n" +
              song + ":6:4: warning: 変な文字があります:'あ' [W008]\nP: あ M2;\n   ^~\n" +
              song + ":6:4: warning: 変な文字があります:'<0xa0>' [W008]\nP: あ M2;\n   ^~\n" +
              song + ":6:7: " + outOfRange + "P: あ M2;\n       ^\n");
}

TEST_F(FormatsOfARun, JsonLinesGiveEveryFieldOfEachMessage) {
    // column and endColumn count characters, and endColumn is the first one after the span, so 8
    // and 9 mark one character and 1 and 1 an empty span. byteColumn counts bytes of the song's
    // encoding: the 2 in the last row is character 7 but byte 8, because the character before it
    // has two bytes.
    struct Expected {
        const char* severity;
        const char* code;
        long line;
        int column, endColumn, byteColumn;
        json excerpt;
        json macro;  // null: no macro field
        bool included;
    };
    // A default json is null, so it stands both for a field that is null and for one that is
    // absent.
    const json none;
    const std::vector<Expected> expected = {
        {"error", "E035", 2, 8, 9, 8, "P: O4 M1 E4;", {{"number", 1}}, false},
        {"error", "E008", 3, 1, 1, 1, none, none, true},
        {"error", "E035", 8, 11, 12, 11, "P: 'riff(C);", {{"name", "riff"}}, false},
        {"error", "E020", 4, 10, 11, 10, "P: C4 Q999 D4;", none, false},
        // The CP932 character is one column of two bytes.
        {"warning", "W008", 6, 4, 5, 4, "P: あ M2;", none, false},
        {"warning", "W008", 6, 4, 5, 4, "P: あ M2;", none, false},
        {"error", "E020", 6, 7, 8, 8, "P: あ M2;", none, false},
    };
    WrittenFile out;
    JsonSink sink(out.get());
    for (const Diagnostic& d : collect()) sink.write(d);
    const std::vector<json> records = out.records();
    // Stops here if the counts differ, since the loop reads records by the index of expected.
    ASSERT_EQ(records.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const json& r = records[i];
        const Expected& e = expected[i];
        EXPECT_EQ(r["severity"], e.severity);
        EXPECT_EQ(r["code"], e.code);
        EXPECT_EQ(r["file"], dir.file("song.mml"));
        EXPECT_EQ(r["line"], e.line);
        EXPECT_EQ(r["column"], e.column);
        EXPECT_EQ(r["endColumn"], e.endColumn);
        EXPECT_EQ(r["byteColumn"], e.byteColumn);
        EXPECT_EQ(r["excerpt"], e.excerpt);
        // The field is asked for first because reading an absent key of a const json with [] is
        // undefined.
        EXPECT_EQ(r.contains("macro") ? r["macro"] : none, e.macro);
        // file stays the main song even for an error in the included file, whose path comes in
        // include.
        EXPECT_EQ(r.contains("include") ? r["include"] : none, e.included ? json(dir.file("inc.mml")) : none);
        EXPECT_NE(r["message_en"], "");
    }
    EXPECT_EQ(records[3]["message_en"], "Number out of range");
    // The song's own character in the text, and a lone byte by its notation.
    EXPECT_EQ(records[4]["message"], "変な文字があります:'あ'");
    // A byte that is no character of the song's encoding is written out in ASCII, which keeps the
    // JSON valid.
    EXPECT_EQ(records[5]["message"], "変な文字があります:'<0xa0>'");
}

TEST_F(FormatsOfARun, JsonIsTheSameUtf8OnAShiftJisConsole) {
    const std::string onUtf8 = written(MessageFormat::Json, collect());
    setConsoleEncoding(ConsoleEncoding::ShiftJis);
    // The song is compiled again after the switch, because the text of a message takes the
    // console's encoding when it is reported.
    const std::vector<Diagnostic> records = collect();
    // Proves that the console text really is no UTF-8 now; otherwise equal JSON would show
    // nothing.
    EXPECT_FALSE(isValidUtf8(records.back().text));
    EXPECT_EQ(written(MessageFormat::Json, records), onUtf8);
}

// A message as it stands before any pass: no position.
Diagnostic unplaced(DiagnosticKind kind, int number, std::string text, std::string english) {
    Diagnostic d;
    d.kind = kind;
    d.number = number;
    // Copied here and moved only in the next line; the other way round, text would receive an
    // emptied string. The English text follows the same order.
    d.text = text;
    d.rawText = std::move(text);
    d.englishShown = english;
    d.englishText = std::move(english);
    return d;
}

TEST(MessageFormats, MessagesWithoutPositionAndInEnglish) {
    setConsoleEncoding(ConsoleEncoding::Utf8);
    // One record with an English text, one without, and a progress line, which neither form
    // writes.
    const std::vector<Diagnostic> records = {
        unplaced(DiagnosticKind::Error, ERR_NO_FILE_NAME, "ファイル名が指定されていません", "No file name given"),
        unplaced(DiagnosticKind::Warning, WARN_INVALID_OPTION, "/Q:無効なオプションです", ""),
        unplaced(DiagnosticKind::Progress, 0, "pass 1\n", ""),
    };
    // With no file to name, the program's name takes the place of the position, and no excerpt or
    // caret follows.
    EXPECT_EQ(written(MessageFormat::Gcc, records),
              "tarvo32: error: ファイル名が指定されていません [E004]\n"
              "tarvo32: warning: /Q:無効なオプションです [W002]\n");
    // English where there is an English text, the console's text elsewhere.
    EXPECT_EQ(written(MessageFormat::Gcc, records, true),
              "tarvo32: error: No file name given [E004]\n"
              "tarvo32: warning: /Q:無効なオプションです [W002]\n");
    // Compared as text and not parsed, which fixes the order of the fields too. Position fields
    // are present as null, while macro and include are left out altogether.
    const std::string line = written(MessageFormat::Json, {records[0]});
    EXPECT_EQ(line, "{\"severity\":\"error\",\"code\":\"E004\",\"message\":\"ファイル名が指定されていません\","
                    "\"message_en\":\"No file name given\",\"file\":null,\"line\":null,\"column\":null,"
                    "\"endColumn\":null,\"byteColumn\":null,\"excerpt\":null}\n");
    EXPECT_EQ(written(MessageFormat::Json, {records[2]}), "");
}

// The text of a table entry with its conversion filled in.
std::string filled(std::string text, const std::string& name, char character) {
    // Replaces the first conversion of each kind and leaves a text without one unchanged.
    if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, name);
    if (const std::size_t at = text.find("%c"); at != std::string::npos) text.replace(at, 2, 1, character);
    return text;
}

// Every text of both tables, reported with a CP932 name or an ASCII
// character, comes back from the JSON as the table's text in UTF-8.
TEST(MessageFormats, EveryTableTextRoundTripsThroughJson) {
    setConsoleEncoding(ConsoleEncoding::ShiftJis);  // the console's text is not UTF-8
    const char* const name = "\x83\x54\x83\x72";    // "サビ" in CP932
    test::TestCompilation compilation;
    WrittenFile out;
    JsonSink sink(out.get());
    compilation.diagnostics.setSink(&sink);
    std::vector<std::pair<const MessageText*, std::string>> reported;
    // A generic lambda, so that report can be called with a char for %c and with a string for the
    // rest: the argument must have the type its conversion expects. Numbers start at 1, and
    // numbers with an empty text are passed over. Each one reported is noted in the same order in
    // which its record is written.
    auto reportAll = [&](const MessageText* texts, int count, char letter, auto report) {
        for (int number = 1; number < count; ++number) {
            const MessageText& entry = texts[number];
            if (*entry.text == '\0') continue;
            std::string_view(entry.text).find("%c") != std::string_view::npos ? report(number, 'z')
                                                                               : report(number, name);
            // A letter, three digits and the closing zero take 5 of the 8 bytes.
            char code[8];
            std::snprintf(code, sizeof code, "%c%03d", letter, number);
            reported.emplace_back(&entry, code);
        }
    };
    tarvo::Diagnostics& diagnostics = compilation.diagnostics;
    reportAll(errorTexts, ERROR_COUNT, 'E', [&](int number, auto argument) { diagnostics.error(number, argument); });
    reportAll(warningTexts, WARNING_COUNT, 'W',
              [&](int number, auto argument) { diagnostics.warning(number, argument); });
    // Set back before the first assertion that can leave the test, so later tests find UTF-8
    // again.
    setConsoleEncoding(ConsoleEncoding::Utf8);
    const std::vector<json> records = out.records();
    // Each entry must give exactly one record, or the indexes below would pair a record with the
    // wrong entry.
    ASSERT_EQ(records.size(), reported.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(reported[i].second);
        EXPECT_EQ(records[i]["code"], reported[i].second);
        // The name went in as CP932 bytes and has to come out as the same word in UTF-8, in the
        // Japanese text and in the English one.
        EXPECT_EQ(records[i]["message"], filled(reported[i].first->text, "サビ", 'z'));
        EXPECT_EQ(records[i]["message_en"], filled(reported[i].first->english, "サビ", 'z'));
    }
}

}  // namespace
}  // namespace tarvo
