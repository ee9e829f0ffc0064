#include "song/waveform_statements.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "events/song_context.h"
#include "part/notes.h"
#include "platform/bytes.h"
#include "song/song_interpreter.h"
#include "song/statements.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

// Value and length bytes of 100 carry on into the next byte; a value may
// also carry downwards with -100.
constexpr std::int32_t CONTINUATION = 100;
constexpr std::int8_t LAST_LENGTH = 0;
constexpr std::int8_t PERCENT_OFF = 0;
constexpr std::int8_t PERCENT_ON = 1;
constexpr std::int32_t FIRST_ELEMENT = 1;  // G and L count elements from 1
constexpr std::uint32_t LOW_BYTE = 0xFF;

// Bytes a definition may fill before error 32 ends it.
constexpr int DATA_LIMIT = 450;
// Element bytes stay below this index, so that the closing length 0 and
// end byte always fit into the record.
constexpr int CONTENT_END = WAVEFORM_DATA_SIZE - 2;

// unit after a definition that reported an error: -1 when it was the run's
// first error, -2 when an earlier statement had already reported one.
constexpr std::int32_t UNIT_FIRST_ERROR = -1;
constexpr std::int32_t UNIT_LATER_ERROR = -2;

// The W statement's unit reads like a note length on track 1.
constexpr int UNIT_TRACK = 0;

// S statements: type 1 is a noise voice, played as key 42 on the rhythm
// channel; every other type makes the voice an enveloped SSG tone.
constexpr std::int32_t ENVELOPE_NOISE = 1;
constexpr std::int8_t NOISE_VOICE = -42;
constexpr std::int8_t ENVELOPE_VOICE = 1;
constexpr std::int32_t ENVELOPE_UNIT = 1;
constexpr int ENVELOPE_HEAD_NUMBERS = 4;  // the dialect's own settings, not used here
constexpr int ENVELOPE_TAIL_NUMBERS = 4;  // after the value 17, likewise
constexpr std::int32_t ENVELOPE_MIN = -15;
constexpr std::int32_t ENVELOPE_MAX = 15;
constexpr std::int32_t ENVELOPE_STOP = 16;
constexpr std::int32_t ENVELOPE_STOP_TAIL = 17;

std::int8_t lowByte(std::int32_t value) {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & LOW_BYTE));
}

// Once the text has ended, a character put back would be read again (the
// stream does not move past its end), so nothing more is read from then on.
bool comma(PagedStream& in) { return !in.atEnd && expectChar(in, ','); }
std::int32_t number(PagedStream& in) { return in.atEnd ? NO_NUMBER : readNumber(in); }

void skipNumbers(PagedStream& in, int count) {
    for (int k = 0; k < count; ++k) {
        comma(in);
        number(in);
    }
}

// Builds one definition in place. The parts of an element go in whole or
// not at all: a part that would not fit drops its element, so the string
// never ends inside continuation bytes, and finish() always closes it where
// a value part would start.
class DefinitionWriter {
  public:
    explicit DefinitionWriter(WaveformDef& def) : data_(def.data) { data_[0] = LAST_LENGTH; }

    int next() const { return next_; }
    bool overflowed() const { return overflowed_; }
    bool lengthDue() const { return lengthDue_; }

    void startElement() {
        elementStart_ = next_;
        lengthDue_ = false;
    }
    void dropElement() {
        next_ = elementStart_;
        lengthDue_ = false;
    }

    void putValue(std::initializer_list<std::int8_t> bytes) {
        if (!reserve(static_cast<std::int64_t>(bytes.size()))) return;
        for (std::int8_t b : bytes) data_[next_++] = b;
        lengthDue_ = true;
    }
    // A change of any size: runs of +100 or -100, then -99..99.
    void putChange(std::int32_t v) {
        const std::int64_t runs = (v < 0 ? -static_cast<std::int64_t>(v) : v) / CONTINUATION;
        if (!reserve(runs + 1)) return;
        fill(v < 0 ? WAVE_LESS : WAVE_MORE, runs);
        data_[next_++] = static_cast<std::int8_t>(v % CONTINUATION);
        lengthDue_ = true;
    }
    void putLength(std::int32_t n) {  // n >= 0
        const std::int64_t runs = n / CONTINUATION;
        if (!reserve(runs + 1)) return;
        fill(WAVE_MORE, runs);
        data_[next_++] = static_cast<std::int8_t>(n % CONTINUATION);
        lengthDue_ = false;
    }

    void finish() {
        if (lengthDue_) data_[next_++] = LAST_LENGTH;
        data_[next_] = WAVE_END;
    }

  private:
    bool reserve(std::int64_t count) {
        if (overflowed_ || next_ + count > CONTENT_END) overflowed_ = true;
        return !overflowed_;
    }
    void fill(std::int8_t b, std::int64_t count) {
        for (std::int64_t k = 0; k < count; ++k) data_[next_++] = b;
    }

    std::int8_t* data_;
    int next_ = 1;
    int elementStart_ = 1;
    bool lengthDue_ = false;
    bool overflowed_ = false;
};

// Reads one element's value part into out; false when the value ends the
// definition.
using ValueReader = bool (*)(PagedStream& in, DefinitionWriter& out);

// element number: an operand of G or L
std::int8_t elementOperand(PagedStream& in) {
    const std::int32_t k = number(in);
    if (k < FIRST_ELEMENT) in.diagnostics().error(ERR_NUMBER_RANGE);
    return lowByte(k);
}

// letterForm ::= ('B' | 'G' | 'S') ',' number | 'L' ',' number ',' number
void readLetterForm(PagedStream& in, DefinitionWriter& out) {
    const int letter = toUpper(nextNonBlank(in));
    if (in.atEnd || letter == SEMICOLON || letter == END_OF_TEXT_BYTE) {
        // No value at all; the statement end is left for discardStatement.
        if (!in.atEnd) in.skip(-1);
        in.diagnostics().error(ERR_NUMBER_MISSING);
        return;
    }
    if (!comma(in)) in.diagnostics().error(ERR_NUMBER_MISSING);
    switch (letter) {
        case 'B': {
            const std::int8_t f = lowByte(number(in));
            if (f != PERCENT_OFF && f != PERCENT_ON) in.diagnostics().error(ERR_NUMBER_RANGE);
            out.putValue({WAVE_PERCENT_SWITCH, f});
            break;
        }
        case 'G': out.putValue({WAVE_GO_TO, elementOperand(in)}); break;
        case 'L': {
            const std::int8_t target = elementOperand(in);
            if (!comma(in)) in.diagnostics().error(ERR_SYNTAX);
            const std::int8_t times = elementOperand(in);
            out.putValue({WAVE_REPEAT, target, times});
            break;
        }
        case 'S': out.putValue({WAVE_SET, lowByte(number(in))}); break;
        default: in.diagnostics().error(ERR_UNDEFINED_CHAR, letter); break;
    }
}

// waveValue ::= number | letterForm
bool readWaveValue(PagedStream& in, DefinitionWriter& out) {
    const std::int32_t v = number(in);
    if (v != NO_NUMBER) {
        out.putChange(v);
    } else if (in.atEnd) {
        in.diagnostics().error(ERR_NUMBER_MISSING);
    } else {
        readLetterForm(in, out);
    }
    return true;
}

// envelopeValue ::= number    (16 ends the envelope; 17 ends it after four numbers)
bool readEnvelopeValue(PagedStream& in, DefinitionWriter& out) {
    const std::int32_t v = number(in);
    if (v == NO_NUMBER) {
        in.diagnostics().error(ERR_NUMBER_MISSING);
    } else if (v < ENVELOPE_MIN) {
        in.diagnostics().error(ERR_NUMBER_RANGE);
    } else if (v <= ENVELOPE_MAX) {
        out.putChange(v);
    } else if (v == ENVELOPE_STOP) {
        return false;
    } else if (v == ENVELOPE_STOP_TAIL) {
        skipNumbers(in, ENVELOPE_TAIL_NUMBERS);
        return false;
    }
    // Larger values hold nothing in this dialect.
    return true;
}

// elementLength ::= ',' number
// false when the definition ends here. An element whose value stored
// nothing stores no length either: the next value keeps its place.
bool readElementLength(PagedStream& in, DefinitionWriter& out) {
    if (out.overflowed() || out.next() > DATA_LIMIT) {
        in.diagnostics().error(ERR_TOO_MANY);
        if (out.overflowed()) out.dropElement();
        return false;
    }
    if (!comma(in)) return false;
    std::int32_t n = number(in);
    if (n == NO_NUMBER) {
        in.diagnostics().error(ERR_NUMBER_MISSING);
        return false;
    }
    if (n < 0) {
        in.diagnostics().error(ERR_NUMBER_RANGE);
        n = 0;
    }
    if (!out.lengthDue()) return true;
    out.putLength(n);
    if (!out.overflowed()) return true;
    in.diagnostics().error(ERR_TOO_MANY);
    out.dropElement();
    return false;
}

// elements ::= {',' value elementLength}
void defineWaveform(PagedStream& in, WaveformDef& def, std::int32_t unit, ValueReader readValue) {
    const int errorBefore = in.diagnostics().errorNumber;
    DefinitionWriter out(def);
    while (comma(in)) {
        out.startElement();
        if (!readValue(in, out) || !readElementLength(in, out)) break;
    }
    out.finish();
    def.unit = unit;
    if (in.diagnostics().errorNumber != 0) def.unit = errorBefore == 0 ? UNIT_FIRST_ERROR : UNIT_LATER_ERROR;
}

// unit ::= length {'^' length}
std::int32_t readUnit(SongContext& ctx, ExpansionStream& in) {
    ctx.current = &ctx.tracks[UNIT_TRACK];
    // At the end of the text no length follows: the default one, as for a
    // missing number.
    if (in.atEnd) return ctx.current->defaultLength;
    // The length readers read the context's input; make sure it is ours.
    ExpansionStream* const before = ctx.input;
    ctx.input = &in;
    const std::int32_t unit = readLengthTied(ctx);
    ctx.input = before;
    return unit;
}

}  // namespace

// W ::= number ',' unit elements ';'
void waveformStatement(SongInterpreter& interp) {
    ExpansionStream& in = interp.input();
    SongContext* ctx = interp.context();
    const std::int32_t w = number(in);
    if (w < 0 || w >= WAVEFORM_COUNT) {
        interp.diagnostics().error(ERR_NUMBER_RANGE);
    } else if (ctx != nullptr) {
        comma(in);
        const std::int32_t unit = readUnit(*ctx, in);
        defineWaveform(in, ctx->waveforms[w], unit, readWaveValue);
    }
    interp.discardStatement();
}

// S ::= number ',' type {',' number}*4 elements ';'
void shortWaveformStatement(SongInterpreter& interp) {
    ExpansionStream& in = interp.input();
    SongContext* ctx = interp.context();
    const std::int32_t n = number(in);
    if (n < ZEL_ENVELOPE_FIRST || n > ZEL_ENVELOPE_LAST) {
        interp.diagnostics().error(ERR_NUMBER_RANGE);
        interp.discardStatement();
        return;
    }
    comma(in);
    if (number(in) == ENVELOPE_NOISE) {
        ctx->zelSsgVoice[n] = NOISE_VOICE;  // its waveform stays as it was
    } else {
        ctx->zelSsgVoice[n] = ENVELOPE_VOICE;
        skipNumbers(in, ENVELOPE_HEAD_NUMBERS);
        if (ctx != nullptr) defineWaveform(in, ctx->waveforms[n], ENVELOPE_UNIT, readEnvelopeValue);
    }
    interp.discardStatement();
}

}  // namespace tarvo
