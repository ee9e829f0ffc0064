#include "events/track_state.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "base/limits.h"

namespace tarvo {

namespace {

constexpr std::int32_t VELOCITY_BITS = 127;
constexpr std::int32_t LOW_BYTE = 0xFF;

// The curves are written as 32-bit arithmetic. Differences and products are
// taken in 64 bits and brought back to 32 by wrapping, which gives the
// 32-bit results wherever those are defined and stays defined elsewhere.
std::int32_t wrap32(std::int64_t value) { return static_cast<std::int32_t>(value); }

std::int32_t difference(std::int32_t a, std::int32_t b) {
    return wrap32(static_cast<std::int64_t>(a) - b);
}

// x = x * factor / span, repeated; the quotient truncates toward zero.
std::int32_t scaleRepeatedly(std::int32_t x, std::int32_t factor, std::int32_t span, int times) {
    for (int i = 0; i < times; ++i) x = wrap32(static_cast<std::int64_t>(x) * factor / span);
    return x;
}

int randomVelocity(const TrackState& track) {
    int low = track.velStart & VELOCITY_BITS;
    int high = (track.velStart / RANGE_HIGH_FACTOR) & VELOCITY_BITS;
    if (low > high) std::swap(low, high);
    return low + std::rand() % (high - low + 1);
}

}  // namespace

TrackState::TrackState(std::int32_t resolution) : defaultLength(resolution) { ownerByte = false; }

int changingVelocity(TrackState& track) {
    if (track.time >= track.velEnd) {
        track.velocity = static_cast<std::uint8_t>(track.velTarget & LOW_BYTE);
        track.flags &= ~TF_VEL_CHANGING;
        return track.velocity;
    }
    if (track.velCurve == VEL_CURVE_RANDOM) return randomVelocity(track);

    const std::int32_t span = difference(track.velEnd, track.velStart);
    // A change that begins and ends at one step, asked for before that
    // step: it has not begun, so the start value holds.
    if (span == 0) return track.velocity;
    const std::int32_t rise = difference(track.velTarget, track.velocity);
    const int c = track.velCurve;
    if (c >= 0) {
        const std::int32_t f = difference(track.time, track.velStart);
        return wrap32(static_cast<std::int64_t>(track.velocity) + scaleRepeatedly(rise, f, span, c + 1));
    }
    const std::int32_t g = difference(track.velEnd, track.time);
    return difference(track.velTarget, scaleRepeatedly(rise, g, span, 1 - c));
}

}  // namespace tarvo
