#include "song/waveform_statements.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "events/song_context.h"
#include "song/song_interpreter.h"
#include "song/statements.h"
#include "streams/expansion_stream.h"
#include "support/song_fixture.h"
#include "support/song_output.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using Handler = void (*)(SongInterpreter&);
using Bytes = std::vector<int>;

// "E020": the numbered messages in the order printed.

const std::array<std::int8_t, ZEL_SSG_VOICE_COUNT> INITIAL_VOICES = {
    81, 1, 1, 1, 1, -38, -38, -40, -38, -38, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 90, 90};

// Text behind the statement under test: only the statement itself may be
// consumed.
const std::string NEXT_STATEMENT = " P;";

// The handlers run as pass 2 calls them: right after the ':' of the head.
class WaveformStatements : public testing::Test, protected test::SongFixture {
  protected:
    WaveformStatements() : SongFixture(test::SECOND_PASS, test::FIRST_LINE) {}

    void load(const std::string& text) {
        ExpansionStream& in = feed(text, Reader::None);
        interp = std::make_unique<SongInterpreter>(compilation->diagnostics, compilation->settings, in);
        ASSERT_TRUE(interp->createContext());
    }
    std::vector<std::string> call(Handler handler) {
        return test::messageCodes(capture([&] { handler(*interp); }));
    }
    std::vector<std::string> run(Handler handler, const std::string& text) {
        load(text);
        return call(handler);
    }

    std::string rest() {
        PagedStream& in = interp->input();
        std::string left;
        for (int c = in.getChar(); !in.atEnd; c = in.getChar()) left += static_cast<char>(c);
        return left;
    }
    const WaveformDef& waveform(int n) { return interp->context()->waveforms[n]; }
    const ZelSsgVoices& zelSsgVoice() { return interp->context()->zelSsgVoice; }
    // The stored string up to and including its end byte.
    Bytes bytesOf(int n) {
        const WaveformDef& def = waveform(n);
        Bytes bytes;
        for (int i = 0; i < WAVEFORM_DATA_SIZE; ++i) {
            bytes.push_back(def.data[i]);
            if (def.data[i] == WAVE_END) break;
        }
        return bytes;
    }

    // Every case of a table starts from a new compilation, with fresh().
    void releaseReaders() override { interp.reset(); }

    std::unique_ptr<SongInterpreter> interp;
};

struct Case {
    const char* body;
    Bytes data;
    std::int32_t unit;
    std::vector<std::string> messages;
};

TEST_F(WaveformStatements, WStatementStoresTheByteString) {
    const Case cases[] = {
        {"3, 4, 10, 2, -5, 1;", {0, 10, 2, -5, 1, 127}, 48, {}},
        // continuation bytes of values and lengths
        {"3, 4, 250, 1;", {0, 100, 100, 50, 1, 127}, 48, {}},
        {"3, 4, -250, 1;", {0, -100, -100, -50, 1, 127}, 48, {}},
        {"3, 4, 10, 150;", {0, 10, 100, 50, 127}, 48, {}},
        {"3, 4, 100, 100, -100, 1;", {0, 100, 0, 100, 0, -100, 0, 1, 127}, 48, {}},
        // a last value without its length, or with a missing one
        {"3, 4, 10;", {0, 10, 0, 127}, 48, {}},
        {"3, 4, 10, ;", {0, 10, 0, 127}, -1, {"E007"}},
        {"3, 4, 10, -3, 5, 1;", {0, 10, 0, 5, 1, 127}, -1, {"E020"}},
        // the unit is a note length on track 1
        {"3, 8., 1, 1;", {0, 1, 1, 127}, 36, {}},
        {"3, 4^8, 1, 1;", {0, 1, 1, 127}, 72, {}},
        {"3, 96/, 1, 1;", {0, 1, 1, 127}, 96, {}},
        {"23, 4;", {0, 127}, 48, {}},
        // letter forms
        {"3, 4, B, 1, 5, 10, 1;", {0, 120, 1, 5, 10, 1, 127}, 48, {}},
        {"3, 4, 5, 1, G, 1, 0;", {0, 5, 1, 101, 1, 0, 127}, 48, {}},
        {"3, 4, L, 1, 3, 2;", {0, 102, 1, 3, 2, 127}, 48, {}},
        {"3, 4, S, -20, 3, -1, 2;", {0, 110, -20, 3, -1, 2, 127}, 48, {}},
        {"3, 4, b, 0, 2;", {0, 120, 0, 2, 127}, 48, {}},
        {"3, 4, G, 300, 1;", {0, 101, 44, 1, 127}, 48, {}},
        // their errors: operands are stored all the same
        {"3, 4, B, 2, 1;", {0, 120, 2, 1, 127}, -1, {"E020"}},
        {"3, 4, G, 0, 1;", {0, 101, 0, 1, 127}, -1, {"E020"}},
        {"3, 4, L, 1, 0, 5;", {0, 102, 1, 0, 5, 127}, -1, {"E020"}},
        {"3, 4, L, 2 3, 1;", {0, 102, 2, 3, 1, 127}, -1, {"E033"}},
        {"3, 4, B 1, 2;", {0, 120, 1, 2, 127}, -1, {"E007"}},
        // nothing stored for a bad value, and its length is dropped with it
        {"3, 4, Q, 1;", {0, 127}, -1, {"E021"}},
        {"3, 4, 10, 2, Q,, 5, 7, 1;", {0, 10, 2, 7, 1, 127}, -1, {"E021"}},
        {"3, 4, 10, 2, ;", {0, 10, 2, 127}, -1, {"E007"}},
        // a value or length that does not fit into the record
        {"3, 4, 10, 2, 100000, 1;", {0, 10, 2, 127}, -1, {"E032"}},
        {"3, 4, 10, 60000, 1, 1;", {0, 127}, -1, {"E032"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        fresh();
        load(c.body + NEXT_STATEMENT);
        EXPECT_EQ(call(waveformStatement), c.messages);
        const int w = std::atoi(c.body);
        EXPECT_EQ(bytesOf(w), c.data);
        EXPECT_EQ(waveform(w).unit, c.unit);
        EXPECT_EQ(rest(), NEXT_STATEMENT);
    }
}

TEST_F(WaveformStatements, WStatementRejectsWaveformNumbers) {
    for (const char* body : {"24, 4, 1, 1;", "-1, 4, 1, 1;", ", 4, 1, 1;"}) {
        SCOPED_TRACE(body);
        fresh();
        load(body + NEXT_STATEMENT);
        EXPECT_EQ(call(waveformStatement), std::vector<std::string>{"E020"});
        for (int w = 0; w < WAVEFORM_COUNT; ++w) EXPECT_EQ(waveform(w).data[0], WAVE_UNDEFINED);
        EXPECT_EQ(rest(), NEXT_STATEMENT);
    }
}

// The text may end anywhere without ';'; every definition is still closed.
TEST_F(WaveformStatements, TextEndingInsideTheStatement) {
    const struct {
        Handler handler;
        const char* body;
        Bytes data;
        std::int32_t unit;
        std::vector<std::string> messages;
    } cases[] = {
        {waveformStatement, "3", {0, 127}, 48, {}},
        {waveformStatement, "3, 4", {0, 127}, 48, {}},
        {waveformStatement, "3, 4, 10, 2", {0, 10, 2, 127}, 48, {}},
        {waveformStatement, "3, 4, 10,", {0, 10, 0, 127}, -1, {"E007"}},
        {waveformStatement, "3, 4,", {0, 127}, -1, {"E007"}},
        {waveformStatement, "3, 4, B", {0, 120, 0, 0, 127}, -1, {"E007"}},
        {waveformStatement, "3, 4, L, 5", {0, 102, 5, 0, 0, 127}, -1, {"E033", "E020"}},
        {shortWaveformStatement, "13, 0, 1, 2", {0, 127}, 1, {}},
        {shortWaveformStatement, "13, 0, 1, 2, 3, 4, 5, 1, 17, 1", {0, 5, 1, 127}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        fresh();
        const int w = std::atoi(c.body);
        EXPECT_EQ(run(c.handler, c.body), c.messages);
        EXPECT_EQ(bytesOf(w), c.data);
        EXPECT_EQ(waveform(w).unit, c.unit);
    }
}

// After 450 bytes the element in hand is the last one.
TEST_F(WaveformStatements, DefinitionEndsAfter450Bytes) {
    std::string body = "3, 4";
    for (int k = 0; k < 300; ++k) body += ", 10, 2";
    EXPECT_EQ(run(waveformStatement, body + ";" + NEXT_STATEMENT), std::vector<std::string>{"E032"});
    Bytes expected = {0};
    for (int k = 0; k < 225; ++k) expected.insert(expected.end(), {10, 2});
    expected.insert(expected.end(), {10, 0, 127});
    EXPECT_EQ(bytesOf(3), expected);
    EXPECT_EQ(waveform(3).unit, -1);
    EXPECT_EQ(rest(), NEXT_STATEMENT);
}

// A value whose continuation bytes reach the last byte the record can take
// still goes in, closed by a length 0 and the end byte in the last two bytes.
TEST_F(WaveformStatements, LongestValueFillsTheRecord) {
    EXPECT_EQ(run(waveformStatement, "3, 4, 10, 0, 49405, 1;"), std::vector<std::string>{"E032"});
    Bytes expected = {0, 10, 0};
    expected.insert(expected.end(), 494, 100);
    expected.insert(expected.end(), {5, 0, 127});
    ASSERT_EQ(expected.size(), static_cast<size_t>(WAVEFORM_DATA_SIZE));
    EXPECT_EQ(bytesOf(3), expected);

    fresh();
    EXPECT_EQ(run(waveformStatement, "3, 4, 10, 0, 49505, 1;"), std::vector<std::string>{"E032"});
    EXPECT_EQ(bytesOf(3), (Bytes{0, 10, 0, 127}));
}

TEST_F(WaveformStatements, RedefinitionReplacesTheWholeDefinition) {
    load("3, 4, 1, 1, 2, 2, 3, 3; 3, 8, 5, 1;");
    call(waveformStatement);
    EXPECT_EQ(call(waveformStatement), std::vector<std::string>{});
    EXPECT_EQ(bytesOf(3), (Bytes{0, 5, 1, 127}));
    EXPECT_EQ(waveform(3).unit, 24);
}

// An error reported by an earlier statement marks every later definition.
TEST_F(WaveformStatements, UnitMarksAnEarlierError) {
    load("3, 4, 10, 2;");
    compilation->diagnostics.errorNumber = 33;
    EXPECT_EQ(call(waveformStatement), std::vector<std::string>{});
    EXPECT_EQ(bytesOf(3), (Bytes{0, 10, 2, 127}));
    EXPECT_EQ(waveform(3).unit, -2);
}

TEST_F(WaveformStatements, UndefinedLetterIsNamed) {
    load("3, 4, q, 1;");
    testing::internal::CaptureStdout();
    waveformStatement(*interp);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("'Q'"), std::string::npos);
}

TEST_F(WaveformStatements, SStatementStoresAnEnvelope) {
    const Case cases[] = {
        {"12, 0, 1, 2, 3, 4, 15, 2, -1, 3, 16;", {0, 15, 2, -1, 3, 127}, 1, {}},
        {"12, 0, 1, 2, 3, 4, -15, 150, 7;", {0, -15, 100, 50, 7, 0, 127}, 1, {}},
        {"12, 0, 1, 2, 3, 4, 5, 1, 17, 1, 2, 3, 4;", {0, 5, 1, 127}, 1, {}},
        {"12, 0;", {0, 127}, 1, {}},
        {"12, 2, 1, 2, 3, 4, 5, 1;", {0, 5, 1, 127}, 1, {}},
        // values beyond the dialect's range leave their element out
        {"12, 0, 1, 2, 3, 4, 18, 2, 5, 1;", {0, 5, 1, 127}, 1, {}},
        {"12, 0, 1, 2, 3, 4, -16, 2, 5, 1;", {0, 5, 1, 127}, -1, {"E020"}},
        {"12, 0, 1, 2, 3, 4, , 3, 5;", {0, 5, 0, 127}, -1, {"E007"}},
        {"12, 0, 1, 2, 3, 4, 5, -2;", {0, 5, 0, 127}, -1, {"E020"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        fresh();
        load(c.body + NEXT_STATEMENT);
        EXPECT_EQ(call(shortWaveformStatement), c.messages);
        EXPECT_EQ(bytesOf(12), c.data);
        EXPECT_EQ(waveform(12).unit, c.unit);
        EXPECT_EQ(zelSsgVoice()[12], 1);
        EXPECT_EQ(rest(), NEXT_STATEMENT);
    }
}

TEST_F(WaveformStatements, SStatementRejectsVoiceNumbers) {
    for (const char* body : {"9, 0;", "20, 0;", ", 0;"}) {
        SCOPED_TRACE(body);
        fresh();
        load(body + NEXT_STATEMENT);
        EXPECT_EQ(call(shortWaveformStatement), std::vector<std::string>{"E020"});
        for (int w = 0; w < WAVEFORM_COUNT; ++w) EXPECT_EQ(waveform(w).data[0], WAVE_UNDEFINED);
        EXPECT_EQ(zelSsgVoice(), INITIAL_VOICES);
        EXPECT_EQ(rest(), NEXT_STATEMENT);
    }
}

// With the presets of compatibility level 3 in place: a noise voice leaves
// its waveform alone, an envelope replaces only its own.
TEST_F(WaveformStatements, SStatementOverPresets) {
    compilation->settings.compatLevel = 3;
    load("12, 1, 1, 2, 3, 4, 15, 2; 13, 0, 1, 2, 3, 4, 15, 2;");
    const Bytes preset = {0, 110, 15, 0, -1, 1, 102, 2, 15, 0, 127};
    EXPECT_EQ(call(shortWaveformStatement), std::vector<std::string>{});
    EXPECT_EQ(zelSsgVoice()[12], -42);
    EXPECT_EQ(bytesOf(12), preset);
    EXPECT_EQ(call(shortWaveformStatement), std::vector<std::string>{});
    EXPECT_EQ(zelSsgVoice()[13], 1);
    EXPECT_EQ(bytesOf(13), (Bytes{0, 15, 2, 127}));
    EXPECT_EQ(bytesOf(14), preset);
}

// The next compilation starts from the initial table again.
TEST_F(WaveformStatements, ZelSsgVoiceTableAndItsReset) {
    load("15, 1; 19, 1;");
    EXPECT_EQ(zelSsgVoice(), INITIAL_VOICES);
    call(shortWaveformStatement);
    call(shortWaveformStatement);
    EXPECT_EQ(zelSsgVoice()[15], -42);
    EXPECT_EQ(zelSsgVoice()[19], -42);
    EXPECT_EQ(zelSsgVoice()[16], 1);
    fresh();
    load("");
    EXPECT_EQ(zelSsgVoice(), INITIAL_VOICES);
}

}  // namespace
}  // namespace tarvo
