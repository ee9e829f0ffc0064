#include "part/velocity.h"

#include <algorithm>
#include <cstdint>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/messages.h"
#include "events/controllers.h"
#include "events/song_context.h"
#include "events/track_state.h"
#include "part/channel_commands.h"
#include "part/notes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

constexpr std::int64_t VELOCITY_MIN = 0;
constexpr std::int64_t VELOCITY_MAX = 127;
constexpr std::int32_t DEFAULT_STEP = 1;

// The Zel mode's SSG voices count velocity in sixteen steps of eight; from
// ZEL_VOLUME_LEVEL on, the velocity commands also move the volume-like
// controller.
constexpr std::int64_t ZEL_SSG_VELOCITY_FACTOR = 8;

std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN + 1, INT32_MAX));
}

bool isVelocity(std::int64_t value) { return value >= VELOCITY_MIN && value <= VELOCITY_MAX; }

// Blanks inside the parentheses mean nothing. At the end of the text
// nothing is there to accept, and nothing is put back.
bool accept(SongContext& ctx, int ch) {
    ExpansionStream& in = *ctx.input;
    const int c = nextNonBlank(in);
    if (in.atEnd) return false;
    if (c == ch) return true;
    in.skip(-1);
    return false;
}

// A running change is frozen at the value it has now; a curve that a track
// moved back by @T can overshoot, and the velocity stays a data byte.
void freeze(TrackState& track) {
    const std::int64_t now = currentVelocity(track);
    track.velocity = static_cast<std::uint8_t>(std::clamp(now, VELOCITY_MIN, VELOCITY_MAX));
}

// velocityValue ::= hexNumber
std::int32_t readVelocityValue(SongContext& ctx) {
    const std::int32_t v = readHexNumber(*ctx.input);
    if (!isVelocity(v)) ctx.diagnostics.error(ERR_NUMBER_RANGE);
    return v;
}

// shape ::= number | 'R'   -- true for the random range
// Any other character is taken as the malformed shape, except a ')' which
// still closes the form.
bool readShape(SongContext& ctx) {
    ExpansionStream& in = *ctx.input;
    TrackState& track = *ctx.current;
    const std::int32_t c = readNumber(in);
    if (c != NO_NUMBER) {
        track.velCurve = static_cast<std::int8_t>(c);
        return false;
    }
    const int letter = nextNonBlank(in);
    if (letter == 'R' || letter == 'r') {
        track.velCurve = VEL_CURVE_RANDOM;
        return true;
    }
    if (letter == ')' && !in.atEnd) in.skip(-1);
    ctx.diagnostics.error(ERR_SYNTAX);
    return false;
}

// change ::= from [',' to ',' tiedLength [',' shape]] ')'   -- after the '('
// False when nothing is to be set; value gets the velocity to set now.
bool readChange(SongContext& ctx, std::int64_t& value) {
    TrackState& track = *ctx.current;
    const std::int32_t from = readVelocityValue(ctx);
    value = from;
    if (!accept(ctx, ',')) {
        // V(a): a running change goes on from the new value.
        if (accept(ctx, ')')) return true;
        ctx.diagnostics.error(ERR_SYNTAX);
        skipToClose(*ctx.input);
        return false;
    }
    const std::int32_t to = readVelocityValue(ctx);
    if (!accept(ctx, ',')) {
        ctx.diagnostics.error(ERR_SYNTAX);
        skipToClose(*ctx.input);
        return false;
    }
    const std::int32_t length = readLengthTied(ctx);
    track.velCurve = 0;
    const bool random = accept(ctx, ',') && readShape(ctx);
    if (random) {
        track.velStart = static_cast<std::int32_t>(static_cast<std::int64_t>(from) * RANGE_HIGH_FACTOR + to);
        track.velTarget = track.velocity;  // what returns after the span
    } else {
        track.velTarget = to;
        track.velStart = track.time;
    }
    if (!accept(ctx, ')')) ctx.diagnostics.error(ERR_SYNTAX);  // the change starts all the same
    track.flags |= TF_VEL_CHANGING;
    track.velEnd = saturate(static_cast<std::int64_t>(track.time) + length);
    return true;
}

// The Zel rules apply before the range check, so an out-of-range value
// still moves the controller.
void setVelocity(SongContext& ctx, std::int64_t value) {
    TrackState& track = *ctx.current;
    if (ctx.settings.compatLevel != 0) {
        if (isZelSsgTrack(track)) value *= ZEL_SSG_VELOCITY_FACTOR;
        if (ctx.settings.compatLevel >= ZEL_VOLUME_LEVEL) sendVolumeLike(ctx, saturate(value));
    }
    if (!isVelocity(value)) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    track.velocity = static_cast<std::uint8_t>(value);
}

// stepChange ::= amount [','] tiedLength [',' number] ')'   -- after the '('
// Only a complete form touches the running change.
void startStepChange(SongContext& ctx, int direction) {
    TrackState& track = *ctx.current;
    const std::int32_t amount = readHexNumber(*ctx.input);
    accept(ctx, ',');
    const std::int32_t length = readLengthTied(ctx);
    std::int8_t curve = 0;
    if (accept(ctx, ',')) curve = static_cast<std::int8_t>(readNumber(*ctx.input));
    if (!accept(ctx, ')')) {
        ctx.diagnostics.error(ERR_SYNTAX);
        return;
    }
    const std::int64_t target = track.velocity + static_cast<std::int64_t>(direction) * amount;
    if (!isVelocity(target)) ctx.diagnostics.error(ERR_NUMBER_RANGE);
    track.velCurve = curve;
    track.velTarget = static_cast<std::int32_t>(target);  // C++20: modulo 2^32, as a 32-bit sum
    track.flags |= TF_VEL_CHANGING;
    track.velStart = track.time;
    track.velEnd = saturate(static_cast<std::int64_t>(track.time) + length);
}

}  // namespace

// velocity ::= ('V' | '@V') (number | '(' change)
void velocityCommand(SongContext& ctx) {
    TrackState& track = *ctx.current;
    const std::int32_t n = readNumber(*ctx.input);
    freeze(track);
    std::int64_t value = n;
    if (n != NO_NUMBER) {
        track.flags &= ~TF_VEL_CHANGING;
    } else if (!accept(ctx, '(')) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        return;
    } else if (!readChange(ctx, value)) {
        return;
    }
    setVelocity(ctx, value);
}

// velocityStep ::= ('@<' | '@>') [number | '(' stepChange]
void velocityStepCommand(SongContext& ctx, int direction) {
    TrackState& track = *ctx.current;
    const std::int32_t n = readNumber(*ctx.input);
    freeze(track);
    if (n == NO_NUMBER && accept(ctx, '(')) {
        startStepChange(ctx, direction);
        return;
    }
    std::int64_t step = n == NO_NUMBER ? DEFAULT_STEP : n;
    if (ctx.settings.compatLevel != 0 && isZelSsgTrack(track)) step *= ZEL_SSG_VELOCITY_FACTOR;
    const std::int64_t v = track.velocity + direction * step;
    if (!isVelocity(v)) ctx.diagnostics.error(ERR_NUMBER_RANGE);
    track.velocity = static_cast<std::uint8_t>(std::clamp(v, VELOCITY_MIN, VELOCITY_MAX));
    if (ctx.settings.compatLevel >= ZEL_VOLUME_LEVEL) sendVolumeLike(ctx, saturate(v));
}

}  // namespace tarvo
