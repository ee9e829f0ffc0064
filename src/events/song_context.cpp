#include "events/song_context.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/limits.h"
#include "base/messages.h"
#include "events/midi_bytes.h"
#include "events/track_message.h"
#include "events/voice_group.h"
#include "streams/expansion_stream.h"

namespace tarvo {

namespace {
constexpr std::uint8_t GM_SYSTEM_ON[] = {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
constexpr std::uint8_t GS_RESET[] = {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
constexpr std::uint8_t XG_SYSTEM_ON[] = {0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};
}  // namespace

const ResetMessage RESET_MESSAGES[RESET_MESSAGE_COUNT] = {
    {RESET_GM, GM_SYSTEM_ON, sizeof GM_SYSTEM_ON},
    {RESET_GS, GS_RESET, sizeof GS_RESET},
    {RESET_XG, XG_SYSTEM_ON, sizeof XG_SYSTEM_ON},
};

namespace {

static_assert(sizeof GS_RESET == LONGEST_RESET_MESSAGE);

constexpr int ZEL_PRESET_LEVEL = 3;
constexpr int SSG_INIT_LEVEL = 2;

constexpr std::int32_t QUARTERS_PER_WHOLE = 4;
constexpr std::int32_t ZERO_LENGTH_QUARTERS = 8;
constexpr std::int32_t INITIAL_TEMPO = 120;
constexpr std::uint8_t INITIAL_RHYTHM_LEVEL = 31;

// Zel preset waveforms: a length part 0, then [value length] elements, then
// the end byte. A repeat count of 255 is the byte 0xFF, which reads as -1.
constexpr std::int8_t REPEAT_255 = -1;
constexpr std::int8_t PRESET_FLAT[] = {0, WAVE_END};
constexpr std::int8_t PRESET_1[] = {0, 0, 2, 2, 2, -1, 2, -1, 2, 1, 2, WAVE_REPEAT, 3, 15, 0, WAVE_END};
constexpr std::int8_t PRESET_2[] = {
    0,
    1, 3, -1, 3, 1, 3, -1, 3, -1, 3, 1, 3, -1, 3, 1, 3, -1, 3,
    -1, 3, 1, 3, -1, 3, 1, 3, -1, 3, 1, 3, -1, 3, 1, 3, -1, 3,
    WAVE_REPEAT, 10, 15, 0,
    WAVE_END,
};
constexpr std::int8_t PRESET_3[] = {0, 1, 3, -1, 3, WAVE_REPEAT, 1, REPEAT_255, 0, WAVE_END};
constexpr std::int8_t PRESET_4[] = {0, 1, 4, -1, 4, WAVE_REPEAT, 1, REPEAT_255, 0, WAVE_END};
constexpr std::int8_t PRESET_SSG_ENVELOPE[] = {0, WAVE_SET, 15, 0, -1, 1, WAVE_REPEAT, 2, 15, 0, WAVE_END};
constexpr std::int8_t PRESET_20[] = {0, 1, 1, 1, 6, -1, 3, WAVE_REPEAT, 3, 15, 0, WAVE_END};
constexpr std::int8_t PRESET_21[] = {0, 1, 1, 1, 12, -1, 4, -1, 4, -1, 4, -1, 0, WAVE_END};
constexpr int SSG_ENVELOPE_FIRST = 10;
constexpr int SSG_ENVELOPE_LAST = 19;

struct Preset {
    int waveform;
    const std::int8_t* data;
    int length;
};
constexpr Preset ZEL_PRESETS[] = {
    {0, PRESET_FLAT, sizeof PRESET_FLAT},
    {1, PRESET_1, sizeof PRESET_1},
    {2, PRESET_2, sizeof PRESET_2},
    {3, PRESET_3, sizeof PRESET_3},
    {4, PRESET_4, sizeof PRESET_4},
    {20, PRESET_20, sizeof PRESET_20},
    {21, PRESET_21, sizeof PRESET_21},
};

// The option parser keeps these settings at 1 or more; should a 0 (or
// less) come through some other way, a period of one part is better than a
// division fault in the middle of a run.
std::int32_t safeDivisor(int value) { return value >= 1 ? value : 1; }

std::int32_t wholeNoteDividedBy(std::int32_t resolution, int divisor) {
    const std::int64_t whole = static_cast<std::int64_t>(resolution) * QUARTERS_PER_WHOLE;
    return static_cast<std::int32_t>(whole / safeDivisor(divisor));
}

void setWaveform(WaveformDef& waveform, const std::int8_t* data, int length) {
    std::memcpy(waveform.data, data, static_cast<std::size_t>(length));
    waveform.unit = 1;
}

}  // namespace

SongContext::SongContext(Diagnostics& diagnostics, Settings& settings, ExpansionStream& input)
    : diagnostics(diagnostics), settings(settings), input(&input), readBefore_(input.charsRead) {
    for (TrackState& track : tracks) track.defaultLength = settings.resolution;
    for (WaveSlot& slot : waveSlots) slot.owner = WAVE_SLOT_FREE;
    current = &tracks[0];
    resolution = settings.resolution;

    store.reset(new (std::nothrow) EventStore(diagnostics, settings.workDir));
    if (store == nullptr) diagnostics.error(ERR_OUT_OF_MEMORY);
    if (ready()) setUpWriters();

    for (WaveformDef& waveform : waveforms) waveform.data[0] = WAVE_UNDEFINED;
    if (settings.compatLevel >= ZEL_PRESET_LEVEL) installZelPresets();
    initSongState();

    // Without a store the run ends after this pass; nothing is written.
    if (!ready()) return;
    writeResetMessages();
    if (settings.compatLevel >= SSG_INIT_LEVEL) writeSsgInit();
}

SongContext::~SongContext() {
    // A run that a fatal error ended inside a voice group never reached
    // the code that closes it; groupStack releases those groups.
    if (!diagnostics.terminated()) finish();
}

void SongContext::finish() {
    if (finished_ || !ready()) return;
    finished_ = true;
    endOwnTracks();
    for (TrackState& track : tracks) track.flush();
    for (TrackWriter& writer : writers) writer.flush();
}

// A store handed over to pass 3 is no longer the context's to write.
bool SongContext::ready() const { return store != nullptr && store->ready(); }

std::unique_ptr<EventStore> SongContext::releaseStore() { return std::move(store); }

void SongContext::setUpWriters() {
    if (settings.recordSourceMap) {
        store->sourceMap = std::make_unique<SourceMapTable>(settings.workDir);
        sourceMap = store->sourceMap.get();
    }
    for (int n = 0; n < MML_TRACK_COUNT; ++n) {
        TrackState& track = tracks[n];
        track.internalTrack = FIRST_OWN_TRACK + n;
        track.pageBuffer = track.cursor = store->page(track.internalTrack);
        track.store = store.get();
        track.trackIndex = n;
        track.channel = static_cast<std::uint8_t>(n & CHANNEL_MASK);
    }
    for (int k = 0; k < EXTRA_TRACK_COUNT; ++k) {
        TrackWriter& writer = writers[k];
        writer.internalTrack = k;
        writer.pageBuffer = writer.cursor = store->page(k);
        writer.store = store.get();
        writer.trackIndex = 0;
        writer.channel = 0;
    }
}

void SongContext::installZelPresets() {
    for (const Preset& preset : ZEL_PRESETS) setWaveform(waveforms[preset.waveform], preset.data, preset.length);
    for (int w = SSG_ENVELOPE_FIRST; w <= SSG_ENVELOPE_LAST; ++w) {
        setWaveform(waveforms[w], PRESET_SSG_ENVELOPE, sizeof PRESET_SSG_ENVELOPE);
    }
}

void SongContext::initSongState() {
    zeroLengthFrac = 0;
    inTuplet = 0;
    repeatState = 0;
    rhythmMask = 0;
    rhythmTime = 0;
    zeroLength = static_cast<std::int32_t>(static_cast<std::int64_t>(resolution) * ZERO_LENGTH_QUARTERS);
    rpnGap = 1;
    std::fill(std::begin(rhythmLevels), std::end(rhythmLevels), INITIAL_RHYTHM_LEVEL);
    tempo = INITIAL_TEMPO;
    std::fill(std::begin(keySignature), std::end(keySignature), 0);
    groupFlags = 0;
    stepThreshold = wholeNoteDividedBy(resolution, settings.stepCheckLevel);
    bendStepPeriod = wholeNoteDividedBy(resolution, settings.pitchBendPeriod);
    tempoStepPeriod = wholeNoteDividedBy(resolution, settings.tempoPeriod);
    controlStepSize = settings.controlChangeLevel;
}

// Each reset belongs to no track (owner byte 0) and takes a sixteenth
// before the next one, so that the module has settled when the song starts.
void SongContext::writeResetMessages() {
    for (const ResetMessage& reset : RESET_MESSAGES) {
        if ((settings.resetMessages & reset.bit) == 0) continue;
        std::uint8_t message[LONGEST_RESET_MESSAGE];
        std::memcpy(message, reset.bytes, static_cast<std::size_t>(reset.length));
        current = &tracks[0];
        tracks[0].trackIndex = -1;
        emitEventAt(tracks[0].time, message, reset.length);
        tracks[0].trackIndex = 0;
        advanceAllTracks(resolution / 4);
    }
}

// Every message goes to the three SSG tracks on their own channels, one
// step apart, and the whole takes half a quarter note however long it is.
void SongContext::writeSsgInit() {
    const int half = resolution / 2;
    const int length = std::clamp(settings.ssgInitLength, 0, SSG_INIT_CAPACITY);
    const std::uint8_t* bytes = settings.ssgInitMessage;
    int steps = 0;
    for (int pos = 0; pos < length;) {
        const int n = messageLength(bytes + pos, length - pos);
        // A last message cut short is left out: part of a record would
        // make pass 3 read the next record as its data.
        if (n > length - pos) break;
        // What a track cannot hold (a stray data byte that a bad digit in
        // /Y@ can leave, a system byte, a meta or exclusive message without
        // its length) is left out, its step kept: as a record a stray data
        // byte would read as a voided event that swallows the records after
        // it, and the others make a file that readers misparse.
        const bool writable = isOneTrackMessage(bytes + pos, n);
        for (int t = ZEL_SSG_FIRST_TRACK; t <= ZEL_SSG_LAST_TRACK && writable; ++t) {
            std::uint8_t message[SSG_INIT_CAPACITY];
            std::memcpy(message, bytes + pos, static_cast<std::size_t>(n));
            current = &tracks[t];
            emitEvent(message, n);
        }
        pos += n;
        if (steps < half) {
            advanceAllTracks(1);
            ++steps;
        }
    }
    advanceAllTracks(half - steps);
}

void SongContext::advanceAllTracks(std::int32_t steps) {
    for (TrackState& track : tracks) {
        track.time += steps;
        track.pendingDelta += steps;
    }
}

void SongContext::endOwnTracks() {
    for (int n = 0; n < MML_TRACK_COUNT; ++n) {
        if (store->findBlock(FIRST_OWN_TRACK + n, 0) < 0) {
            // A track whose events all went to extra tracks (a lone \W, an
            // import cut short) would get no chunk, and its events would
            // be lost from a format 1 file: a placeholder gives it one.
            if (!ownsExtraEvents[n]) continue;
            std::uint8_t placeholder[] = {VOIDED_EVENT, 0, 0};
            tracks[n].writeEvent(tracks[n].pendingDelta, placeholder, sizeof placeholder);
            tracks[n].pendingDelta = 0;
        }
        std::uint8_t marker = END_MARKER;
        tracks[n].writeEvent(tracks[n].pendingDelta, &marker, 1);
    }
}

std::int32_t SongContext::emitEventAt(std::int32_t t, std::uint8_t* bytes, int count) {
    if (t > MAX_TRACK_TIME) diagnostics.stopTooMuchData();
    if (t < 0) t = 0;
    for (int k = 0; k < EXTRA_TRACK_COUNT; ++k) {
        TrackWriter& writer = writers[k];
        if (writer.time > t) continue;
        writer.channel = current->channel;
        writer.trackIndex = current->trackIndex;
        if (current->trackIndex >= 0 && current->trackIndex < MML_TRACK_COUNT)
            ownsExtraEvents[current->trackIndex] = true;
        writer.writeEvent(t - writer.time, bytes, count);
        writer.time = t;
        return k;
    }
    diagnostics.error(ERR_OUT_OF_INTERNAL_TRACKS);
    return -1;
}

std::int32_t SongContext::emitControl(int controller, int value) {
    std::uint8_t bytes[] = {STATUS_CONTROL_CHANGE, static_cast<std::uint8_t>(controller),
                            static_cast<std::uint8_t>(value)};
    return emitEvent(bytes, sizeof bytes);
}

std::int32_t SongContext::writePlaceholder() {
    std::uint8_t bytes[] = {VOIDED_EVENT, 0, 0};
    return emitEvent(bytes, sizeof bytes);
}

// Computed in 64 bits: the same values as 32-bit arithmetic wherever that
// does not overflow (resolution * 400000 does beyond resolution 5368).
void SongContext::divideWhole(TermSteps& term, std::int32_t n) const {
    const std::int64_t whole = static_cast<std::int64_t>(resolution) * QUARTERS_PER_WHOLE;
    const std::int64_t steps = whole / n;
    const std::int64_t frac = whole * FRACTION_UNIT / n - steps * FRACTION_UNIT;
    term.n = n;
    term.resolution = resolution;
    term.steps = steps;
    // Held within the 32-bit range as every length part is.
    term.frac = static_cast<std::int32_t>(std::clamp<std::int64_t>(frac, -INT32_MAX, INT32_MAX));
}

// Store position 0 is the first byte of whichever track claimed block 0, an
// owner or delta byte and never a status byte, so a reference still at 0
// was never recorded.
void SongContext::voidEvent(const EventRef& ref) {
    if (ref.offPos <= 0) return;
    if (ref.offTrack < EXTRA_TRACK_COUNT) {
        writers[ref.offTrack].patchByte(ref.offPos, VOIDED_EVENT);
    } else if (ref.offTrack < INTERNAL_TRACK_COUNT) {
        tracks[ref.offTrack - FIRST_OWN_TRACK].patchByte(ref.offPos, VOIDED_EVENT);
    }
}

void SongContext::voidNote(int index) {
    if (index >= 0 && index < MAX_SOUNDING_NOTES) voidEvent(current->notes[index]);
}

std::int32_t readVarLen(const std::uint8_t* bytes, int limit, int& count) {
    std::int32_t value = 0;
    count = 0;
    while (count < limit && count < VLQ_MAX_BYTES) {
        const std::uint8_t b = bytes[count++];
        value = (value << 7) | (b & VLQ_BITS);
        if ((b & VLQ_MORE) == 0) break;
    }
    return value;
}

std::int32_t messageLength(const std::uint8_t* bytes, int limit) {
    if (limit < 1) return 0;
    const std::uint8_t status = bytes[0];
    if (status < STATUS_BIT) return 1;
    if (status < STATUS_PROGRAM_CHANGE) return 3;
    if (status < STATUS_PITCH_BEND) return 2;
    if (status < STATUS_SYSTEM) return 3;
    int count = 0;
    switch (status) {
        case STATUS_SYSEX:
        case STATUS_SYSEX_CONTINUATION: {
            const std::int32_t length = readVarLen(bytes + 1, limit - 1, count);
            return 1 + count + length;
        }
        case STATUS_META: {
            if (limit < 2) return 2;  // the type byte is missing
            const std::int32_t length = readVarLen(bytes + 2, limit - 2, count);
            return 2 + count + length;
        }
        case STATUS_MTC_QUARTER_FRAME:
        case STATUS_SONG_SELECT: return 2;
        case STATUS_SONG_POSITION: return 3;
        default: return 1;  // F4, F5, F6, F8-FE
    }
}

}  // namespace tarvo
