/*
 * Parses the bracketed arguments of a command and writes the events they ask for. parseChangeArgs
 * reads one value or a change between two; a real change goes to generateUntied, everything else
 * to writeSingleValue. Syntax errors and rejected shapes return before anything is written,
 * whereas a single value out of range is reported and still passed on.
 */
#include "part/change_args.h"

#include "base/diagnostics.h"
#include "base/messages.h"
#include "events/changes.h"
#include "events/midi_bytes.h"
#include "events/song_context.h"
#include "part/notes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

constexpr int BYTE_MASK = 0xFF;

bool rejectArgs(SongContext& ctx) {
    ctx.diagnostics.error(ERR_NUMBER_RANGE);
    // Moves on to the bracket so that the remaining arguments are not taken for commands.
    skipTo(*ctx.input, ')');
    return false;
}

// shape ::= [',' number [',' number]]
// False when the argument was rejected (and skipped up to its ')').
bool readShape(SongContext& ctx, std::int32_t& shape) {
    PagedStream& in = *ctx.input;
    shape = 0;
    if (!expectChar(in, ',')) return true;
    shape = readNumber(in);
    // Both bounds are excluded, because values from SHAPE_WAVEFORM up stand for waveforms in the
    // same variable.
    if (shape <= -SHAPE_WAVEFORM || shape >= SHAPE_WAVEFORM) return rejectArgs(ctx);
    if (!expectChar(in, ',')) return true;
    const std::int32_t w = readNumber(in);
    if (w < 0 || w > CHANGE_WAVEFORM_LAST) return rejectArgs(ctx);
    // The waveform replaces the shape number just read, which is checked but not kept: waveform 2
    // gives SHAPE_WAVEFORM + 2.
    shape = SHAPE_WAVEFORM + w;
    return true;
}

// A change command starts afresh; only a tie continues a note's waveform.
void generateUntied(SongContext& ctx, int count, const std::int16_t* pattern, int kind, std::int32_t from,
                    std::int32_t to, std::int32_t duration, std::int32_t shape) {
    TrackState& track = *ctx.current;
    const std::uint32_t tied = track.flags & TF_WAVE_TIED;
    track.flags &= ~TF_WAVE_TIED;
    generateChange(ctx, count, pattern, kind, from, to, duration, shape);
    // Only the saved bit is put back, so other flags that generateChange may alter keep their new
    // state.
    track.flags |= tied;
}

// One value into every marked entry. A tempo belongs at the track's time in
// an extra track, so that the caller can make it song-wide.
void writeSingleValue(SongContext& ctx, int count, const std::int16_t* pattern, int kind, std::int32_t v) {
    std::int64_t value = v;
    if (kind == VALUE_7BIT && (v < 0 || v > DATA_BYTE_MAX)) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        value = v & BYTE_MASK;
    } else if (kind == VALUE_PITCH_BEND && (v < PITCH_BEND_MIN || v > PITCH_BEND_MAX)) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
    } else if (kind == VALUE_TEMPO && v < 0) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
    }
    // A kind without a width, or an empty pattern, writes nothing.
    if (valueWidth(kind) == 0 || count < 1 || pattern == nullptr) return;
    ChangeMessage message(count, pattern, kind, WAVE_PATTERN_SIZE);
    message.put(value, ctx.settings);
    if (kind == VALUE_TEMPO) {
        message.writeAt(ctx, ctx.current->time);
    } else {
        message.writeNow(ctx);
    }
}

}  // namespace

// changeArgs ::= '(' value [',' value [','] tiedLength shape] ')'
void parseChangeArgs(SongContext& ctx, int count, const std::int16_t* pattern, int kind) {
    PagedStream& in = *ctx.input;
    if (!expectChar(in, '(')) {
        ctx.diagnostics.error(ERR_SYNTAX);
        return;
    }
    std::int32_t value = readHexNumber(in);
    if (expectChar(in, ',')) {
        const std::int32_t from = value;
        const std::int32_t to = readHexNumber(in);
        // The comma before the length is optional, so its absence is no error.
        expectChar(in, ',');
        const std::int32_t length = readLengthTied(ctx);
        std::int32_t shape = 0;
        // readShape has already reported the error and skipped the arguments; a second message
        // would be noise.
        if (!readShape(ctx, shape)) return;
        if (!expectChar(in, ')')) {
            ctx.diagnostics.error(ERR_SYNTAX);
            return;
        }
        // With equal ends or no length there is nothing to spread over time: from 0 to 100 over
        // length 0 writes 100 once.
        if (to != from && length != 0) {
            generateUntied(ctx, count, pattern, kind, from, to, length, shape);
            return;
        }
        value = to;
    } else if (!expectChar(in, ')')) {
        ctx.diagnostics.error(ERR_SYNTAX);
        return;
    }
    writeSingleValue(ctx, count, pattern, kind, value);
}

}  // namespace tarvo
