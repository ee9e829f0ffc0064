#include "part/notes.h"

#include <algorithm>
#include <cstdint>

#include "base/diagnostics.h"
#include "base/lint.h"
#include "base/settings.h"
#include "base/messages.h"
#include "events/midi_bytes.h"
#include "events/song_context.h"
#include "events/track_state.h"
#include "events/waveform_player.h"
#include "part/glides.h"
#include "platform/bytes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

// A carried remainder this close to a whole step already counts as one...
constexpr std::int32_t CARRY_THRESHOLD = 99500;
constexpr std::int32_t CARRY_ROUNDING = 500;
// ...and one this small is rounding noise that is dropped.
constexpr std::int32_t CARRY_FLOOR = 100;

constexpr std::int32_t GATE_MAX = 8000;  // largest gate in 128ths that Qn accepts
constexpr std::int32_t GATE_UNIT_MIN = 1;
constexpr std::int32_t GATE_UNIT_MAX = 128;

constexpr int KEY_MASK = 0x7F;
constexpr int VELOCITY_MAX = 127;
constexpr std::uint8_t BEND_CENTRE_LSB = 0x00;
constexpr std::uint8_t BEND_CENTRE_MSB = 0x40;

// Zel mode: compatibility levels from which every melodic note is struck at
// one velocity, the tracks that keep their own velocity scale (the SSG
// voices), and the scale of the others.
constexpr int ZEL_FIXED_VELOCITY_LEVEL = 2;
constexpr int ZEL_FIXED_VELOCITY = 120;
constexpr int ZEL_VELOCITY_OFFSET = 64;
constexpr int ZEL_VELOCITY_FACTOR = 2;

// Lengths, remainders and gates saturate at the ends of the 32-bit range
// instead of wrapping, so that a huge one stays huge: moving a track by it
// then ends the run at the latest time (advanceTrack) rather than jumping
// back before its earlier events. The lower end is one above INT32_MIN so
// that no length ever equals NO_NUMBER.
constexpr std::int64_t SATURATE_MAX = INT32_MAX;
constexpr std::int64_t SATURATE_MIN = -SATURATE_MAX;

inline std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, SATURATE_MIN, SATURATE_MAX));
}

// The velocity of a note without modifiers, held within the 32-bit range
// as any velocity item is; a fixed velocity is a byte already.
inline int noteVelocity(TrackState& track) {
    if ((track.flags & TF_VEL_CHANGING) == 0) return track.velocity;
    return saturate(changingVelocity(track));
}

void addCarry(TrackState& track) { track.fracCarry = saturate(static_cast<std::int64_t>(track.fracCarry) + track.lengthFrac); }

// Once the text has ended every read gives 0. The stream itself would hand
// out its last byte again after a character is put back there, which would
// let '.' or '-' loops run for ever.
int nextChar(SongContext& ctx) {
    const int c = nextNonBlank(*ctx.input);
    return ctx.input->atEnd ? 0 : c;
}

void putBack(SongContext& ctx) {
    if (!ctx.input->atEnd) ctx.input->skip(-1);
}

// Lengths and pitches as songs mostly write them (no blank or marker
// inside, no sign) are read straight from the text: the reader looks ahead
// without moving the stream, and when the text is of that kind it leaves
// the stream as the full way would, every read that way makes counted (the
// work limit of pass 2 counts them). Otherwise nothing has happened and the
// full way follows.
//
// Each in-place reader stands just before the general reader it stands in
// for, and the two must agree on everything they leave behind: the value,
// the stream's position and column, and charsRead. The fast readers test
// plays songs both ways (ExpansionStream::readsInPlace off) and compares.
class TextAhead {
  public:
    explicit TextAhead(ExpansionStream& in) : in_(in), pos_(in.position) {}
    // At the end, or after it, the full way gives 0 for every byte.
    bool usable() const { return in_.atEnd == 0 && in_.readsInPlace; }
    int at() const { return in_.textAt(pos_); }
    // The byte at() gave is consumed.
    void step() { ++pos_; }
    void countReads(int n) { reads_ += n; }
    void commit() {
        const int consumed = pos_ - in_.position;
        in_.charsRead += reads_;
        in_.position = pos_;
        in_.column += consumed;
    }

  private:
    ExpansionStream& in_;
    int pos_;
    int reads_ = 0;
};

// TextAhead within the page that holds the next byte, where the bytes are
// looked at in place. Past that page every byte reads as a marker would,
// so that a scan there gives up and TextAhead, which asks the stream, reads
// the text again: whatever this one accepts, TextAhead accepts alike.
class PageAhead {
  public:
    explicit PageAhead(ExpansionStream& in) : in_(in) {
        int count = 0;
        const std::uint8_t* run = in.atEnd == 0 && in.readsInPlace ? cachedRun(in, in.position, count) : nullptr;
        if (run == nullptr) return;
        bytes_ = run;
        count_ = std::min(count, in.length - in.position);
    }
    bool usable() const { return count_ > 0; }
    int at() const {
        if (i_ >= count_) return -1;
        const int b = bytes_[i_];
        return b >= FIRST_TEXT_BYTE ? b : -1;
    }
    void step() { ++i_; }
    void countReads(int n) { reads_ += n; }
    // May be called again after more is read.
    void commit() {
        in_.charsRead += reads_;
        in_.position += i_;
        in_.column += i_;
        bytes_ += i_;
        count_ -= i_;
        i_ = 0;
        reads_ = 0;
    }

  private:
    ExpansionStream& in_;
    const std::uint8_t* bytes_ = nullptr;
    int count_ = 0;  // bytes of the data at bytes_
    int i_ = 0;
    int reads_ = 0;
};

bool isNoteLetter(int c) { return c >= 'A' && c <= 'G'; }

// The key signature counts for a letter without accidentals.
std::int32_t pitchOf(const SongContext& ctx, int base, std::int64_t value, bool accidental) {
    if (!accidental && (ctx.groupFlags & GF_NO_KEYSIG) == 0) value += ctx.keySignature[base];
    return saturate(value);
}

// accidental ::= '#' | '+' | '-' | '/'   -- false for any other byte
bool applyAccidental(int c, int base, std::int64_t& value) {
    if (c == '#' || c == '+') {
        ++value;
    } else if (c == '-') {
        --value;
    } else if (c == '/') {
        value = base;
    } else {
        return false;
    }
    return true;
}

int semitoneOf(int letter) {
    static constexpr int SEMITONES[] = {9, 11, 0, 2, 4, 5, 7};  // A to G
    return SEMITONES[letter - 'A'];
}

// Records where a note-off just went: extra writer k, or the track's own
// internal track. One lost to error 15 (k -1) leaves a reference that is
// never voided.
inline void recordOff(SongContext& ctx, EventRef& ref, std::int32_t k) {
    if (k < 0) {
        ref.offTrack = 0;
        ref.offPos = 0;
        return;
    }
    ref.offTrack = static_cast<std::uint8_t>(k);
    ref.offPos = k < EXTRA_TRACK_COUNT ? ctx.writers[k].lastEventPos : ctx.current->lastEventPos;
}

std::int32_t emitNoteOffAt(SongContext& ctx, std::int64_t time, int key) {
    std::uint8_t bytes[] = {STATUS_NOTE_ON, static_cast<std::uint8_t>(key & KEY_MASK), 0};
    return ctx.emitEventAt(saturate(time), bytes, sizeof bytes);
}

// The carry left over from earlier lengths, brought below one step.
inline void normaliseCarry(TrackState& track) {
    if (track.fracCarry >= CARRY_THRESHOLD) {
        const std::int64_t steps = (track.fracCarry - CARRY_THRESHOLD) / FRACTION_UNIT + 1;
        track.fracCarry = static_cast<std::int32_t>(track.fracCarry - steps * FRACTION_UNIT);
    }
    if (track.fracCarry < CARRY_FLOOR) track.fracCarry = 0;
}

// The steps of one term before its dots; sets lengthFrac to its remainder.
// Computed in 64 bits: the same values as 32-bit arithmetic wherever that
// does not overflow (resolution * 400000 does beyond resolution 5368).
std::int64_t readTerm(SongContext& ctx, std::int32_t n) {
    TrackState& track = *ctx.current;
    if (n == NO_NUMBER) {
        track.lengthFrac = track.defaultLengthFrac;
        return track.defaultLength;
    }
    if (ctx.inTuplet != 0) ctx.diagnostics.error(ERR_NOT_IN_TUPLET);
    if (n == 0) {
        track.lengthFrac = ctx.zeroLengthFrac;
        return ctx.zeroLength;
    }
    const TermSteps& term = ctx.termSteps(n);
    track.lengthFrac = term.frac;
    return term.steps;
}

// Each dot adds half of what the one before added.
std::int64_t addDots(TrackState& track, std::int64_t steps, int dots) {
    const std::int32_t fracHalf = track.lengthFrac / 2;
    std::int64_t frac = track.lengthFrac;
    std::int64_t added = steps;
    for (int i = 0; i < dots; ++i) {
        if (steps == 0) continue;
        added /= 2;
        steps += added;
        frac += fracHalf;
    }
    track.lengthFrac = saturate(frac);
    return steps;
}

// dots ::= {'.'}
// next gets the character after them.
std::int64_t readDots(SongContext& ctx, std::int64_t steps, int& next) {
    int dots = 0;
    while ((next = nextChar(ctx)) == '.') ++dots;
    return addDots(*ctx.current, steps, dots);
}

// The carry of a length whose terms come to total.
inline std::int32_t carriedLength(const SongContext& ctx, const TrackState& track, std::int64_t total, std::int64_t sign) {
    if ((ctx.groupFlags & GF_NO_CARRY) != 0 || sign < 0) return saturate(total);
    const std::int64_t d = static_cast<std::int64_t>(track.lengthFrac) + track.fracCarry;
    if (d >= CARRY_THRESHOLD) total += (d + CARRY_ROUNDING) / FRACTION_UNIT;
    return saturate(total);
}

void markNote(SongContext& ctx, int key, bool* marked) {
    const TrackState& track = *ctx.current;
    for (int i = 0; i < track.noteCount && i < MAX_SOUNDING_NOTES; ++i) {
        if (track.notes[i].key == key) {
            marked[i] = true;
            return;
        }
    }
    ctx.diagnostics.error(ERR_NO_NOTE_BEFORE_TIE);
}

// noteList ::= {'<' | '>' | letter {accidental}} ')'
void markListedNotes(SongContext& ctx, bool* marked) {
    TrackState& track = *ctx.current;
    for (;;) {
        const int c = toUpper(nextChar(ctx));
        if (ctx.input->atEnd || c == ')') return;
        if (c == '<' || c == '>') {
            track.octave = static_cast<std::int8_t>(track.octave + (c == '<' ? -1 : 1));
            continue;
        }
        if (!isNoteLetter(c)) {
            ctx.diagnostics.error(ERR_UNDEFINED_IN_TIE);
            return;
        }
        const std::int32_t pitch = readPitch(ctx, c);
        if (pitch == NO_NUMBER) return;
        markNote(ctx, keyOf(track, pitch), marked);
    }
}

// Moves the marked notes to the front and gives each a new note-off e steps
// after its start: now when the gate ends within the tie, else ahead at its
// absolute time. Only the first count notes can be marked.
void retieNotes(SongContext& ctx, const bool* marked, int count, std::int32_t length, std::int32_t e, bool offAhead) {
    TrackState& track = *ctx.current;
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        if (!marked[i]) continue;
        SoundingNote& note = track.notes[kept];
        note = track.notes[i];
        ctx.voidEvent(note);
        const std::int32_t k = offAhead ? emitNoteOffAt(ctx, static_cast<std::int64_t>(track.time) - length + e, note.key)
                                        : ctx.emitNoteOff(note.key);
        recordOff(ctx, note, k);
        ++kept;
    }
    track.noteCount = static_cast<std::uint8_t>(kept);
}

// unit ::= number ')'   (after "Q(")
void readGateUnit(SongContext& ctx) {
    const std::int32_t unit = readNumber(*ctx.input);
    if (unit == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        if (nextChar(ctx) != ')') putBack(ctx);
        return;
    }
    if (nextChar(ctx) != ')') {
        putBack(ctx);
        ctx.diagnostics.error(ERR_UNDEFINED_CHAR_PLAIN);
        return;
    }
    if (unit < GATE_UNIT_MIN || unit > GATE_UNIT_MAX) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    ctx.current->gateUnit = unit;
}

// The in-place reader of readLength, below: the two must agree.
//
// What a plain length holds: its number (NO_NUMBER when it has none) and
// its dots.
struct PlainLength {
    std::int32_t n = NO_NUMBER;
    int dots = 0;
};

// length ::= [digit {digit}] {'.'} {blank}   then a byte other than
// '.', '/' and '-', which is left. The full way reads the first byte three
// times (blanks, sign, digits), the byte after the digits once more, and
// every dot, blank and the last byte once. The scanners are inlined into
// each reader, where the look-ahead's position and counts stay in registers.
template <class Ahead>
[[gnu::always_inline]] inline bool scanPlainLength(Ahead& ahead, PlainLength& length) {
    int c = ahead.at();
    if (c < 0 || isBlank(c) || c == '-') return false;
    ahead.countReads(2);
    std::uint32_t value = 0;
    bool anyDigit = false;
    while (isDigit(c)) {
        value = value * 10u + static_cast<std::uint32_t>(c - '0');
        anyDigit = true;
        ahead.countReads(1);
        ahead.step();
        if ((c = ahead.at()) < 0) return false;
    }
    ahead.countReads(1);
    int dots = 0;
    for (; c == '.'; c = ahead.at()) {
        ++dots;
        ahead.countReads(1);
        ahead.step();
    }
    for (; c >= 0 && isBlank(c); c = ahead.at()) {
        ahead.countReads(1);
        ahead.step();
    }
    // A dot after a blank is left to the full way.
    if (c < 0 || c == '.' || c == '/' || c == '-') return false;
    ahead.countReads(1);
    length.n = anyDigit ? static_cast<std::int32_t>(value) : NO_NUMBER;
    length.dots = dots;
    return true;
}

// readLength of what scanPlainLength found. Only outside tuplets, where a
// number would report an error before the stream has moved on.
inline std::int32_t plainLengthSteps(SongContext& ctx, const PlainLength& length) {
    TrackState& track = *ctx.current;
    normaliseCarry(track);
    std::int64_t steps;
    if (length.n == NO_NUMBER) {
        track.lengthFrac = track.defaultLengthFrac;
        steps = track.defaultLength;
    } else {
        steps = readTerm(ctx, length.n);
    }
    // No dot leaves the remainder as it is.
    if (length.dots != 0) steps = addDots(track, steps, length.dots);
    return carriedLength(ctx, track, steps, 1);
}

template <class Ahead>
bool takePlainLength(Ahead&& ahead, PlainLength& plain) {
    if (!ahead.usable() || !scanPlainLength(ahead, plain)) return false;
    ahead.commit();
    return true;
}

bool readPlainLength(SongContext& ctx, std::int32_t& length) {
    if (ctx.inTuplet != 0) return false;
    PlainLength plain;
    if (!takePlainLength(PageAhead(*ctx.input), plain) && !takePlainLength(TextAhead(*ctx.input), plain)) return false;
    length = plainLengthSteps(ctx, plain);
    return true;
}

}  // namespace

// length ::= [number] {'.'} ['-' length | '/']
// A '-' takes away a complete length with its own subtraction, so a chain
// reads a - (b - (c - ...)). Every level applies the same carry on its way
// back out, as all of them see the innermost remainder and one carry: it is
// added once for an odd number of terms and cancels for an even one. The
// chain is folded in a loop so that a long one cannot exhaust the stack.
std::int32_t readLength(SongContext& ctx) {
    std::int32_t plain = 0;
    if (readPlainLength(ctx, plain)) return plain;
    TrackState& track = *ctx.current;
    normaliseCarry(track);
    std::int64_t total = 0;
    std::int64_t sign = 1;
    for (;;) {
        const std::int32_t n = readNumber(*ctx.input);
        int next = 0;
        const std::int64_t steps = readDots(ctx, readTerm(ctx, n), next);
        if (next == '/' && n != NO_NUMBER) {
            // n steps exactly; the levels above see no remainder, so no carry.
            track.lengthFrac = 0;
            return saturate(total + sign * n);
        }
        total += sign * steps;
        if (next == '-') {
            sign = -sign;
            continue;
        }
        // A '/' without a number has no step count to give: it is dropped
        // and the length is the default one.
        if (next != '/') putBack(ctx);
        break;
    }
    return carriedLength(ctx, track, total, sign);
}

// tiedLength ::= length {'^' length}
std::int32_t readLengthTied(SongContext& ctx) {
    TrackState& track = *ctx.current;
    std::int64_t total = std::max(readLength(ctx), 0);
    std::int64_t fracSum = track.lengthFrac;
    while (nextChar(ctx) == '^') {
        total += readLength(ctx);
        fracSum += track.lengthFrac;
    }
    putBack(ctx);
    track.lengthFrac = saturate(fracSum);
    return saturate(total);
}

namespace {

// The in-place reader of the accidentals of readPitch, below: the two must
// agree.
//
// accidentals ::= {accidental}   then a byte that is no blank, which is
// left. Each accidental is read once, and so is that byte.
template <class Ahead>
[[gnu::always_inline]] inline bool scanPlainAccidentals(Ahead& ahead, int base, std::int64_t& value, bool& accidental) {
    std::int64_t v = value;
    bool any = false;
    int c;
    while ((c = ahead.at()) >= 0 && applyAccidental(c, base, v)) {
        any = true;
        ahead.countReads(1);
        ahead.step();
    }
    if (c < 0 || isBlank(c)) return false;
    ahead.countReads(1);
    value = v;
    accidental = any;
    return true;
}

template <class Ahead>
bool takePlainAccidentals(Ahead&& ahead, int base, std::int64_t& value, bool& accidental) {
    if (!ahead.usable() || !scanPlainAccidentals(ahead, base, value, accidental)) return false;
    ahead.commit();
    return true;
}

bool readPlainAccidentals(SongContext& ctx, int base, std::int64_t& value, bool& accidental) {
    return takePlainAccidentals(PageAhead(*ctx.input), base, value, accidental) ||
           takePlainAccidentals(TextAhead(*ctx.input), base, value, accidental);
}

}  // namespace

// pitch ::= letter {'#' | '+' | '-' | '/'}
std::int32_t readPitch(SongContext& ctx, int letter) {
    if (!isNoteLetter(letter)) return NO_NUMBER;
    const int base = semitoneOf(letter);
    std::int64_t value = base;
    bool accidental = false;
    if (!readPlainAccidentals(ctx, base, value, accidental)) {
        for (;;) {
            const int c = nextChar(ctx);
            if (ctx.input->atEnd) return NO_NUMBER;
            if (!applyAccidental(c, base, value)) {
                putBack(ctx);
                break;
            }
            accidental = true;
        }
    }
    return pitchOf(ctx, base, value, accidental);
}

// Unsigned, so that the low seven bits of a negative sum come out as the
// two's complement of the 32-bit original.
int keyOf(const TrackState& track, std::int32_t pitch) {
    const std::uint32_t sum = static_cast<std::uint32_t>(pitch) +
                              static_cast<std::uint32_t>(OCTAVE_KEYS * (track.octave + 1)) +
                              static_cast<std::uint32_t>(static_cast<std::int32_t>(track.transpose));
    return static_cast<int>(sum & KEY_MASK);
}

// modifiers ::= ['(' {('>' | '<' | other) number | 'Q' gate} ')']
// The character before an absolute velocity is not looked at: "(V80)" and
// "(80)" both read a character and then a number.
void readNoteModifiers(SongContext& ctx, int& velocity, std::int32_t& gate) {
    TrackState& track = *ctx.current;
    gate = track.gate;
    int sign = 1;
    std::int32_t amount = 0;
    if (expectChar(*ctx.input, '(')) {
        for (int c = nextChar(ctx); c != ')' && !ctx.input->atEnd; c = nextChar(ctx)) {
            if (c == 'Q' || c == 'q') {
                readGate(ctx, gate);
                continue;
            }
            sign = c == '>' ? 1 : (c == '<' ? -1 : 0);
            amount = readNumber(*ctx.input);
            if (amount == NO_NUMBER) {
                ctx.diagnostics.error(ERR_NUMBER_MISSING);
                sign = 1;
                amount = 0;
            }
        }
    }
    const std::int64_t value = sign == 0 ? amount : currentVelocity(track) + static_cast<std::int64_t>(sign) * amount;
    velocity = saturate(value);
}

// gate ::= number | '(' unit ')' | '+' steps | '/' ['+'] length
void readGate(SongContext& ctx, std::int32_t& gate) {
    const std::int32_t n = readNumber(*ctx.input);
    if (n != NO_NUMBER) {
        if (n < 0) {
            gate = n;
            return;
        }
        const std::int64_t g = static_cast<std::int64_t>(n) * GATE_FULL / ctx.current->gateUnit;
        if (g > GATE_MAX) {
            ctx.diagnostics.error(ERR_NUMBER_RANGE);
            return;
        }
        gate = static_cast<std::int32_t>(g);
        return;
    }
    switch (nextChar(ctx)) {
        case '(': readGateUnit(ctx); return;
        case '+': {
            const std::int32_t steps = readNumber(*ctx.input);
            if (steps == NO_NUMBER) {
                ctx.diagnostics.error(ERR_NUMBER_MISSING);
                return;
            }
            gate = saturate(static_cast<std::int64_t>(steps) + GATE_STEPS_BASE);
            return;
        }
        case '/': {
            expectChar(*ctx.input, '+');
            const std::int32_t length = readLength(ctx);
            gate = length >= 0 ? saturate(static_cast<std::int64_t>(length) + GATE_STEPS_BASE) : length;
            return;
        }
        default:
            putBack(ctx);
            ctx.diagnostics.error(ERR_NUMBER_MISSING);
            return;
    }
}

namespace {

// The note-on itself, once no glide is to be made.
inline void strikeNote(SongContext& ctx, const TrackState& track, int key, int velocity) {
    std::int64_t v = velocity;
    const bool ssgTrack = isZelSsgTrack(track);
    if (ctx.settings.compatLevel != 0 && !ssgTrack) {
        v = std::max<std::int64_t>(v - ZEL_VELOCITY_OFFSET, 0) * ZEL_VELOCITY_FACTOR;
    }
    // Relative velocity items can leave the data range; the byte may not.
    std::uint8_t bytes[] = {STATUS_NOTE_ON, static_cast<std::uint8_t>(key & KEY_MASK),
                            static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, VELOCITY_MAX))};
    const std::int32_t k = ctx.emitEvent(bytes, sizeof bytes);
    if (ctx.sourceMap != nullptr && k >= 0)
        ctx.sourceMap->noteOn(k, k < EXTRA_TRACK_COUNT ? ctx.writers[k].lastEventPos : ctx.current->lastEventPos);
}

bool mayGlide(const TrackState& track) {
    return (track.flags & (TF_BEND_GLIDE | TF_BEND_ACTIVE)) != 0 && track.noteCount > 0;
}

// emitNote of the notes that songs mostly play: outside the Zel mode, with
// no waveform to start, no glide, no note-off held over, and the note-off
// within the length. False, with nothing done, for any other note. Inlined
// into the readers of plain notes, which play most of them.
[[gnu::always_inline]] inline bool emitCommonNote(SongContext& ctx, TrackState& track, std::int32_t length,
                                                  std::int32_t gate, int key, int velocity) {
    constexpr std::uint32_t UNCOMMON = TF_WAVE_PER_NOTE | TF_BEND_GLIDE | TF_BEND_ACTIVE | TF_HELD_NOTE_OFF;
    if ((track.flags & UNCOMMON) != 0 || ctx.settings.compatLevel != 0) return false;
    const std::int32_t e = gateSteps(length, gate);
    if (e > length) return false;
    track.lastLength = length;
    track.sinceNoteOn = length;
    SoundingNote& note = track.notes[0];
    if ((ctx.groupFlags & GF_DEPTH_MASK) == 0) {
        // strikeNote and emitNoteOff as they are outside a group: both go
        // straight into the track's own internal track.
        std::uint8_t on[] = {STATUS_NOTE_ON, static_cast<std::uint8_t>(key & KEY_MASK),
                             static_cast<std::uint8_t>(std::clamp(velocity, 0, VELOCITY_MAX))};
        track.writeEvent(track.pendingDelta, on, sizeof on);
        track.pendingDelta = 0;
        if (ctx.sourceMap != nullptr) ctx.sourceMap->noteOn(track.internalTrack, track.lastEventPos);
        advanceTrack(ctx.diagnostics, track, e);
        std::uint8_t off[] = {STATUS_NOTE_ON, static_cast<std::uint8_t>(key & KEY_MASK), 0};
        track.writeEvent(track.pendingDelta, off, sizeof off);
        track.pendingDelta = 0;
        note.offTrack = static_cast<std::uint8_t>(track.internalTrack);
        note.offPos = track.lastEventPos;
    } else {
        strikeNote(ctx, track, key, velocity);
        advanceTrack(ctx.diagnostics, track, e);
        recordOff(ctx, note, ctx.emitNoteOff(key));
    }
    advanceTrack(ctx.diagnostics, track, static_cast<std::int64_t>(length) - e);
    note.key = static_cast<std::uint8_t>(key & KEY_MASK);
    track.noteCount = 1;
    return true;
}

}  // namespace

void emitNote(SongContext& ctx, std::int32_t length, std::int32_t gate, int key, int velocity) {
    TrackState& track = *ctx.current;
    if (emitCommonNote(ctx, track, length, gate, key, velocity)) return;
    if (ctx.settings.compatLevel >= ZEL_FIXED_VELOCITY_LEVEL && track.fixedKey == 0) velocity = ZEL_FIXED_VELOCITY;
    if ((track.flags & TF_WAVE_PER_NOTE) != 0) {
        track.flags &= ~TF_WAVE_TIED;
        startNoteWave(ctx, length);
    }
    track.lastLength = length;
    track.sinceNoteOn = length;
    const std::int32_t e = gateSteps(length, gate);
    if (mayGlide(track)) {
        noteOn(ctx, key, velocity);
    } else {
        strikeNote(ctx, track, key, velocity);
    }
    if ((track.flags & TF_HELD_NOTE_OFF) != 0) {
        ctx.emitNoteOff(track.notes[0].key);
        track.flags &= ~TF_HELD_NOTE_OFF;
    }
    SoundingNote& note = track.notes[0];
    if (e > length) {
        // It sounds past its length: the note-off goes ahead into an extra
        // track, and the own track is free for the next note.
        advanceTrack(ctx.diagnostics, track, length);
        recordOff(ctx, note, emitNoteOffAt(ctx, static_cast<std::int64_t>(track.time) - length + e, key));
    } else {
        advanceTrack(ctx.diagnostics, track, e);
        recordOff(ctx, note, ctx.emitNoteOff(key));
        advanceTrack(ctx.diagnostics, track, static_cast<std::int64_t>(length) - e);
    }
    note.key = static_cast<std::uint8_t>(key & KEY_MASK);
    track.noteCount = 1;
}

void noteOn(SongContext& ctx, int& key, int velocity) {
    TrackState& track = *ctx.current;
    if (mayGlide(track)) {
        if ((track.flags & TF_BEND_GLIDE) == 0) {
            std::uint8_t centre[] = {STATUS_PITCH_BEND, BEND_CENTRE_LSB, BEND_CENTRE_MSB};
            ctx.emitEvent(centre, sizeof centre);
            track.flags &= ~(TF_BEND_GLIDE | TF_BEND_ACTIVE);
        }
        if ((track.flags & TF_BEND_GLIDE) != 0) {
            // The sounding note goes on and bends to the new pitch; its
            // note-off ends this one.
            key = glide(ctx, key);
            return;
        }
    }
    strikeNote(ctx, track, key, velocity);
}

namespace {

// chordNote ::= letter {accidental} [modifiers]
// False when the text ended inside it. A letter that the end of the text
// cuts off is no note, as it is outside a chord; the notes before it still
// sound. The Zel mode's fixed key belongs to single notes only.
bool readChordNote(SongContext& ctx, int letter, ChordBody& body) {
    const SourcePoint letterPlace = ctx.sourceMap != nullptr ? SourceMapTable::placeOf(*ctx.input) : SourcePoint{};
    const std::int32_t pitch = readPitch(ctx, letter);
    if (pitch == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NOTE_MISSING);
        body.cutOff = true;
        return false;
    }
    ChordNote note;
    note.place = letterPlace;
    readNoteModifiers(ctx, note.velocity, note.gate);
    note.key = keyOf(*ctx.current, pitch);
    if (body.count >= MAX_CHORD_NOTES) {
        // The modifiers are read all the same, so the text goes on after them.
        if (!body.overflowReported) ctx.diagnostics.warning(WARN_TOO_MANY_NOTES);
        body.overflowReported = true;
        return true;
    }
    body.notes[body.count++] = note;
    return true;
}

// The in-place reader of readChordBody, below: the two must agree.
//
// Of a chord body, the items that songs mostly write, read from the page
// ahead: notes with plain accidentals and no modifiers (while count is
// below room), octave steps, blanks, and the closing ')'. Each leaves the
// stream, the octave and notes[count++] as the full way would. True once
// the ')' is read; false before any other item, which is left unread.
// The full way reads every item's first byte once (nextNonBlank). A note
// reads its accidentals and the byte after them (readPitch), and that byte
// once more (the modifiers' '(' that is not there).
bool readPlainChordItems(SongContext& ctx, ChordNote* notes, int& count, int room) {
    PageAhead ahead(*ctx.input);
    TrackState& track = *ctx.current;
    for (;;) {
        const int c = toUpper(ahead.at());
        if (c == ')' || c == '<' || c == '>' || (c >= 0 && isBlank(c))) {
            ahead.countReads(1);
            ahead.step();
            ahead.commit();
            if (c == ')') return true;
            if (c != '<' && c != '>') continue;
            track.octave = static_cast<std::int8_t>(track.octave + (c == '<' ? -1 : 1));
            continue;
        }
        if (!isNoteLetter(c) || count >= room) return false;
        // Every item before it was committed, so the letter is the next byte.
        const SourcePoint letterPlace =
            ctx.sourceMap != nullptr ? SourceMapTable::placeOf(*ctx.input, 1) : SourcePoint{};
        ahead.countReads(1);
        ahead.step();
        const int base = semitoneOf(c);
        std::int64_t value = base;
        bool accidental = false;
        if (!scanPlainAccidentals(ahead, base, value, accidental) || ahead.at() == '(') return false;
        ahead.countReads(1);
        ahead.commit();
        ChordNote& note = notes[count++];
        note.gate = track.gate;
        note.velocity = noteVelocity(track);
        note.key = keyOf(track, pitchOf(ctx, base, value, accidental));
        note.place = letterPlace;
    }
}

}  // namespace

// body ::= { chordNote | '<' | '>' | 'O' number | other } ')'
// The end of the text ends the body too. Octaves are not range-checked
// here; they wrap in the track's byte, and keys take their low seven bits.
void readChordBody(SongContext& ctx, ChordBody& body) {
    ExpansionStream& in = *ctx.input;
    TrackState& track = *ctx.current;
    bool statementEnded = false;
    for (;;) {
        // A note beyond the last that sounds is left to the full way, which
        // gives the warning.
        if (readPlainChordItems(ctx, body.notes, body.count, MAX_CHORD_NOTES)) return;
        const int c = toUpper(nextNonBlank(in));
        if (in.atEnd || c == ')') return;
        // The body reads on over the statement's end, as it always has.
        if (c == ';' && !statementEnded) {
            statementEnded = true;
            ctx.diagnostics.lint(LINT_CHORD_OPEN);
        }
        if (c >= 'A' && c <= 'G') {
            if (!readChordNote(ctx, c, body)) return;
        } else if (c == '<' || c == '>') {
            track.octave = static_cast<std::int8_t>(track.octave + (c == '<' ? -1 : 1));
        } else if (c == 'O') {
            // A missing number is not reported; the octave takes its low byte.
            track.octave = static_cast<std::int8_t>(readNumber(in));
        }
    }
}

namespace {

// The text of a plain note after its letter. value and accidental change
// only when the whole note is plain, so that a second look starts from the
// letter again.
template <class Ahead>
bool takePlainNote(Ahead&& ahead, int base, std::int64_t& value, bool& accidental, PlainLength& plain) {
    if (!ahead.usable()) return false;
    std::int64_t v = value;
    bool any = false;
    if (!scanPlainAccidentals(ahead, base, v, any) || ahead.at() == '(') return false;
    ahead.countReads(1);
    if (!scanPlainLength(ahead, plain)) return false;
    ahead.commit();
    value = v;
    accidental = any;
    return true;
}

// A note without modifiers whose accidentals and length are plain, in one
// look ahead: the full way reads the byte after the accidentals once more
// for the modifiers. False, with nothing done, for any other note.
bool playPlainNote(SongContext& ctx, int letter) {
    if (ctx.inTuplet != 0 || !isNoteLetter(letter)) return false;
    const int base = semitoneOf(letter);
    std::int64_t value = base;
    bool accidental = false;
    PlainLength plain;
    if (!takePlainNote(PageAhead(*ctx.input), base, value, accidental, plain) &&
        !takePlainNote(TextAhead(*ctx.input), base, value, accidental, plain))
        return false;
    TrackState& track = *ctx.current;
    const std::int32_t pitch = pitchOf(ctx, base, value, accidental);
    const std::int32_t gate = track.gate;
    const int velocity = noteVelocity(track);
    int key = keyOf(track, pitch);
    if (ctx.settings.compatLevel != 0 && track.fixedKey != 0) key = track.fixedKey;
    const std::int32_t length = plainLengthSteps(ctx, plain);
    if (!emitCommonNote(ctx, track, length, gate, key, velocity)) emitNote(ctx, length, gate, key, velocity);
    addCarry(track);
    return true;
}

}  // namespace

// note ::= letter {accidental} [modifiers] length
void noteCommand(SongContext& ctx, int letter) {
    // The letter just read: the note-on it makes is recorded against it.
    if (ctx.sourceMap != nullptr) ctx.sourceMap->markLastByte(*ctx.input);
    if (playPlainNote(ctx, letter)) return;
    TrackState& track = *ctx.current;
    const std::int32_t pitch = readPitch(ctx, letter);
    if (pitch == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NOTE_MISSING);
        return;
    }
    int velocity = 0;
    std::int32_t gate = 0;
    readNoteModifiers(ctx, velocity, gate);
    int key = keyOf(track, pitch);
    if (ctx.settings.compatLevel != 0 && track.fixedKey != 0) key = track.fixedKey;
    const std::int32_t length = readLength(ctx);
    emitNote(ctx, length, gate, key, velocity);
    addCarry(track);
}

// rest ::= ('P' | 'R') length
void restCommand(SongContext& ctx) {
    TrackState& track = *ctx.current;
    const std::int32_t length = readLength(ctx);
    advanceTrack(ctx.diagnostics, track, length);
    track.lastLength = length;
    track.sinceNoteOn = saturate(static_cast<std::int64_t>(track.sinceNoteOn) + length);
    track.noteCount = 0;
    addCarry(track);
}

// tie ::= '^' ['(' noteList] length [modifiers]
void tieCommand(SongContext& ctx) {
    TrackState& track = *ctx.current;
    bool marked[MAX_SOUNDING_NOTES] = {};
    // Only sounding notes are marked.
    const int count = std::min<int>(track.noteCount, MAX_SOUNDING_NOTES);
    if (expectChar(*ctx.input, '(')) {
        markListedNotes(ctx, marked);
    } else {
        std::fill(marked, marked + count, true);
    }
    const std::int32_t length = readLength(ctx);
    track.lastLength = length;
    track.sinceNoteOn = saturate(static_cast<std::int64_t>(track.sinceNoteOn) + length);
    if (std::none_of(marked, marked + count, [](bool m) { return m; })) {
        advanceTrack(ctx.diagnostics, track, length);  // nothing sounds: a rest that keeps the note list
        addCarry(track);
        return;
    }
    int velocity = 0;  // velocity items are read over
    std::int32_t gate = 0;
    readNoteModifiers(ctx, velocity, gate);
    const std::int32_t e = gateSteps(length, gate);
    const std::int64_t d = static_cast<std::int64_t>(length) - e;
    advanceTrack(ctx.diagnostics, track, d < 0 ? length : e);
    if ((track.flags & TF_WAVE_PER_NOTE) != 0) {
        track.flags |= TF_WAVE_TIED;
        startNoteWave(ctx, length);
    }
    retieNotes(ctx, marked, count, length, e, d < 0);
    if (d >= 0) advanceTrack(ctx.diagnostics, track, d);
    addCarry(track);
}

// slur ::= '&'
void slurCommand(SongContext& ctx) {
    TrackState& track = *ctx.current;
    for (int i = 0; i < track.noteCount && i < MAX_SOUNDING_NOTES; ++i) {
        ctx.voidNote(i);
        recordOff(ctx, track.notes[i], ctx.emitNoteOff(track.notes[i].key));
    }
}

// defaultLength ::= 'L' length
// A default length keeps its remainder for the notes that use it; carrying
// here would count the remainder twice.
void defaultLengthCommand(SongContext& ctx) {
    TrackState& track = *ctx.current;
    ctx.groupFlags |= GF_NO_CARRY;
    const std::int32_t length = readLength(ctx);
    track.defaultLength = length;
    track.defaultLengthFrac = track.lengthFrac;
    ctx.groupFlags &= ~GF_NO_CARRY;
}

// gateCommand ::= 'Q' gate
void gateCommand(SongContext& ctx) { readGate(ctx, ctx.current->gate); }

// zeroLength ::= ['('] ('Z' | tiedLength) [')']   (after "\Z")
void zeroLengthCommand(SongContext& ctx) {
    expectChar(*ctx.input, '(');
    if (expectChar(*ctx.input, 'Z')) {
        ctx.zeroLength = 0;
        ctx.zeroLengthFrac = 0;
    } else {
        ctx.zeroLength = readLengthTied(ctx);
        ctx.zeroLengthFrac = ctx.current->lengthFrac;
    }
    expectChar(*ctx.input, ')');
}

// keySignature ::= '~' letter {'#' | '+' | '-' | '/'}
void keySignatureCommand(SongContext& ctx) {
    const int letter = toUpper(nextChar(ctx));
    if (!isNoteLetter(letter)) {
        ctx.diagnostics.error(ERR_NOTE_MISSING);
        return;
    }
    int count = 0;
    for (;;) {
        const int c = nextChar(ctx);
        if (c == '#' || c == '+') {
            ++count;
        } else if (c == '-') {
            --count;
        } else if (c == '/') {
            count = 0;
        } else {
            putBack(ctx);
            break;
        }
    }
    ctx.keySignature[semitoneOf(letter)] = static_cast<std::int8_t>(count);
}

}  // namespace tarvo
