#include "part/wave_application.h"

#include <algorithm>
#include <cstdint>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "events/changes.h"
#include "events/midi_bytes.h"
#include "events/song_context.h"
#include "events/track_message.h"
#include "events/track_state.h"
#include "events/waveform_player.h"
#include "part/notes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

// The pattern entry that the waveform's value takes the place of.
constexpr std::int16_t VALUE_MARK = -1;

struct WaveArgs {
    std::int32_t start = 0;
    int waveform = 0;
    std::int16_t pattern[WAVE_PATTERN_SIZE] = {};
    int count = 0;
    std::int32_t duration = NO_END;
    bool usable = true;  // false after a report: everything is read, nothing applied
};

void putBack(ExpansionStream& in) {
    if (!in.atEnd) in.skip(-1);
}

bool acceptAfterBlanks(ExpansionStream& in, int ch) {
    skipBlanks(in);
    return expectChar(in, ch);
}

std::int16_t toInt16(std::int64_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(value, INT16_MIN, INT16_MAX));
}

// head ::= start [','] waveform
void readHead(SongContext& ctx, WaveArgs& args) {
    ExpansionStream& in = *ctx.input;
    args.start = readHexNumber(in);
    if (args.start == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        args.usable = false;
    }
    acceptAfterBlanks(in, ',');
    const std::int32_t w = readHexNumber(in);
    if (w < 0 || w >= WAVEFORM_COUNT) {  // also NO_NUMBER
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        args.usable = false;
        return;
    }
    args.waveform = w;
    const std::int8_t first = ctx.waveforms[w].data[0];
    if (first == WAVE_UNDEFINED) ctx.diagnostics.error(ERR_WAVEFORM_UNDEFINED);
    // Any other negative first byte marks a number that is not usable, silently.
    if (first < 0) args.usable = false;
}

// Reports the item that spoils the list and skips the rest of it.
bool rejectList(SongContext& ctx, ExpansionStream& in, WaveArgs& args, int error) {
    ctx.diagnostics.error(error);
    args.usable = false;
    skipToClose(in);
    return true;
}

// items ::= {',' (number | '?' | 'E' [','] tiedLength | ')')}
// True when the list ended with the command's ')'. An item of any other
// kind, or one more than a pattern holds, rejects the command: the rest of
// the list would otherwise be read as commands, its ',' as a track change.
bool readPattern(SongContext& ctx, WaveArgs& args) {
    ExpansionStream& in = *ctx.input;
    while (acceptAfterBlanks(in, ',')) {
        const int c = nextNonBlank(in);
        if (c == 'E' || c == 'e') {
            acceptAfterBlanks(in, ',');
            args.duration = readLengthTied(ctx);
            return false;
        }
        if (c == ')') return true;
        std::int32_t n = VALUE_MARK;
        if (c != '?') {
            putBack(in);
            n = readHexNumber(in);
            if (n == NO_NUMBER) return rejectList(ctx, in, args, ERR_SYNTAX);
        }
        if (args.count == WAVE_PATTERN_SIZE) return rejectList(ctx, in, args, ERR_TOO_MANY);
        args.pattern[args.count++] = toInt16(n);
    }
    return false;
}

// Exactly one message a track can hold for every value the waveform can
// put into it. The value is a 7-bit one, a data byte wherever it stands, so
// the message must be one with a value in it and the value may not stand
// in its head (a status, a meta type, a length), where other values would
// give another message or none. The values between the lowest and the
// highest one give messages of the same shape, and a meta event's data
// that only some values make fit (a key signature) is refused by the
// highest.
bool formsOneMessage(SongContext& ctx, const WaveArgs& args) {
    if (args.count < 1) return false;
    ChangeMessage message(args.count, args.pattern, VALUE_7BIT);
    message.put(0, ctx.settings);
    std::uint8_t lowest[WAVE_PATTERN_SIZE];
    std::copy(message.bytes(), message.bytes() + message.length(), lowest);
    const int head = trackMessageHead(lowest, message.length());
    if (head == 0) return false;
    message.put(DATA_BYTE_MAX, ctx.settings);
    return std::equal(lowest, lowest + head, message.bytes()) &&
           isOneTrackMessage(message.bytes(), message.length());
}

void cancelReservations(SongContext& ctx) {
    TrackState& track = *ctx.current;
    for (WaveSlot& slot : ctx.waveSlots) {
        if (slot.owner >= 0 && slot.owner == track.trackIndex) slot.owner = WAVE_SLOT_FREE;
    }
    track.flags &= ~TF_WAVE_PER_NOTE;
}

// Only this command's own message: findFreeWaveSlot reports a different one.
void reserve(SongContext& ctx, const WaveArgs& args) {
    TrackState& track = *ctx.current;
    const auto slot = std::find_if(std::begin(ctx.waveSlots), std::end(ctx.waveSlots),
                                   [](const WaveSlot& s) { return s.owner < 0; });
    if (slot == std::end(ctx.waveSlots)) {
        ctx.diagnostics.error(ERR_TOO_MANY);
        return;
    }
    track.flags |= TF_WAVE_PER_NOTE;
    fillWaveSlot(ctx, static_cast<int>(slot - std::begin(ctx.waveSlots)), track.trackIndex, args.waveform,
                 args.count, toInt16(args.start), args.pattern);
}

// Played from now as a change of its own, not as the rest of a tied note.
void applyNow(SongContext& ctx, WaveArgs& args) {
    TrackState& track = *ctx.current;
    const std::uint32_t tied = track.flags & TF_WAVE_TIED;
    track.flags &= ~TF_WAVE_TIED;
    generateChange(ctx, args.count, args.pattern, VALUE_7BIT, args.start, 0, args.duration,
                   SHAPE_WAVEFORM + args.waveform);
    track.flags |= tied;
}

}  // namespace

// waveform ::= ['R'] ('#' | '(' head items [')'])   (after "\W")
void waveformCommand(SongContext& ctx) {
    ExpansionStream& in = *ctx.input;
    int c = nextNonBlank(in);
    const bool reserving = c == 'R' || c == 'r';
    if (reserving) {
        c = nextNonBlank(in);
        if (c == '#') {
            cancelReservations(ctx);
            return;
        }
    }
    if (c != '(') {
        putBack(in);
        ctx.diagnostics.error(ERR_SYNTAX);
        return;
    }
    WaveArgs args;
    readHead(ctx, args);
    if (!readPattern(ctx, args)) acceptAfterBlanks(in, ')');
    if (!args.usable) return;
    if (!formsOneMessage(ctx, args)) {
        ctx.diagnostics.error(ERR_NOT_MIDI_MESSAGE);
        return;
    }
    if (reserving) {
        reserve(ctx, args);
    } else {
        applyNow(ctx, args);
    }
}

}  // namespace tarvo
