#include "events/waveform_player.h"

#include <algorithm>
#include <cmath>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/limits.h"
#include "base/messages.h"
#include "events/changes.h"

namespace tarvo {

namespace {

constexpr int REPEAT_UNSET = -1;
constexpr int REPEAT_COUNTER_STATES = 257;  // unset, or 0..255
constexpr int OPERAND_MASK = 0xFF;          // command operands are unsigned
constexpr std::int64_t PERCENT_WHOLE = 100;

// From ZEL_ENVELOPE_LEVEL on, a waveform starts from the track's velocity
// in the dialect's 16 levels, and its lengths follow the tempo instead of a
// unit.
constexpr int ZEL_VELOCITY_STEP = 8;
constexpr double ZEL_LENGTH_FACTOR = 0.00025;

// Between two events at later times a playback that is not going round for
// ever passes each of its states (position, repeat counter, percent mode)
// at most once while it writes at one time and once while it waits without
// a change. More elements than that without progress are a loop that never
// gets anywhere, such as a go-to to itself with length 0.
constexpr std::int64_t MAX_ELEMENTS_WITHOUT_PROGRESS = 4LL * WAVEFORM_DATA_SIZE * REPEAT_COUNTER_STATES;

// Values add up by saturation: a loop that keeps adding cannot wrap round.
std::int64_t saturatedSum(std::int64_t a, std::int64_t b) {
    return std::clamp<std::int64_t>(a + b, INT32_MIN, INT32_MAX);
}

class WavePlayer {
  public:
    WavePlayer(SongContext& ctx, ChangeMessage& message, const WaveformDef& waveform, std::int64_t from,
               std::int64_t duration);
    void play();

  private:
    bool nextStep(std::int64_t& stepTime);
    std::int64_t readLengthPart();
    bool readValuePart(std::int64_t& change);
    bool jumpTo(int k, std::int64_t& change);
    std::int64_t readChange(int first);
    int operand() { return waveByte(waveform_, p_++) & OPERAND_MASK; }
    void apply(std::int64_t change);
    void emit() { value_ = message_.emit(ctx_, value_, start_ + r_, delay_ == 0); }

    SongContext& ctx_;
    ChangeMessage& message_;
    const WaveformDef& waveform_;
    const std::int64_t start_;
    std::int64_t from_;
    std::int64_t duration_;
    std::int64_t delay_ = 0;  // steps of a tied note already played, not written again
    std::int64_t value_ = 0;
    std::int64_t percent_ = PERCENT_WHOLE;
    bool percentMode_ = false;
    int repeat_ = REPEAT_UNSET;
    int p_ = 0;
    std::int64_t r_ = 0;
    std::int64_t idle_ = 0;  // elements read since an event went out at a later time
    std::int64_t unit_ = 0;
    bool zelLengths_ = false;
    double zelFactor_ = 0;
};

// A negative unit marks a definition that had an error; its lengths count
// nothing rather than going back in time.
WavePlayer::WavePlayer(SongContext& ctx, ChangeMessage& message, const WaveformDef& waveform, std::int64_t from,
                       std::int64_t duration)
    : ctx_(ctx), message_(message), waveform_(waveform), start_(ctx.current->time), from_(from), duration_(duration) {
    const TrackState& track = *ctx.current;
    unit_ = std::max(waveform.unit, 0);
    if (ctx.settings.compatLevel >= ZEL_ENVELOPE_LEVEL) {
        zelLengths_ = true;
        zelFactor_ = static_cast<double>(ctx.resolution) * ctx.tempo * ZEL_LENGTH_FACTOR;
        from_ = track.velocity / ZEL_VELOCITY_STEP;
    }
    value_ = from_;
    if ((track.flags & TF_WAVE_TIED) != 0) {
        delay_ = std::max<std::int64_t>(static_cast<std::int64_t>(track.sinceNoteOn) - track.lastLength, 0);
        duration_ = static_cast<std::int64_t>(track.sinceNoteOn) - waveform.unit;
    }
}

// The playback starts from the beginning of the definition even when it
// goes on over a tie: only the events before the delay are left out.
void WavePlayer::play() {
    emit();
    for (;;) {
        std::int64_t stepTime = 0;
        if (!nextStep(stepTime)) return;
        r_ += stepTime;
        if (delay_ != 0 && delay_ <= r_) {
            duration_ -= delay_;
            r_ -= delay_;
            delay_ = 0;
        }
        if (percentMode_) value_ = static_cast<std::int16_t>(percent_ * from_ / PERCENT_WHOLE);
        emit();
        if (duration_ > 0 && r_ >= duration_) return;
    }
}

// Reads elements up to the next one that changes the value and holds it for
// some length: a change of 0 writes nothing, and a value held for no length
// is taken over by the next one at once; the steps in between add up in
// stepTime. False when the playback is over.
bool WavePlayer::nextStep(std::int64_t& stepTime) {
    for (;;) {
        if (++idle_ > MAX_ELEMENTS_WITHOUT_PROGRESS) return false;
        // Over a tie the playback runs again from the note's start without
        // writing, so the elements count as work of their own.
        ctx_.spendWork(1);
        stepTime += readLengthPart();
        std::int64_t change = 0;
        if (!readValuePart(change)) return false;
        apply(change);
        if (duration_ > 0 && r_ + stepTime > duration_) return false;
        if (start_ + r_ + stepTime > MAX_TRACK_TIME) return false;  // no event can come after that
        if (change != 0 && waveByte(waveform_, p_) != 0) break;
    }
    if (stepTime > 0) idle_ = 0;
    return true;
}

// lengthPart ::= {100..127} 0..99
// A negative byte ends the part and counts nothing.
std::int64_t WavePlayer::readLengthPart() {
    std::int64_t steps = 0;
    for (;;) {
        const int d = std::max(waveByte(waveform_, p_++), 0);
        steps += zelLengths_ ? static_cast<std::int64_t>(std::trunc(d * zelFactor_)) : d * unit_;
        if (d < WAVE_MORE || p_ >= WAVEFORM_DATA_SIZE) return steps;
    }
}

// valuePart ::= change | 101 k | 102 k c | 110 n | 120 f | 127
// False at the end byte.
bool WavePlayer::readValuePart(std::int64_t& change) {
    change = 0;
    const int b = waveByte(waveform_, p_++);
    switch (b) {
        case WAVE_END: return false;
        case WAVE_GO_TO: return jumpTo(operand(), change);
        case WAVE_REPEAT: {
            const int k = operand();
            const int count = operand();
            if (repeat_ == REPEAT_UNSET) repeat_ = count;
            // Below 0 the counter is unset again, ready for the next repeat.
            if (--repeat_ >= 0) return jumpTo(k, change);
            return true;
        }
        case WAVE_SET: {
            const int n = waveByte(waveform_, p_++);
            change = n - (percentMode_ ? percent_ : value_);
            return true;
        }
        case WAVE_PERCENT_SWITCH: percentMode_ = waveByte(waveform_, p_++) != 0; return true;
        default: change = readChange(b); return true;
    }
}

// The first value byte of element k is applied as a change, whatever it
// is. A jump past the last element meets the end byte and ends there.
bool WavePlayer::jumpTo(int k, std::int64_t& change) {
    p_ = elementPosition(waveform_, k);
    const int b = waveByte(waveform_, p_++);
    if (b == WAVE_END) return false;
    change = readChange(b);
    return true;
}

// change ::= {100..127 | -100..-128} byte
std::int64_t WavePlayer::readChange(int first) {
    std::int64_t change = first;
    for (int b = first; (b >= WAVE_MORE || b <= -WAVE_MORE) && p_ < WAVEFORM_DATA_SIZE;) {
        b = waveByte(waveform_, p_++);
        change += b;
    }
    return change;
}

void WavePlayer::apply(std::int64_t change) {
    if (percentMode_) {
        percent_ = saturatedSum(percent_, change);
    } else {
        value_ = saturatedSum(value_, change);
    }
}

}  // namespace

int findFreeWaveSlot(SongContext& ctx) {
    for (int i = 0; i < WAVE_SLOT_COUNT; ++i) {
        if (ctx.waveSlots[i].owner < 0) return i;
    }
    ctx.diagnostics.error(ERR_NO_MORE_WAVEFORMS);
    return -1;
}

void fillWaveSlot(SongContext& ctx, int slot, int owner, int waveform, int count, std::int32_t start,
                  const std::int16_t* pattern) {
    if (slot < 0 || slot >= WAVE_SLOT_COUNT) return;
    WaveSlot& s = ctx.waveSlots[slot];
    const int n = pattern == nullptr ? 0 : std::clamp(count, 0, WAVE_PATTERN_SIZE);
    s.owner = static_cast<std::int8_t>(owner);
    s.waveform = static_cast<std::int8_t>(waveform);
    s.count = static_cast<std::int16_t>(n);
    s.start = static_cast<std::int16_t>(start);
    std::copy(pattern, pattern + n, s.pattern);
}

// Each note stops its waveforms one unit before its end.
void startNoteWave(SongContext& ctx, std::int32_t length) {
    for (const WaveSlot& slot : ctx.waveSlots) {
        if (slot.owner < 0 || slot.owner != ctx.current->trackIndex) continue;
        if (slot.waveform < 0 || slot.waveform >= WAVEFORM_COUNT) continue;
        const std::int64_t duration = static_cast<std::int64_t>(length) - ctx.waveforms[slot.waveform].unit;
        generateChange(ctx, slot.count, slot.pattern, VALUE_7BIT, slot.start, 0,
                       static_cast<std::int32_t>(std::clamp<std::int64_t>(duration, INT32_MIN, INT32_MAX)),
                       SHAPE_WAVEFORM + slot.waveform);
    }
}

void playWaveform(SongContext& ctx, ChangeMessage& message, int w, std::int64_t from, std::int64_t duration) {
    if (w < 0 || w >= WAVEFORM_COUNT) return;
    WavePlayer(ctx, message, ctx.waveforms[w], from, duration).play();
}

}  // namespace tarvo
