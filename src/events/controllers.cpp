#include "events/controllers.h"

#include <algorithm>
#include <cstdint>

#include "base/settings.h"
#include "events/midi_bytes.h"
#include "events/song_context.h"

namespace tarvo {

namespace {

// Zel mode: the SSG voices keep the dialect's volume scale; on the other
// voices its upper half spans the controller's range.
constexpr int ZEL_VOLUME_OFFSET = 64;
constexpr int ZEL_VOLUME_FACTOR = 2;

// A data byte never carries the status bit: one that did would turn the
// rest of the message into a new event for every reader of the file.
std::uint8_t dataByte(std::int64_t value) {
    return static_cast<std::uint8_t>(std::clamp<std::int64_t>(value, 0, DATA_BYTE_MAX));
}

std::int32_t controlAt(SongContext& ctx, std::int64_t time, int controller, int value) {
    std::uint8_t bytes[] = {STATUS_CONTROL_CHANGE, dataByte(controller), dataByte(value)};
    const std::int64_t t = std::clamp<std::int64_t>(time, INT32_MIN, INT32_MAX);
    return ctx.emitEventAt(static_cast<std::int32_t>(t), bytes, sizeof bytes);
}

void control(SongContext& ctx, int controller, int value) { ctx.emitControl(dataByte(controller), dataByte(value)); }

// A reset lost to error 15 leaves a reference that is never voided.
void recordReset(SongContext& ctx, EventRef& ref, std::int32_t k) {
    if (k < 0) {
        ref = EventRef{};
        return;
    }
    ref.offTrack = static_cast<std::uint8_t>(k);
    ref.offPos = ctx.writers[k].lastEventPos;
}

}  // namespace

void sendVolumeLike(SongContext& ctx, int value) {
    const TrackState& track = *ctx.current;
    std::int64_t v = value;
    if (ctx.settings.compatLevel != 0) {
        if (track.fixedKey != 0) return;  // a rhythm sound has no volume of its own
        const bool ssgTrack = isZelSsgTrack(track);
        if (!ssgTrack) v = std::max<std::int64_t>(v - ZEL_VOLUME_OFFSET, 0) * ZEL_VOLUME_FACTOR;
    }
    control(ctx, ctx.settings.xController, static_cast<int>(dataByte(v)));
}

// The selection goes ahead of the data unless the track's previous write is
// that close, in which case everything shares the current time. The reset
// pair follows unless a write at this very time is still to be reset by the
// pair already written for it.
void writeParameter(SongContext& ctx, int selectMsb, int selectLsb, int msb, int lsb, int dataMsb, int dataLsb) {
    TrackState& track = *ctx.current;
    const std::int64_t g = ctx.rpnGap;
    const std::int64_t t = track.time;
    const std::int64_t previous = track.lastRpnTime;
    if (previous < t - 2 * g) {
        controlAt(ctx, t - 2 * g, selectMsb, msb);
        controlAt(ctx, t - g, selectLsb, lsb);
    } else {
        control(ctx, selectMsb, msb);
        control(ctx, selectLsb, lsb);
    }
    control(ctx, CC_DATA_ENTRY_MSB, dataMsb);
    if (dataLsb >= 0) control(ctx, CC_DATA_ENTRY_LSB, dataLsb);
    track.lastRpnTime = track.time;
    if (previous >= t) return;
    if (previous + 2 * g >= t - 2 * g) {
        ctx.voidEvent(track.rpnResetMsb);
        ctx.voidEvent(track.rpnResetLsb);
    }
    recordReset(ctx, track.rpnResetMsb, controlAt(ctx, t + g, CC_RPN_MSB, RPN_NULL));
    recordReset(ctx, track.rpnResetLsb, controlAt(ctx, t + 2 * g, CC_RPN_LSB, RPN_NULL));
}

void writeRpn(SongContext& ctx, int msb, int lsb, int dataMsb, int dataLsb) {
    writeParameter(ctx, CC_RPN_MSB, CC_RPN_LSB, msb, lsb, dataMsb, dataLsb);
}

// Data entry acts on whichever kind of parameter was selected last, so the
// RPN null pair also leaves an NRPN write with nothing selected.
void writeNrpn(SongContext& ctx, int msb, int lsb, int dataMsb, int dataLsb) {
    writeParameter(ctx, CC_NRPN_MSB, CC_NRPN_LSB, msb, lsb, dataMsb, dataLsb);
}

}  // namespace tarvo
