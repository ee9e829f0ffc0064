#include "part/glides.h"

#include <algorithm>
#include <cstdint>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/messages.h"
#include "events/controllers.h"
#include "events/midi_bytes.h"
#include "events/song_context.h"
#include "events/track_state.h"
#include "part/notes.h"
#include "platform/bytes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

// '_' counts its delay in 32nds of a quarter note, and rises by m * 1920 /
// sensitivity bend units per quarter note.
constexpr std::int64_t DELAY_PARTS_PER_QUARTER = 32;
constexpr std::int64_t STEP_SIZE_SCALE = 1920;
// The sensitivity write of '_' stands this many steps around the note's start.
constexpr std::int32_t SENSITIVITY_SPREAD = 2;
// A step wider than the whole bend range changes nothing more than one as
// wide; holding it there keeps the sums in range.
constexpr std::int64_t BEND_SPAN = PITCH_BEND_MAX - PITCH_BEND_MIN + 1;

std::int32_t toTime(std::int64_t t) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX));
}

void bendBytes(std::uint8_t* bytes, int value) {
    const int u = value + PITCH_BEND_CENTRE;
    bytes[0] = STATUS_PITCH_BEND;
    bytes[1] = static_cast<std::uint8_t>(u & DATA_BYTE_MAX);
    bytes[2] = static_cast<std::uint8_t>((u >> DATA_BITS) & DATA_BYTE_MAX);
}

void emitBend(SongContext& ctx, int value) {
    std::uint8_t bytes[3];
    bendBytes(bytes, value);
    ctx.emitEvent(bytes, sizeof bytes);
}

void emitBendAt(SongContext& ctx, std::int64_t t, int value) {
    std::uint8_t bytes[3];
    bendBytes(bytes, value);
    ctx.emitEventAt(toTime(t), bytes, sizeof bytes);
}

void emitControlAt(SongContext& ctx, std::int64_t t, std::uint8_t controller, std::uint8_t value) {
    std::uint8_t bytes[] = {STATUS_CONTROL_CHANGE, controller, value};
    ctx.emitEventAt(toTime(t), bytes, sizeof bytes);
}

bool glideBlocked(const TrackState& track) { return (track.flags & TF_HELD_NOTE_OFF) != 0 || track.noteCount == 0; }

// Only entry 0 glides on. The other notes of a chord end here, where the
// next note begins, and leave the list; with '$' that is also where entry 0
// ends, so the whole chord is let go together.
void releaseSounding(SongContext& ctx) {
    TrackState& track = *ctx.current;
    const int count = std::min<int>(track.noteCount, MAX_SOUNDING_NOTES);
    for (int i = 0; i < count; ++i) ctx.voidNote(i);
    for (int i = 1; i < count; ++i) ctx.emitNoteOff(track.notes[i].key);
    track.noteCount = 1;
}

// The portamento steps, from the voiding on.
void startPortamento(SongContext& ctx) {
    TrackState& track = *ctx.current;
    releaseSounding(ctx);
    if ((track.flags & TF_PORTA_TIME_SENT) == 0) {
        ctx.emitControl(CC_PORTAMENTO_TIME, std::min<int>(track.portamentoTime, DATA_BYTE_MAX));
        track.flags |= TF_PORTA_TIME_SENT;
    }
    ctx.emitControl(CC_PORTAMENTO_CONTROL, track.notes[0].key & DATA_BYTE_MAX);
    track.flags |= TF_HELD_NOTE_OFF;
}

int signOf(std::int64_t diff) { return diff < 0 ? -1 : 1; }

// target ::= {'<' | '>'} letter {accidental}
// The key '_' bends to, without the 7-bit wrap of a struck note's key.
bool readBendTarget(SongContext& ctx, std::int64_t& target) {
    ExpansionStream& in = *ctx.input;
    TrackState& track = *ctx.current;
    int c;
    while ((c = nextNonBlank(in)) == '<' || c == '>') {
        if (in.atEnd) break;
        const int octave = track.octave + (c == '<' ? -1 : 1);
        track.octave = static_cast<std::int8_t>(std::clamp(octave, INT8_MIN, INT8_MAX));
    }
    if (in.atEnd) {
        ctx.diagnostics.error(ERR_UNEXPECTED_END);
        return false;
    }
    const int letter = toUpper(c);
    if (letter < 'A' || letter > 'G') {
        // Left to be read as a command of its own, so that a rest, a track
        // change or the statement's end after a bare '_' still counts.
        in.skip(-1);
        ctx.diagnostics.error(ERR_UNDEFINED_CHAR, c);
        return false;
    }
    const std::int32_t pitch = readPitch(ctx, letter);
    if (pitch == NO_NUMBER) {
        ctx.diagnostics.error(ERR_UNEXPECTED_END);
        return false;
    }
    target = static_cast<std::int64_t>(pitch) + OCTAVE_KEYS * (track.octave + 1) + track.transpose;
    return true;
}

// Selection, data and reset of RPN 0/0 around the note's start, which lies
// behind the track's time by now.
void writeSensitivityAround(SongContext& ctx, std::int64_t base, int range) {
    const std::int64_t s = SENSITIVITY_SPREAD;
    emitControlAt(ctx, base - s, CC_RPN_MSB, RPN_BEND_SENSITIVITY_MSB);
    emitControlAt(ctx, base - s + 1, CC_RPN_LSB, RPN_BEND_SENSITIVITY_LSB);
    emitControlAt(ctx, base, CC_DATA_ENTRY_MSB, static_cast<std::uint8_t>(range & DATA_BYTE_MAX));
    emitControlAt(ctx, base + s - 1, CC_RPN_MSB, RPN_NULL);
    emitControlAt(ctx, base + s, CC_RPN_LSB, RPN_NULL);
}

struct Ramp {
    std::int64_t base;      // the note's start
    std::int64_t length;    // the note's length: the bend is centred again there
    std::int64_t delay;     // steps before the bend leaves the centre
    std::int64_t period;    // steps between events
    std::int64_t stepSize;  // bend added per period, signed towards the target
    int target;
    int sign;
};

// From the centre at the delay towards the target by one step a period,
// held once reached, and back to the centre at the note's end; a ramp that
// meets the end first returns to the centre there. The value is held
// within the bend's range, which the target lies in, so it cannot run away.
void playRamp(SongContext& ctx, const Ramp& ramp) {
    enum class Phase { Rising, Reached, Last };
    Phase phase = Phase::Rising;
    std::int64_t t = ramp.delay;
    std::int64_t value = 0;
    while (phase != Phase::Last) {
        if (phase == Phase::Reached) {
            value = 0;
            t = ramp.length;
            phase = Phase::Last;
        }
        if (phase == Phase::Rising && ramp.sign * ramp.target <= ramp.sign * value) {
            value = ramp.target;
            phase = Phase::Reached;
        }
        if (t >= ramp.length) {
            t = ramp.length;
            value = 0;
            phase = Phase::Last;
        }
        emitBendAt(ctx, ramp.base + t, static_cast<int>(value));
        value = std::clamp<std::int64_t>(value + ramp.stepSize, PITCH_BEND_MIN, PITCH_BEND_MAX);
        t += ramp.period;
    }
}

// ramp ::= number [','] number
bool readRampNumbers(SongContext& ctx, std::int32_t& delayParts, std::int32_t& stepParts) {
    ExpansionStream& in = *ctx.input;
    delayParts = readNumber(in);
    if (delayParts == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        return false;
    }
    skipBlanks(in);
    expectChar(in, ',');
    stepParts = readNumber(in);
    if (stepParts == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        return false;
    }
    return true;
}

}  // namespace

int chooseBendRange(Diagnostics& diagnostics, const Settings& settings, int lastRange, std::int64_t diff,
                    bool forBendTo) {
    const std::int64_t a = diff < 0 ? -diff : diff;
    if (lastRange != 0 && lastRange >= a && lastRange <= BEND_RANGE_TWO_OCTAVES) return lastRange;
    if (a <= BEND_RANGE_OCTAVE) return BEND_RANGE_OCTAVE;
    if (a <= BEND_RANGE_TWO_OCTAVES) return BEND_RANGE_TWO_OCTAVES;
    const bool zel = settings.compatLevel != 0;
    if (!zel) diagnostics.warning(WARN_BEND_RANGE);
    if (zel && forBendTo) return BEND_RANGE_TWO_OCTAVES;
    // Wider than a data byte can say: the bend is at its end long before.
    return static_cast<int>(std::min<std::int64_t>(a, DATA_BYTE_MAX));
}

int bendValue(std::int64_t diff, int range) {
    const std::int64_t bend = diff * PITCH_BEND_CENTRE / std::max(range, 1);
    return static_cast<int>(std::clamp<std::int64_t>(bend, PITCH_BEND_MIN, PITCH_BEND_MAX));
}

int glide(SongContext& ctx, int key) {
    TrackState& track = *ctx.current;
    const int from = track.notes[0].key;
    const std::int64_t diff = static_cast<std::int64_t>(key) - from;
    const int range = chooseBendRange(ctx.diagnostics, ctx.settings, track.bendRange, diff, false);
    if (range != track.bendRange) {
        writeRpn(ctx, RPN_BEND_SENSITIVITY_MSB, RPN_BEND_SENSITIVITY_LSB, range, NO_DATA_LSB);
        track.bendRange = static_cast<std::uint8_t>(range);
    }
    emitBend(ctx, bendValue(diff, range));
    track.flags = (track.flags & ~TF_BEND_GLIDE) | TF_BEND_ACTIVE;
    return from;
}

// bendGlide ::= '%'
// With /P the module glides by its portamento from a time of 0, and the
// next '$' sends its own time again.
void bendGlideCommand(SongContext& ctx) {
    TrackState& track = *ctx.current;
    if (glideBlocked(track)) return;
    releaseSounding(ctx);
    if ((ctx.settings.optionFlags & FLAG_PERCENT_PORTAMENTO) != 0) {
        ctx.emitControl(CC_PORTAMENTO_TIME, 0);
        track.flags |= TF_PORTA_TIME_SENT;
        startPortamento(ctx);
        track.flags &= ~TF_PORTA_TIME_SENT;
        return;
    }
    track.flags = (track.flags & ~TF_BEND_ACTIVE) | TF_BEND_GLIDE;
}

// portamento ::= '$'
void portamentoCommand(SongContext& ctx) {
    if (glideBlocked(*ctx.current)) return;
    startPortamento(ctx);
}

// bendTo ::= '_' {'<' | '>'} letter {accidental} number [','] number
void bendToCommand(SongContext& ctx) {
    TrackState& track = *ctx.current;
    std::int64_t target = 0;
    if (!readBendTarget(ctx, target)) return;
    const std::int64_t diff = target - track.notes[0].key;
    const int range = chooseBendRange(ctx.diagnostics, ctx.settings, track.bendRange, diff, true);
    std::int32_t delayParts = 0;
    std::int32_t stepParts = 0;
    if (!readRampNumbers(ctx, delayParts, stepParts)) return;
    const std::int64_t resolution = std::max(ctx.resolution, 1);
    // A period of 0 (a /TP finer than a step) would never reach the note's end.
    const std::int64_t period = std::max(ctx.bendStepPeriod, 1);
    Ramp ramp{};
    ramp.base = static_cast<std::int64_t>(track.time) - track.lastLength;
    ramp.length = track.lastLength;
    // A ramp that would start before the song does starts with it.
    ramp.delay = std::max(resolution * delayParts / DELAY_PARTS_PER_QUARTER, -ramp.base);
    ramp.period = period;
    ramp.sign = signOf(diff);
    const std::int64_t scaleLimit = INT64_MAX / STEP_SIZE_SCALE;
    const std::int64_t scaled = std::clamp(period * stepParts, -scaleLimit, scaleLimit) * STEP_SIZE_SCALE;
    ramp.stepSize = std::clamp(scaled / range / resolution, -BEND_SPAN, BEND_SPAN) * ramp.sign;
    ramp.target = bendValue(diff, range);
    if (range != track.bendRange) {
        writeSensitivityAround(ctx, ramp.base, range);
        track.bendRange = static_cast<std::uint8_t>(range);
    }
    playRamp(ctx, ramp);
}

}  // namespace tarvo
