/*
 * Builds a SongContext over a temporary directory and checks the bytes it leaves in its
 * EventStore, together with the times and pending deltas it keeps while writing. Settings go in
 * first, because the constructor itself writes the resets and the SSG initialisation and derives
 * the step values. A test then emits events through the current track and reads the result back
 * from the finished store, which destroys the context. The last two tests need no context: they
 * check how message lengths and variable-length numbers are read from raw bytes.
 */
#include "events/song_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "streams/expansion_stream.h"
#include "support/song_output.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The byte after F0 counts what follows it, the closing F7 included: 05 here, 0A for the GS
// message and 08 for the XG one.
const Bytes GM_ON = {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
const Bytes GS_RESET = {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
const Bytes XG_ON = {0xF0, 0x08, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7};

class SongContextTest : public testing::Test {
  protected:
    void SetUp() override { run.settings.workDir = dir.path() + "/"; }
    void TearDown() override { context.reset(); }

    // Settings must be complete before this call, since the constructor acts on them. A second
    // call replaces the context, so references from an earlier call dangle.
    SongContext& make() {
        context = std::make_unique<SongContext>(run.diagnostics, run.settings, input);
        EXPECT_TRUE(context->ready());
        return *context;
    }

    // Ends the pass (end markers, flush), then reads an internal track back
    // the way pass 3 does.
    Bytes track(int internalTrack) {
        // Asking for the store ends the song, so the first call destroys the context. Check
        // everything on a SongContext reference before it; further tracks can then be read from
        // the same store.
        EventStore& store = finishedStore();
        Bytes bytes;
        const std::int32_t end = store.trackEnd[internalTrack];
        // Blocks are found by position, one block size at a time. A track that never got a block
        // gives -1 at once and so an empty result; the last block is cut at trackEnd, so stale
        // bytes after the data are not compared.
        for (std::int32_t pos = store.findBlock(internalTrack, 0); pos >= 0 && pos < end;
             pos = store.findBlock(internalTrack, pos + STORE_BLOCK_SIZE)) {
            store.readPage(internalTrack, pos);
            const int n = std::min(STORE_BLOCK_SIZE, end - pos);
            bytes.insert(bytes.end(), store.page(internalTrack), store.page(internalTrack) + n);
        }
        return bytes;
    }

    // The store the context leaves to pass 3, once it has gone.
    EventStore& finishedStore() {
        // Only the first call after make() finishes the song. Later calls find no context and
        // return the same store, which lets a test read several tracks one after another.
        if (context != nullptr) {
            stored = test::finishSong(*context);
            context.reset();
        }
        return *stored;
    }

    test::TempDir dir;
    test::TestCompilation run;
    // Nothing is read; its file is made where the store's would be, whatever
    // a test does to the store's directory.
    ExpansionStream input{run.diagnostics, dir.path() + "/"};
    // Declared after dir, run and input, which it is built from, so it is destroyed before them.
    std::unique_ptr<SongContext> context;
    std::unique_ptr<EventStore> stored;
};

TEST_F(SongContextTest, ResetMessagesGoOutASixteenthApartBeforeEveryTrack) {
    run.settings.resetMessages = RESET_GM | RESET_GS | RESET_XG;
    SongContext& song = make();
    for (const TrackState& t : song.tracks) {
        // Three resets of 12 steps each, a sixteenth of the 192-step whole note, move each track
        // to 36. The own tracks have written nothing yet, so the same 36 steps are still pending.
        EXPECT_EQ(t.time, 36);
        EXPECT_EQ(t.pendingDelta, 36);
    }
    EXPECT_EQ(song.tracks[0].trackIndex, 0);
    EXPECT_EQ(song.writers[0].time, 24);
    // On an extra track a record starts with an owner byte, then the delta: 0 for these resets,
    // track index + 1 for a track's own events. The three go out at 0, 12 and 24, hence the deltas
    // 0, 0C and 0C, and the writer stops at 24.
    EXPECT_EQ(track(0), concat({{0x00, 0x00}, GM_ON, {0x00, 0x0C}, GS_RESET, {0x00, 0x0C}, XG_ON}));
    // No own track wrote anything, so none has an end marker.
    for (int n = 0; n < MML_TRACK_COUNT; ++n) EXPECT_EQ(finishedStore().trackUsed[FIRST_OWN_TRACK + n], 0);
}

TEST_F(SongContextTest, OnlyTheChosenResetsAreWritten) {
    run.settings.resetMessages = RESET_XG;
    SongContext& song = make();
    EXPECT_EQ(song.tracks[5].time, 12);
    EXPECT_EQ(track(0), concat({{0x00, 0x00}, XG_ON}));
}

TEST_F(SongContextTest, EmitEventAtOpensAFurtherExtraTrackOnlyForEarlierEvents) {
    SongContext& song = make();
    song.current = &song.tracks[1];
    std::uint8_t a[] = {0x90, 0x3C, 0x64};
    std::uint8_t b[] = {0x90, 0x3C, 0x00};
    std::uint8_t c[] = {0xB0, 0x07, 0x50};
    std::uint8_t d[] = {0xC0, 0x05};
    // The first extra track whose time is not later than the event takes it. At 10 track 0 takes
    // both notes, the second with delta 0; 5 is before 10, so track 1 opens; -3 is before both, so
    // track 2 takes it, held at time 0.
    EXPECT_EQ(song.emitEventAt(10, a, 3), 0);
    EXPECT_EQ(song.emitEventAt(10, b, 3), 0);
    EXPECT_EQ(song.emitEventAt(5, c, 3), 1);
    EXPECT_EQ(song.emitEventAt(-3, d, 2), 2);
    EXPECT_EQ(song.writers[2].time, 0);
    // Owner byte 02 stands for track 1, and the status bytes carry its channel: 90 becomes 91.
    EXPECT_EQ(track(0), (Bytes{0x02, 0x0A, 0x91, 0x3C, 0x64, 0x02, 0x00, 0x91, 0x3C, 0x00}));
    EXPECT_EQ(track(1), (Bytes{0x02, 0x05, 0xB1, 0x07, 0x50}));
    EXPECT_EQ(track(2), (Bytes{0x02, 0x00, 0xC1, 0x05}));
}

TEST_F(SongContextTest, EmitEventAtReportsError15WhenEveryExtraTrackIsLater) {
    SongContext& song = make();
    // With each writer at 100, an event at 99 would need a negative delta everywhere, so it is
    // refused and nothing is written.
    for (TrackWriter& writer : song.writers) writer.time = 100;
    std::uint8_t event[] = {0x90, 0x3C, 0x00};
    EXPECT_EQ(song.emitEventAt(99, event, 3), -1);
    EXPECT_EQ(run.diagnostics.errorNumber, ERR_OUT_OF_INTERNAL_TRACKS);
    EXPECT_EQ(song.store->trackUsed[0], 0);
}

TEST_F(SongContextTest, EmitEventUsesThePendingDeltaOutsideVoiceGroups) {
    SongContext& song = make();
    TrackState& t = song.tracks[2];
    song.current = &t;
    t.time = 30;
    t.pendingDelta = 7;

    song.groupFlags = GF_NO_CARRY | (1 << 2);  // depth 1
    // Inside a group the event goes to an extra track at the track's absolute time, 30 (1E), and
    // the 7 pending steps stay for the next event on the own track.
    EXPECT_EQ(song.emitControl(7, 100), 0);
    EXPECT_EQ(t.pendingDelta, 7);
    EXPECT_EQ(song.writers[0].time, 30);

    song.groupFlags = GF_NO_CARRY;
    // With depth 0 the event goes to the track's own internal track. It uses up the pending 7 as
    // its delta, so the pending delta must return to 0 or those steps would count twice.
    EXPECT_EQ(song.emitControl(10, 64), FIRST_OWN_TRACK + 2);
    EXPECT_EQ(t.pendingDelta, 0);
    EXPECT_EQ(track(0), (Bytes{0x03, 0x1E, 0xB2, 0x07, 0x64}));
    // Records on an own track have no owner byte. The end marker follows with its own delta, 0
    // here, and the channel in its low four bits.
    EXPECT_EQ(track(FIRST_OWN_TRACK + 2), (Bytes{0x07, 0xB2, 0x0A, 0x40, 0x00, 0x12}));
}

TEST_F(SongContextTest, TeardownEndsOnlyTracksThatHoldData) {
    SongContext& song = make();
    TrackState& t = song.tracks[17];
    song.current = &t;
    song.writePlaceholder();
    t.time += 10;
    t.pendingDelta += 10;
    // The placeholder makes the track count as used, so it gets an end marker after the 10 steps
    // still pending (0A). The marker is 11 because 17 mod 16 is 1.
    EXPECT_EQ(track(FIRST_OWN_TRACK + 17), (Bytes{0x00, 0x01, 0x00, 0x00, 0x0A, 0x11}));
    EventStore& store = finishedStore();
    EXPECT_EQ(store.findBlock(FIRST_OWN_TRACK + 16, 0), -1);
    EXPECT_EQ(store.findBlock(FIRST_OWN_TRACK + 18, 0), -1);
}

TEST_F(SongContextTest, VoidingANoteOffBlanksItsStatusByte) {
    SongContext& song = make();
    song.current = &song.tracks[0];
    std::uint8_t noteOff[] = {0x90, 0x3C, 0x00};
    const int k = song.emitEventAt(48, noteOff, 3);
    // The note keeps the internal track and the position of the status byte, not of the delta
    // before it. Voiding can then overwrite that one byte and leave the timing of later events
    // alone.
    song.tracks[0].notes[0] = {{static_cast<std::uint8_t>(k), song.writers[k].lastEventPos}, 0x3C};
    song.tracks[0].noteCount = 1;
    song.voidNote(0);
    song.voidEvent(EventRef{});  // never recorded: nothing happens
    EXPECT_EQ(song.emitNoteOff(0x40), FIRST_OWN_TRACK);
    song.voidEvent(EventRef{FIRST_OWN_TRACK, song.tracks[0].lastEventPos});
    // The delta 30 (48 steps) and both data bytes stay; only the status byte has become 00.
    EXPECT_EQ(track(0), (Bytes{0x01, 0x30, 0x00, 0x3C, 0x00}));
    EXPECT_EQ(track(FIRST_OWN_TRACK), (Bytes{0x00, 0x00, 0x40, 0x00, 0x00, 0x10}));
}

TEST_F(SongContextTest, DerivedStepValuesComeFromTheOptions) {
    run.settings.resolution = 96;
    run.settings.controlChangeLevel = 3;
    SongContext& song = make();
    // At resolution 96 a whole note is 4 * 96 = 384 steps, and this value is twice that.
    EXPECT_EQ(song.zeroLength, 768);
    EXPECT_EQ(song.stepThreshold, 12);    // 384 / 32
    EXPECT_EQ(song.bendStepPeriod, 12);   // 384 / 32
    EXPECT_EQ(song.tempoStepPeriod, 96);  // 384 / 4
    EXPECT_EQ(song.controlStepSize, 3);
    EXPECT_EQ(song.tempo, 120);
    EXPECT_EQ(song.rpnGap, 1);
    EXPECT_EQ(song.rhythmLevels[5], 31);
    EXPECT_EQ(song.tracks[0].defaultLength, 96);
    EXPECT_EQ(song.waveSlots[23].owner, WAVE_SLOT_FREE);
    EXPECT_EQ(song.waveforms[0].data[0], WAVE_UNDEFINED);
}

TEST_F(SongContextTest, ZeroPeriodsAreTakenAsOne) {
    run.settings.stepCheckLevel = 0;
    run.settings.pitchBendPeriod = 0;
    run.settings.tempoPeriod = 0;
    SongContext& song = make();
    // The whole note is 4 * 48 = 192 steps here. A period of 0 cannot divide it, so 1 does, and
    // the result is the whole note itself.
    EXPECT_EQ(song.stepThreshold, 192);
    EXPECT_EQ(song.bendStepPeriod, 192);
    EXPECT_EQ(song.tempoStepPeriod, 192);
}

TEST_F(SongContextTest, SsgInitialisationGoesToTracks3To5AndTakesAnEighth) {
    run.settings.compatLevel = 2;
    SongContext& song = make();
    for (const TrackState& t : song.tracks) EXPECT_EQ(t.time, 24);
    EXPECT_EQ(song.tracks[0].pendingDelta, 24);
    // The seven messages start at steps 0 to 6, so 24 - 6 = 18 steps remain after the last one.
    // The same 18 is the end marker's delta, 12 in hex, in the expected bytes below.
    EXPECT_EQ(song.tracks[4].pendingDelta, 18);  // 7 messages one step apart, then 17
    EXPECT_EQ(song.waveforms[1].data[0], WAVE_UNDEFINED);  // presets only at level 3
    for (int n : {3, 4, 5}) {
        const std::uint8_t b = static_cast<std::uint8_t>(0xB0 | n);
        const std::uint8_t c = static_cast<std::uint8_t>(0xC0 | n);
        const Bytes expected{0x00, b, 0x00, 0x01, 0x01, b, 0x20, 0x00, 0x01, c, 0x50, 0x01, b, 0x63, 0x01,
                             0x01, b, 0x62, 0x64, 0x01, b, 0x06, 0x72, 0x01, b, 0x65, 0x7F,
                             0x12, static_cast<std::uint8_t>(END_MARKER | n)};
        EXPECT_EQ(track(FIRST_OWN_TRACK + n), expected) << n;
    }
    // The track after the three that are initialised has the same time but no data, hence no
    // block.
    EXPECT_EQ(finishedStore().findBlock(FIRST_OWN_TRACK + 6, 0), -1);
}

// What a track cannot hold is left out, its step kept.
TEST_F(SongContextTest, SsgInitialisationOfAnEmptyCutOrBrokenMessageStillTakesAnEighth) {
    // Deltas show where a step was kept. A refused message at the front puts C3 50 at step 1 with
    // 17 (23) left; one at the back leaves 18 (24) after it. When nothing at all is written there
    // is no end marker either.
    const struct {
        Bytes message;
        Bytes written;  // to track 3
    } cases[] = {
        {{}, {}},
        {{0xC0, 0x50, 0xB0, 0x79}, {0x00, 0xC3, 0x50, 0x18, 0x13}},  // B0 79 lacks its value
        {{0xF8, 0xC0, 0x50}, {0x01, 0xC3, 0x50, 0x17, 0x13}},        // a real-time byte
        {{0xC0, 0x50, 0xF0}, {0x00, 0xC3, 0x50, 0x18, 0x13}},        // an exclusive without its length
        {{0xFF, 0x2F, 0x00, 0xC0, 0x50}, {0x01, 0xC3, 0x50, 0x17, 0x13}},
        {{0xB0, 0x07, 0x90}, {}},  // a status byte as data
    };
    run.settings.compatLevel = 2;
    for (const auto& c : cases) {
        // The copy leaves the tail of a longer previous case in the buffer, so the length set next
        // is what keeps those bytes out of the message.
        std::copy(c.message.begin(), c.message.end(), run.settings.ssgInitMessage);
        run.settings.ssgInitLength = static_cast<int>(c.message.size());
        SongContext& song = make();
        // Track 9 gets no message but must move on by the same eighth, or the tracks would drift
        // apart.
        EXPECT_EQ(song.tracks[9].time, 24);
        EXPECT_EQ(track(FIRST_OWN_TRACK + 3), c.written);
    }
}

TEST_F(SongContextTest, ZelLevel3InstallsThePresetWaveforms) {
    run.settings.compatLevel = 3;
    SongContext& song = make();
    // Values are widened to int so they compare and print as numbers. The stored bytes are signed,
    // so 255 shows as -1.
    auto data = [&](int w, int n) { return std::vector<int>(song.waveforms[w].data, song.waveforms[w].data + n); };
    EXPECT_EQ(data(1, 16), (std::vector<int>{0, 0, 2, 2, 2, -1, 2, -1, 2, 1, 2, 102, 3, 15, 0, 127}));
    EXPECT_EQ(data(3, 10), (std::vector<int>{0, 1, 3, -1, 3, 102, 1, -1, 0, 127}));  // count 255 is 0xFF
    for (int w = 10; w <= 19; ++w) EXPECT_EQ(data(w, 11), (std::vector<int>{0, 110, 15, 0, -1, 1, 102, 2, 15, 0, 127}));
    EXPECT_EQ(data(21, 14), (std::vector<int>{0, 1, 1, 1, 12, -1, 4, -1, 4, -1, 4, -1, 0, 127}));
    EXPECT_EQ(data(2, 42).back(), 127);
    for (int w : {0, 1, 2, 3, 4, 10, 19, 20, 21}) EXPECT_EQ(song.waveforms[w].unit, 1) << w;
    for (int w : {5, 9, 22, 23}) EXPECT_EQ(song.waveforms[w].data[0], WAVE_UNDEFINED) << w;
}

TEST_F(SongContextTest, AFailedStoreLeavesNothingToWriteOrTearDown) {
    run.settings.workDir = dir.path() + "/missing/";
    run.settings.resetMessages = RESET_GM;
    run.settings.compatLevel = 3;
    // Built directly because make() expects a ready context. The directory does not exist, so the
    // store cannot create its file.
    context = std::make_unique<SongContext>(run.diagnostics, run.settings, input);
    EXPECT_EQ(run.diagnostics.errorNumber, ERR_CANNOT_CREATE_TEMP);
    EXPECT_FALSE(context->ready());
    // A GM reset would have moved the track to 12. With no store to write to, no time passes.
    EXPECT_EQ(context->tracks[0].time, 0);
    EXPECT_EQ(context->waveforms[0].unit, 1);
    context.reset();  // must not touch the missing file
}

TEST(SongContextMessages, MessageLengthByFirstByte) {
    // A length can exceed the limit, so a caller must compare the two before using the bytes. F0
    // 81 cut after the 81 reads a length of 1, giving 1 + 1 + 1 = 3, and a lone FF still counts
    // its type byte.
    const struct {
        Bytes bytes;
        int limit;
        int length;
    } cases[] = {
        {{0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 7, 7},
        {{0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, 6, 6},
        {{0x90, 0x3C, 0x64}, 3, 3},
        {{0xC0, 0x05}, 2, 2},
        {{0xE0, 0x00, 0x40}, 3, 3},
        {{0xF2, 0x00, 0x00}, 3, 3},
        {{0xF3, 0x01}, 2, 2},
        {{0xF8}, 1, 1},
        {{0x3C}, 1, 1},
        {{0xF0, 0x81, 0x00}, 3, 131},  // a two-byte length: 128 data bytes follow
        // Cut short: only the bytes given are looked at.
        {{0xF0}, 1, 1},
        {{0xFF}, 1, 2},
        {{0xF0, 0x81}, 2, 3},
        {{}, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageLength(c.bytes.data(), c.limit), c.length) << testing::PrintToString(c.bytes);
    }
}

TEST(SongContextMessages, ReadVarLenStopsAtItsLastByteOrTheLimit) {
    // Each byte adds its low seven bits, and a clear top bit ends the number: 81 00 is 1 * 128 + 0
    // = 128, with 55 left unread. If the limit comes first, the value so far is returned: 81 82
    // gives 128 + 2 = 82 in hex.
    const struct {
        Bytes bytes;
        std::int32_t value;
        int count;
    } cases[] = {
        {{0x00}, 0, 1},
        {{0x81, 0x00, 0x55}, 128, 2},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},  // never more than 4 bytes
        {{0x81, 0x82}, 0x82, 2},                          // runs into the limit
    };
    for (const auto& c : cases) {
        int count = -1;
        EXPECT_EQ(readVarLen(c.bytes.data(), static_cast<int>(c.bytes.size()), count), c.value)
            << testing::PrintToString(c.bytes);
        EXPECT_EQ(count, c.count);
    }
}

}  // namespace
}  // namespace tarvo
