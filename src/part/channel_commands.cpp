#include "part/channel_commands.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/messages.h"
#include "events/changes.h"
#include "events/controllers.h"
#include "events/midi_bytes.h"
#include "events/song_context.h"
#include "events/track_state.h"
#include "events/waveform_player.h"
#include "events/zel_voices.h"
#include "part/change_args.h"
#include "part/notes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

constexpr int LOWEST_OCTAVE = -1;
constexpr int HIGHEST_OCTAVE = 9;
constexpr std::int32_t DEFAULT_OCTAVE_STEP = 1;

constexpr std::int32_t TEMPO_MIN = 1;
constexpr std::int32_t TEMPO_MAX = 1000;
constexpr int BYTE_BITS = 8;
constexpr std::int64_t BYTE_MASK = 0xFF;
// trackIndex of a writer whose events belong to no track: the song-level
// chunk.
constexpr std::int32_t SONG_WIDE = -1;

constexpr std::int32_t PROGRAM_MIN = 1;  // programs count from 1 in the text
constexpr std::int32_t PROGRAM_MAX = 128;

// The Zel dialect's pan runs 0..254; its volume envelopes count in
// sixteen steps of eight.
constexpr std::int32_t ZEL_PAN_DIVISOR = 2;
constexpr int ZEL_VELOCITY_PER_STEP = 8;
// Voices 0..191 on the rhythm track set the level (0..31) of sound n / 32.
constexpr std::int32_t RHYTHM_LEVEL_VOICES = 32;
constexpr std::int32_t RHYTHM_LEVEL_VOICE_END = RHYTHM_LEVEL_VOICES * RHYTHM_LEVEL_COUNT;
// A rhythm stroke sounds for one step at its level * velocity / 16, and
// takes no time.
constexpr std::int32_t RHYTHM_LEVEL_SCALE = 16;
constexpr std::int32_t RHYTHM_STROKE_GATE = GATE_STEPS_BASE + 1;
// A detune unit is 1/25 of the semitone that fine tuning spans, and the
// dialect counts it downwards.
constexpr std::int64_t DETUNE_DIVISOR = -25;

static_assert(ZEL_RHYTHM_SOUND_COUNT <= RHYTHM_LEVEL_COUNT);

std::int32_t clampTime(std::int64_t t) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(t, 0, INT32_MAX)); }

std::uint8_t ownChannel(const TrackState& track) { return static_cast<std::uint8_t>(track.trackIndex & CHANNEL_MASK); }

bool zelMode(SongContext& ctx) { return ctx.settings.compatLevel != 0; }

void playOnRhythmChannel(TrackState& track, int key) {
    track.channel = ZEL_RHYTHM_CHANNEL;
    track.fixedKey = static_cast<std::uint8_t>(key);
}

void playOnOwnChannel(TrackState& track) {
    track.channel = ownChannel(track);
    track.fixedKey = 0;
}

// A new SSG voice drops the envelopes of the one before.
void freeTrackWaveSlots(SongContext& ctx) {
    TrackState& track = *ctx.current;
    for (WaveSlot& slot : ctx.waveSlots) {
        if (slot.owner == track.trackIndex) slot.owner = WAVE_SLOT_FREE;
    }
    track.flags &= ~TF_WAVE_PER_NOTE;
}

// Level 3 plays an SSG voice as its waveform n driving the expression
// controller with every note, from the track's velocity in envelope steps.
void startSsgEnvelope(SongContext& ctx, std::int32_t voice) {
    TrackState& track = *ctx.current;
    const int slot = findFreeWaveSlot(ctx);
    if (slot < 0) return;
    track.flags |= TF_WAVE_PER_NOTE;
    const std::int16_t pattern[] = {STATUS_CONTROL_CHANGE, CC_EXPRESSION, -1};
    fillWaveSlot(ctx, slot, track.trackIndex, voice, static_cast<int>(std::size(pattern)),
                 track.velocity / ZEL_VELOCITY_PER_STEP, pattern);
}

// '@n' on an SSG track; true with program set when a program change is due.
bool selectSsgVoice(SongContext& ctx, std::int32_t voice, std::int32_t& program) {
    TrackState& track = *ctx.current;
    if (voice >= ZEL_SSG_VOICE_COUNT) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return false;
    }
    freeTrackWaveSlots(ctx);
    const int v = ctx.zelSsgVoice[static_cast<std::size_t>(voice)];
    if (v < 0) {
        playOnRhythmChannel(track, -v);
        return false;
    }
    // Also at level 3: a voice that was a rhythm sound before stops
    // sounding its fixed key.
    playOnOwnChannel(track);
    if (ctx.settings.compatLevel >= ZEL_ENVELOPE_LEVEL) {
        startSsgEnvelope(ctx, voice);
        return false;
    }
    if (ctx.settings.compatLevel == ZEL_VOLUME_LEVEL) return false;
    program = v;
    return true;
}

// '@n' on a melodic track of the Zel mode.
bool selectZelVoice(SongContext& ctx, std::int32_t voice, std::int32_t& program) {
    TrackState& track = *ctx.current;
    if (voice >= ZEL_VOICE_COUNT) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return false;
    }
    const auto index = static_cast<std::size_t>(voice);
    track.transpose = zelTranspose[index];
    const int v = zelProgram[index];
    if (v < 0) {
        playOnRhythmChannel(track, -v);
        return false;
    }
    playOnOwnChannel(track);
    program = v;
    return true;
}

// The program change goes one step early, so that it comes before a note
// that starts at the same time.
void writeProgramChange(SongContext& ctx, std::int32_t program) {
    if (program < PROGRAM_MIN || program > PROGRAM_MAX) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    std::uint8_t bytes[] = {STATUS_PROGRAM_CHANGE, static_cast<std::uint8_t>(program - PROGRAM_MIN)};
    ctx.emitEventAt(clampTime(static_cast<std::int64_t>(ctx.current->time) - 1), bytes, sizeof bytes);
}

// The mask records the sounds struck at rhythmTime. The track going on to
// a later time starts a new mask there; at an earlier time (a voice group
// or @T taking the track back) nothing is known of what was struck, so the
// sounds are struck and the mask of the later time is kept.
void strikeRhythm(SongContext& ctx, std::int32_t bits) {
    TrackState& track = *ctx.current;
    if (track.time > ctx.rhythmTime) {
        ctx.rhythmTime = track.time;
        ctx.rhythmMask = 0;
    }
    const bool recorded = track.time == ctx.rhythmTime;
    for (int i = 0; i < ZEL_RHYTHM_SOUND_COUNT; ++i) {
        const auto bit = static_cast<std::uint8_t>(1u << i);
        if ((bits & bit) == 0) continue;
        if (recorded && (ctx.rhythmMask & bit) != 0) continue;
        const auto sound = static_cast<std::size_t>(i);
        const std::int64_t velocity =
                static_cast<std::int64_t>(ctx.rhythmLevels[sound]) * currentVelocity(track) / RHYTHM_LEVEL_SCALE;
        emitNote(ctx, 0, RHYTHM_STROKE_GATE, zelRhythmKeys[sound],
                 static_cast<int>(std::clamp<std::int64_t>(velocity, INT32_MIN + 1, INT32_MAX)));
        if (recorded) ctx.rhythmMask |= bit;
    }
}

void writeDetune(SongContext& ctx, std::int32_t n) {
    const std::int64_t d = std::clamp<std::int64_t>(static_cast<std::int64_t>(n) * PITCH_BEND_CENTRE / DETUNE_DIVISOR,
                                                    PITCH_BEND_MIN, PITCH_BEND_MAX);
    const std::int64_t u = d + PITCH_BEND_CENTRE;
    writeRpn(ctx, RPN_FINE_TUNING_MSB, RPN_FINE_TUNING_LSB, static_cast<int>((u >> DATA_BITS) & DATA_BYTE_MAX),
             static_cast<int>(u & DATA_BYTE_MAX));
}

constexpr std::array<std::int8_t, ZEL_VOICE_COUNT> buildZelProgram() {
    std::array<std::int8_t, ZEL_VOICE_COUNT> table{};
    table.fill(1);
    constexpr std::int8_t first[] = {7, 59, 49, 3, 38, 17, 20, 74, 69, 72, 12, 7, 99, 1, 124, 17};
    for (std::size_t i = 0; i < std::size(first); ++i) table[i] = first[i];
    struct RhythmVoice {
        std::size_t voice;
        std::int8_t key;
    };
    constexpr RhythmVoice rhythm[] = {
            {58, 40},   {59, 56},   {83, 36},   {84, 38},   {85, 42},   {86, 48},   {87, 57},   {194, 36},  {195, 27},
            {196, 59},  {214, 38},  {215, 38},  {216, 36},  {217, 35},  {218, 36},  {219, 46},  {220, 42},
    };
    for (const RhythmVoice& r : rhythm) table[r.voice] = static_cast<std::int8_t>(-r.key);
    return table;
}

constexpr std::array<std::int8_t, ZEL_VOICE_COUNT> buildZelTranspose() {
    std::array<std::int8_t, ZEL_VOICE_COUNT> table{};
    constexpr std::int8_t first[] = {-12, -12, 0, -12, -24, -12, 0, 0, -12, -12, -12, -12, 0, -12, 0, 0};
    for (std::size_t i = 0; i < std::size(first); ++i) table[i] = first[i];
    return table;
}

}  // namespace

const std::array<std::int8_t, ZEL_VOICE_COUNT> zelProgram = buildZelProgram();
const std::array<std::int8_t, ZEL_VOICE_COUNT> zelTranspose = buildZelTranspose();
// Bass drum, snare, crash cymbal, pedal hi-hat, tom, side stick.
const std::array<std::uint8_t, ZEL_RHYTHM_SOUND_COUNT> zelRhythmKeys = {36, 38, 49, 44, 47, 37};


// octave ::= 'O' number
void octaveCommand(SongContext& ctx) {
    const std::int32_t n = readNumber(*ctx.input);
    if (n == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        return;
    }
    if (n < LOWEST_OCTAVE || n > HIGHEST_OCTAVE) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    ctx.current->octave = static_cast<std::int8_t>(n);
}

// octaveStep ::= ( '<' | '>' ) [number]
void octaveStepCommand(SongContext& ctx, int direction) {
    std::int32_t n = readNumber(*ctx.input);
    if (n == NO_NUMBER) n = DEFAULT_OCTAVE_STEP;
    const std::int64_t octave = ctx.current->octave + static_cast<std::int64_t>(direction) * n;
    if (octave < LOWEST_OCTAVE || octave > HIGHEST_OCTAVE) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    ctx.current->octave = static_cast<std::int8_t>(octave);
}

// expression ::= 'X' (number | '(' changeArguments ')')
void expressionCommand(SongContext& ctx) {
    ExpansionStream& in = *ctx.input;
    const int c = nextNonBlank(in);
    if (in.atEnd) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        return;
    }
    in.skip(-1);
    if (c == '(') {
        const std::int16_t pattern[] = {STATUS_CONTROL_CHANGE, static_cast<std::int16_t>(ctx.settings.xController), -1};
        parseChangeArgs(ctx, static_cast<int>(std::size(pattern)), pattern, VALUE_7BIT);
        return;
    }
    const std::int32_t n = readNumber(in);
    if (n == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        return;
    }
    if (n < 0 || n > DATA_BYTE_MAX) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    sendVolumeLike(ctx, n);
}

// tempo ::= 'T' number
// The tempo is the song's: the event goes to the song-level chunk.
void tempoCommand(SongContext& ctx) {
    const std::int32_t n = readNumber(*ctx.input);
    if (n < TEMPO_MIN || n > TEMPO_MAX) {  // a missing number too
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    ctx.tempo = n;
    const std::int64_t m = MICROSECONDS_PER_MINUTE / n;
    std::uint8_t bytes[] = {STATUS_META,
                            META_TEMPO,
                            META_TEMPO_DATA_LENGTH,
                            static_cast<std::uint8_t>((m >> (2 * BYTE_BITS)) & BYTE_MASK),
                            static_cast<std::uint8_t>((m >> BYTE_BITS) & BYTE_MASK),
                            static_cast<std::uint8_t>(m & BYTE_MASK)};
    TrackState& track = *ctx.current;
    const std::int32_t owner = track.trackIndex;
    track.trackIndex = SONG_WIDE;
    ctx.emitEventAt(track.time, bytes, sizeof bytes);
    track.trackIndex = owner;
}

// pan ::= '@P' number
void panCommand(SongContext& ctx) {
    std::int32_t n = readNumber(*ctx.input);
    if (n == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        return;
    }
    if (zelMode(ctx)) n /= ZEL_PAN_DIVISOR;
    if (n < 0 || n > DATA_BYTE_MAX) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    ctx.emitControl(CC_PAN, n);
}

// program ::= '@' number
// A negative voice is reported and goes no further: no table has an entry
// for it.
void programCommand(SongContext& ctx) {
    const std::int32_t n = readNumber(*ctx.input);
    if (n == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        return;
    }
    if (n < 0) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    std::int32_t program = n;
    if (zelMode(ctx)) {
        const TrackState& track = *ctx.current;
        if (isZelSsgTrack(track)) {
            if (!selectSsgVoice(ctx, n, program)) return;
        } else if (track.trackIndex == ZEL_RHYTHM_TRACK) {
            if (n < RHYTHM_LEVEL_VOICE_END) {
                ctx.rhythmLevels[static_cast<std::size_t>(n / RHYTHM_LEVEL_VOICES)] =
                        static_cast<std::uint8_t>(n % RHYTHM_LEVEL_VOICES);
            }
            return;
        } else if (!selectZelVoice(ctx, n, program)) {
            return;
        }
    }
    writeProgramChange(ctx, program);
}

// rhythmDetune ::= '@D' number
// Only the Zel mode gives it a meaning; a missing number does nothing.
void rhythmDetuneCommand(SongContext& ctx) {
    const std::int32_t n = readNumber(*ctx.input);
    if (!zelMode(ctx) || n == NO_NUMBER) return;
    const TrackState& track = *ctx.current;
    if (track.trackIndex == ZEL_RHYTHM_TRACK) {
        strikeRhythm(ctx, n);
    } else if (isZelSsgTrack(track)) {
        writeDetune(ctx, n);
    }
}

}  // namespace tarvo
