// All state of pass 2, and the ways in which its events reach the event
// store: emitEvent at the current track's time, emitEventAt at an absolute
// time. The common note alone writes its own track's writer directly,
// exactly as emitEvent would outside a voice group.
#pragma once

#include <cstdint>
#include <memory>

#include "base/limits.h"
#include "events/event_store.h"
#include "events/midi_bytes.h"
#include "events/source_map.h"
#include "events/track_state.h"
#include "events/zel_voices.h"
#include "streams/expansion_stream.h"

namespace tarvo {

struct VoiceGroup;

constexpr int WAVEFORM_COUNT = 24;
constexpr int WAVEFORM_DATA_SIZE = 500;
constexpr int WAVE_SLOT_COUNT = 24;
constexpr int WAVE_PATTERN_SIZE = 50;
constexpr int MAX_GROUP_DEPTH = 6;  // voice groups nest at depths 0..6
constexpr int KEY_COUNT = 12;
constexpr int RHYTHM_LEVEL_COUNT = 6;

// Bits of SongContext::groupFlags.
constexpr std::uint32_t GF_NO_KEYSIG = 1;
constexpr std::uint32_t GF_NO_CARRY = 2;
constexpr std::uint32_t GF_DEPTH_MASK = 0x7C;  // voice-group depth times 4; set inside a group

// Bytes of a waveform definition that the presets use.
constexpr std::int8_t WAVE_UNDEFINED = -1;  // first byte of a waveform never defined
// The two files that write and play these strings must agree on every byte.
constexpr std::int8_t WAVE_MORE = 100;   // continues a value part upwards, or a length part
constexpr std::int8_t WAVE_LESS = -100;  // continues a value part downwards
constexpr std::int8_t WAVE_GO_TO = 101;
constexpr std::int8_t WAVE_PERCENT_SWITCH = 120;
constexpr std::int8_t WAVE_SET = 110;
constexpr std::int8_t WAVE_REPEAT = 102;
constexpr std::int8_t WAVE_END = 127;

constexpr std::int8_t WAVE_SLOT_FREE = -1;

struct WaveformDef {
    std::int8_t data[WAVEFORM_DATA_SIZE];
    std::int32_t unit;
};

// A waveform reserved to start with every note of a track.
struct WaveSlot {
    std::int8_t owner;  // MML track 0..31, negative when free
    std::int8_t waveform;
    std::int16_t count;  // entries of pattern in use
    std::int16_t start;
    std::int16_t pattern[WAVE_PATTERN_SIZE];
};

// A whole note divided by n, in steps and the remainder of a step in units
// of 1/FRACTION_UNIT (events/track_state.h).
struct TermSteps {
    std::int32_t n = 0;  // 0: nothing divided yet
    std::int32_t resolution = 0;
    std::int64_t steps = 0;
    std::int32_t frac = 0;
};
constexpr int TERM_STEPS_CACHED = 16;

class SongContext {
  public:
    // Creates the event store, which the context owns until pass 3 takes
    // it (releaseStore), and writes the reset messages and the Zel mode's
    // SSG initialisation. When the store could not be set up ready() says
    // false and nothing has been written.
    // Pass 2 reads input; the settings are the run's (a voice group's
    // listing holds back /EP for a moment).
    SongContext(Diagnostics& diagnostics, Settings& settings, ExpansionStream& input);
    // Ends every own track that holds data and flushes all writers, once.
    // The store stays for pass 3. A full store can end the run in here, so
    // pass 2 calls it before the context goes.
    void finish();
    // Finishes when nobody did, unless a fatal error ended the run: then
    // the store takes nothing more, and nothing may throw from here.
    virtual ~SongContext();
    SongContext(const SongContext&) = delete;
    SongContext& operator=(const SongContext&) = delete;

    bool ready() const;
    // Hands the store over, for pass 3 to write the file from and destroy;
    // the context writes nothing after it. Call finish() first.
    std::unique_ptr<EventStore> releaseStore();

    // Writes one event at absolute time t into the first extra track free
    // at t; its number 0..95, or -1 after error 15.
    std::int32_t emitEventAt(std::int32_t t, std::uint8_t* bytes, int count);
    // Writes one event at the current track's time; the internal track
    // written (an extra one inside a voice group).
    std::int32_t emitEvent(std::uint8_t* bytes, int count) {
        if ((groupFlags & GF_DEPTH_MASK) != 0) return emitEventAt(current->time, bytes, count);
        current->writeEvent(current->pendingDelta, bytes, count);
        current->pendingDelta = 0;
        return current->internalTrack;
    }
    // emitEventAt of a three-byte event of the current track: the chords'
    // notes, two for each, go this way. Inline, as the first free extra
    // track is nearly always among the first few.
    std::int32_t emitShortEventAt(std::int32_t t, std::uint8_t* bytes) {
        if (t < 0 || t > MAX_TRACK_TIME) return emitEventAt(t, bytes, SHORT_EVENT_BYTES);
        const std::int32_t index = current->trackIndex;
        const std::uint8_t channel = current->channel;
        for (int k = 0; k < EXTRA_TRACK_COUNT; ++k) {
            TrackWriter& writer = writers[k];
            if (writer.time > t) continue;
            writer.channel = channel;
            writer.trackIndex = index;
            if (index >= 0 && index < MML_TRACK_COUNT) ownsExtraEvents[index] = true;
            writer.writeEvent(t - writer.time, bytes, SHORT_EVENT_BYTES);
            writer.time = t;
            return k;
        }
        // None is free: the general way reports it.
        return emitEventAt(t, bytes, SHORT_EVENT_BYTES);
    }
    std::int32_t emitControl(int controller, int value);
    // A note-on of velocity 0.
    std::int32_t emitNoteOff(int key) {
        std::uint8_t bytes[] = {STATUS_NOTE_ON, static_cast<std::uint8_t>(key), 0};
        return emitEvent(bytes, sizeof bytes);
    }
    // Overwrites the status byte of a 3-byte event with 00 so that pass 3
    // drops it and keeps its time.
    void voidEvent(const EventRef& ref);
    void voidNote(int index);
    // 00 00 00: time without an event.
    std::int32_t writePlaceholder();
    // Counts units of work besides reading text (points of a curve, steps
    // of a waveform) and ends the run with error 14 once the text read and
    // the work done outgrow what the events stored so far account for
    // (base/limits.h). Called with 0 wherever pass 2 may come round again,
    // which is once per command: inline.
    void spendWork(std::int64_t units = 0) {
        workDone_ += units;
        const std::int64_t read = input->charsRead - readBefore_;
        const std::int64_t stored = store != nullptr ? store->bytesStored : 0;
        if (read + workDone_ > FREE_WORK + SONG_WORK_PER_BYTE * stored) diagnostics.stopTooMuchData();
    }
    // The length term n (not 0) at the song's resolution. Songs write the
    // same few lengths over and over, and each costs two divisions.
    const TermSteps& termSteps(std::int32_t n) {
        TermSteps& term = termSteps_[static_cast<std::uint32_t>(n) % TERM_STEPS_CACHED];
        if (term.n != n || term.resolution != resolution) divideWhole(term, n);
        return term;
    }

    Diagnostics& diagnostics;
    Settings& settings;
    TrackState tracks[MML_TRACK_COUNT];
    TrackWriter writers[EXTRA_TRACK_COUNT];
    TrackState* current = nullptr;
    // The open voice groups, outermost first; currentGroup is the innermost.
    std::unique_ptr<VoiceGroup> groupStack[MAX_GROUP_DEPTH + 1];
    VoiceGroup* currentGroup = nullptr;
    std::unique_ptr<EventStore> store;
    ExpansionStream* input = nullptr;
    // The store's source map, when the run keeps one.
    SourceMapTable* sourceMap = nullptr;
    std::int32_t zeroLength = 0;
    std::int32_t zeroLengthFrac = 0;
    std::int32_t resolution = 0;
    std::int8_t keySignature[KEY_COUNT] = {};
    std::int32_t inTuplet = 0;
    std::int32_t tempo = 0;
    std::int32_t repeatState = 0;
    std::int32_t repeatCount = 0;
    std::int32_t repeatStart = 0;
    std::int32_t rhythmTime = 0;
    std::uint8_t rhythmMask = 0;
    std::uint8_t rhythmLevels[RHYTHM_LEVEL_COUNT] = {};
    std::int32_t rpnGap = 0;
    std::int32_t stepThreshold = 0;
    std::int32_t bendStepPeriod = 0;
    std::int32_t tempoStepPeriod = 0;
    std::int32_t controlStepSize = 0;
    std::uint32_t groupFlags = 0;
    WaveSlot waveSlots[WAVE_SLOT_COUNT] = {};
    WaveformDef waveforms[WAVEFORM_COUNT] = {};
    // Tracks that wrote into the extra tracks, so teardown can give each a chunk.
    bool ownsExtraEvents[MML_TRACK_COUNT] = {};
    // What '@n' plays on the Zel mode's SSG tracks; S statements rewrite
    // part of it for the rest of the run.
    ZelSsgVoices zelSsgVoice = INITIAL_ZEL_SSG_VOICE;
    // The running sum of the exclusive data written since the last
    // checksum or exclusive start.
    int exclusiveChecksum = 0;

  private:
    TermSteps termSteps_[TERM_STEPS_CACHED];
    void divideWhole(TermSteps& term, std::int32_t n) const;
    bool finished_ = false;
    std::int64_t workDone_ = 0;
    std::int64_t readBefore_ = 0;  // of the input, when pass 2 began
    void setUpWriters();
    void installZelPresets();
    void initSongState();
    void writeResetMessages();
    void writeSsgInit();
    void advanceAllTracks(std::int32_t steps);
    void endOwnTracks();
};

// The sound-module resets of /RM /RS /RX and *Reset, in their file form and
// in the order they go out.
struct ResetMessage {
    int bit;  // in GlobalState::resetMessages
    const std::uint8_t* bytes;
    int length;
};
constexpr int RESET_MESSAGE_COUNT = 3;
constexpr int LONGEST_RESET_MESSAGE = 12;
extern const ResetMessage RESET_MESSAGES[RESET_MESSAGE_COUNT];

// The length of the MIDI message or event at bytes, told by its first byte;
// at most limit bytes are looked at (the result may be larger, for a
// message that runs past them). 0 when limit is below 1.
std::int32_t messageLength(const std::uint8_t* bytes, int limit);
// The variable-length quantity at bytes (at most 4 bytes, and at most limit
// of them); count gets the bytes it took.
std::int32_t readVarLen(const std::uint8_t* bytes, int limit, int& count);

}  // namespace tarvo
