#include "events/changes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/messages.h"
#include "events/midi_bytes.h"
#include "events/waveform_player.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

// In the Zel mode's level 3 a 7-bit value counts in eighths, the dialect's
// 16 volume steps.
constexpr int ZEL_SCALED_LEVEL = 3;
constexpr std::int64_t ZEL_VALUE_FACTOR = 8;

// A tempo of 0 has no beat; the slowest the event can hold stands in.
constexpr std::int64_t SLOWEST_QUARTER_US = 0xFFFFFF;
constexpr int BYTE_BITS = 8;
constexpr int BYTE_MASK = 0xFF;
constexpr int MAX_VALUE_WIDTH = 3;
// A 7-bit value moving by a waveform may leave its range for a while and
// come back; this far it is followed.
constexpr std::int64_t HELD_MIN = -8192;
constexpr std::int64_t HELD_MAX = 8191;

void putValueBytes(std::uint8_t* bytes, int length, int pos, int kind, std::int64_t value, const Settings& settings) {
    std::uint8_t v[MAX_VALUE_WIDTH] = {};
    if (kind == VALUE_7BIT) {
        const std::int64_t scaled = settings.compatLevel >= ZEL_SCALED_LEVEL ? value * ZEL_VALUE_FACTOR : value;
        v[0] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(scaled, 0, DATA_BYTE_MAX));
    } else if (kind == VALUE_PITCH_BEND) {
        const std::int64_t u = value + PITCH_BEND_CENTRE;
        v[0] = static_cast<std::uint8_t>(u & DATA_BYTE_MAX);
        v[1] = static_cast<std::uint8_t>((u >> DATA_BITS) & DATA_BYTE_MAX);
    } else if (kind == VALUE_TEMPO) {
        // A tempo below 4 needs more than 24 bits; the top byte keeps its low bits.
        const std::int64_t m = value == 0 ? SLOWEST_QUARTER_US : MICROSECONDS_PER_MINUTE / value;
        v[0] = static_cast<std::uint8_t>((m >> (2 * BYTE_BITS)) & BYTE_MASK);
        v[1] = static_cast<std::uint8_t>((m >> BYTE_BITS) & BYTE_MASK);
        v[2] = static_cast<std::uint8_t>(m & BYTE_MASK);
    }
    for (int i = 0; i < valueWidth(kind) && pos + i < length; ++i) bytes[pos + i] = v[i];
}

std::int32_t toTime(std::int64_t t) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, INT32_MIN, INT32_MAX));
}

// The curve through from at step 0 and from + span at duration, x^power,
// mirrored so that it starts quickly instead of slowly.
struct Curve {
    std::int64_t from;
    std::int64_t span;
    std::int64_t duration;
    double power;
    bool mirrored;

    // For 0 <= r <= duration only: beyond it the power would overflow.
    std::int64_t at(std::int64_t r) const {
        const double x = static_cast<double>(mirrored ? duration - r : r) / static_cast<double>(duration);
        const auto part = static_cast<std::int64_t>(std::trunc(static_cast<double>(span) * std::pow(x, power)));
        return mirrored ? from + span - part : from + part;
    }
};

// A 7-bit change takes one step per controlStepSize of its span, spread
// over its length; at least one step, however small the span, so that the
// end value still goes out. Periods are whole steps, at least one.
std::int64_t stepPeriod(const SongContext& ctx, int kind, std::int64_t span, std::int64_t duration) {
    std::int64_t period = ctx.tempoStepPeriod;
    if (kind == VALUE_7BIT) {
        const std::int64_t size = std::max(ctx.controlStepSize, 1);
        period = duration / std::max<std::int64_t>(std::abs(span) / size, 1);
    } else if (kind == VALUE_PITCH_BEND) {
        period = ctx.bendStepPeriod;
    }
    return std::max<std::int64_t>(period, 1);
}

// The first step from `first` on, before duration, at which the curve's
// value is no longer `previous`, with that value; duration when there is
// none. The curve is monotonic (every operation in Curve::at is, and
// neighbouring steps differ by far more than a rounding), so it holds
// `previous` over one run of steps: after the first step the end of that
// run is found by doubling and halving rather than step by step, which
// for a small change over a long time would mean millions of points.
std::int64_t nextChange(SongContext& ctx, const Curve& curve, std::int64_t previous, std::int64_t first,
                        std::int64_t duration, std::int64_t& value) {
    if (first >= duration) return duration;
    ctx.spendWork(1);
    value = curve.at(first);
    if (value != previous) return first;
    std::int64_t held = first;  // the curve is still at previous here...
    std::int64_t moved = first;  // ...and no longer here, or this is duration
    for (std::int64_t stride = 1; moved < duration; stride *= 2) {
        moved = std::min(held + stride, duration);
        if (moved == duration) break;
        ctx.spendWork(1);
        if (curve.at(moved) != previous) break;
        held = moved;
    }
    while (moved - held > 1) {
        const std::int64_t middle = held + (moved - held) / 2;
        ctx.spendWork(1);
        if (curve.at(middle) == previous) {
            held = middle;
        } else {
            moved = middle;
        }
    }
    if (moved < duration) value = curve.at(moved);
    return moved;
}

// From each period's end the curve is followed until its value changes, so
// events follow the distinct values, not the length. A change over no time
// is its end value at once.
void playCurve(SongContext& ctx, ChangeMessage& message, std::int64_t from, std::int64_t to, std::int64_t duration,
               std::int32_t shape) {
    const std::int64_t start = ctx.current->time;
    if (duration <= 0) {
        message.emit(ctx, to, start);
        return;
    }
    const std::int64_t bend = std::abs(static_cast<std::int64_t>(shape));
    const Curve curve{from, to - from, duration, static_cast<double>(bend + 1), shape < 0};
    const std::int64_t period = stepPeriod(ctx, message.kind(), curve.span, duration);
    std::int64_t value = message.emit(ctx, from, start);
    std::int64_t r = 0;
    while (r < duration) {
        r = nextChange(ctx, curve, value, r + period, duration, value);
        if (r >= duration) {
            value = to;
            r = duration;
        }
        value = message.emit(ctx, value, start + r);
    }
}


// valuePart ::= {100 | -100..-128} (change | command operands)
// Only 100 and the low bytes continue here; the other bytes above 100 end
// the part.
int skipValuePart(const WaveformDef& waveform, int p) {
    for (;;) {
        const int b = waveByte(waveform, p++);
        if (p >= WAVEFORM_DATA_SIZE) return WAVEFORM_DATA_SIZE;
        if (b == WAVE_MORE || b <= -WAVE_MORE) continue;
        if (b == WAVE_GO_TO || b == WAVE_SET || b == WAVE_PERCENT_SWITCH) return p + 1;
        if (b == WAVE_REPEAT) return p + 2;
        return p;
    }
}

// lengthPart ::= {100..127} 0..99
int skipLengthPart(const WaveformDef& waveform, int p) {
    while (p < WAVEFORM_DATA_SIZE && waveByte(waveform, p) >= WAVE_MORE) ++p;
    return p + 1;
}

}  // namespace

ChangeMessage::ChangeMessage(int count, const std::int16_t* pattern, int kind, int markLimit)
    : length_(pattern == nullptr ? 0 : std::clamp(count, 0, WAVE_PATTERN_SIZE)), kind_(kind), markLimit_(markLimit) {
    for (int i = 0; i < length_; ++i) {
        pattern_[i] = pattern[i];
        bytes_[i] = static_cast<std::uint8_t>(pattern[i] & BYTE_MASK);
    }
}

void ChangeMessage::put(std::int64_t value, const Settings& settings) {
    const int width = std::max(valueWidth(kind_), 1);
    int marks = 0;
    for (int i = 0; i < length_;) {
        if (pattern_[i] >= 0) {
            ++i;
            continue;
        }
        if (marks < markLimit_) {
            putValueBytes(bytes_, length_, i, kind_, value, settings);
        } else {
            std::fill(bytes_ + i, bytes_ + std::min(i + width, length_), 0);
        }
        ++marks;
        i += width;
    }
}

std::int64_t ChangeMessage::emit(SongContext& ctx, std::int64_t value, std::int64_t t, bool write) {
    if (kind_ == VALUE_7BIT) {
        value = std::clamp(value, HELD_MIN, HELD_MAX);
    } else if (kind_ == VALUE_PITCH_BEND && (value < PITCH_BEND_MIN || value > PITCH_BEND_MAX)) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
    } else if (kind_ == VALUE_TEMPO && value < 0) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
    }
    put(value, ctx.settings);
    if (write) writeAt(ctx, t);
    return value;
}

// The emitters put the channel into the first byte; the message keeps its own.
std::int32_t ChangeMessage::writeAt(SongContext& ctx, std::int64_t t) const {
    if (length_ < 1) return -1;
    std::uint8_t event[WAVE_PATTERN_SIZE];
    std::copy(bytes_, bytes_ + length_, event);
    return ctx.emitEventAt(toTime(t), event, length_);
}

std::int32_t ChangeMessage::writeNow(SongContext& ctx) const {
    if (length_ < 1) return -1;
    std::uint8_t event[WAVE_PATTERN_SIZE];
    std::copy(bytes_, bytes_ + length_, event);
    return ctx.emitEvent(event, length_);
}

int valueWidth(int kind) {
    switch (kind) {
        case VALUE_7BIT: return 1;
        case VALUE_PITCH_BEND: return 2;
        case VALUE_TEMPO: return META_TEMPO_DATA_LENGTH;
        default: return 0;
    }
}

void generateChange(SongContext& ctx, int count, const std::int16_t* pattern, int kind, std::int32_t from,
                    std::int32_t to, std::int32_t duration, std::int32_t shape) {
    if (valueWidth(kind) == 0 || count < 1 || pattern == nullptr) return;
    ChangeMessage message(count, pattern, kind);
    if (shape >= SHAPE_WAVEFORM) {
        playWaveform(ctx, message, shape - SHAPE_WAVEFORM, from, duration);
    } else {
        playCurve(ctx, message, from, to, duration, shape);
    }
}


// element ::= valuePart lengthPart
// The walk stops at the end byte: a jump past the last element lands there.
int elementPosition(const WaveformDef& waveform, int k) {
    int p = WAVE_FIRST_ELEMENT;
    for (int e = WAVE_FIRST_ELEMENT; e < k && p < WAVEFORM_DATA_SIZE; ++e) {
        if (waveByte(waveform, p) == WAVE_END) break;
        p = skipLengthPart(waveform, skipValuePart(waveform, p));
    }
    return std::min(p, WAVEFORM_DATA_SIZE);
}

}  // namespace tarvo
