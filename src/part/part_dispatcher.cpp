#include "part/part_dispatcher.h"

#include <algorithm>
#include <cstdint>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/messages.h"
#include "events/song_context.h"
#include "events/voice_group.h"
#include "part/channel_commands.h"
#include "part/chords.h"
#include "part/extended_commands.h"
#include "part/glides.h"
#include "part/notes.h"
#include "part/tuplets.h"
#include "part/velocity.h"
#include "part/wave_application.h"
#include "platform/bytes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

// SongContext::repeatState.
constexpr std::int32_t REPEAT_NONE = 0;
constexpr std::int32_t REPEAT_FIRST_PASS = 1;  // inside the body, its end not reached yet
constexpr std::int32_t REPEAT_AGAIN = 2;       // playing the body again
constexpr std::int32_t REPEAT_DEFAULT_COUNT = 2;

constexpr int Y_NUMBERS = 2;      // 'Y' n,n
constexpr int AT_L_NUMBERS = 10;  // '@L' n,...,n

// The 32-bit wrap that old songs rely on, without signed overflow: C++20
// converts out-of-range values modulo 2^32.
std::int32_t wrap32(std::int64_t value) { return static_cast<std::int32_t>(value); }

bool inVoiceGroup(const SongContext& ctx) { return (ctx.groupFlags & GF_DEPTH_MASK) != 0; }

int currentTrackIndex(const SongContext& ctx) { return static_cast<int>(ctx.current - ctx.tracks); }

// At the end of the text getChar has not moved, so there is nothing to
// put back.
void putBack(PagedStream& in) {
    if (!in.atEnd) in.skip(-1);
}

bool acceptAfterBlanks(PagedStream& in, int ch) {
    skipBlanks(in);
    return expectChar(in, ch);
}

// numbers ::= number {',' number}   -- at most count numbers
void readIgnoredNumbers(PagedStream& in, int count) {
    readNumber(in);
    for (int i = 1; i < count && acceptAfterBlanks(in, ','); ++i) readNumber(in);
}

// ---------------------------------------------------------------------------
// Tracks, repeats, statement end.

// A repeat may not run over a track change or the statement end; the Zel
// mode lets it pass with a warning.
void abandonRepeat(SongContext& ctx) {
    if (ctx.repeatState == REPEAT_NONE) return;
    if (ctx.settings.compatLevel != 0) {
        ctx.diagnostics.warning(WARN_REPEAT_UNCLOSED);
    } else {
        ctx.diagnostics.error(ERR_REPEAT_UNCLOSED);
    }
    ctx.repeatState = REPEAT_NONE;
}

// nextTrack ::= ','
void nextTrack(SongContext& ctx) {
    abandonRepeat(ctx);
    if (inVoiceGroup(ctx)) {
        nextVoice(ctx);
        return;
    }
    const int next = currentTrackIndex(ctx) + 1;
    if (next >= MML_TRACK_COUNT) {
        ctx.diagnostics.error(ERR_TOO_MANY_TRACKS);
        return;
    }
    ctx.current = &ctx.tracks[next];
}

// select ::= '\T' number
void selectTrack(SongContext& ctx) {
    const std::int32_t n = readNumber(*ctx.input);
    if (ctx.repeatState != REPEAT_NONE) {
        ctx.diagnostics.error(ERR_REPEAT_UNCLOSED);
        ctx.repeatState = REPEAT_NONE;
    }
    if (inVoiceGroup(ctx)) {
        ctx.diagnostics.error(ERR_NOT_WHILE_DIVIDED);
        return;
    }
    if (n < 1 || n > MML_TRACK_COUNT) {  // also NO_NUMBER
        ctx.diagnostics.error(ERR_TOO_MANY_TRACKS);
        return;
    }
    ctx.current = &ctx.tracks[n - 1];
}

// A body of blanks only would be re-read once per count, which for a large
// count is a very long wait for nothing. Then the input is left right after
// the closing bar, as the last of those passes would leave it.
bool skipEmptyRepeatBody(SongContext& ctx, std::int32_t afterBar) {
    ExpansionStream& in = *ctx.input;
    const int column = in.column;
    const std::int32_t resume = in.tell();
    in.seek(ctx.repeatStart);
    nextNonBlank(in);
    const bool empty = in.tell() == afterBar;
    in.seek(empty ? afterBar : resume);
    in.column = column;
    return empty;
}

// repeat ::= '|' body '|' [count]
// Every pass ends at the closing bar and counts down, and a count of 1 or
// less (also a negative one) ends at the first pass, so a repeat always ends.
void repeatCommand(SongContext& ctx) {
    ExpansionStream& in = *ctx.input;
    if (ctx.repeatState == REPEAT_NONE) {
        ctx.repeatState = REPEAT_FIRST_PASS;
        ctx.repeatStart = in.tell();
        return;
    }
    const std::int32_t afterBar = in.tell();
    if (ctx.repeatState == REPEAT_FIRST_PASS) {
        ctx.repeatState = REPEAT_AGAIN;
        const std::int32_t count = readNumber(in);
        ctx.repeatCount = count == NO_NUMBER ? REPEAT_DEFAULT_COUNT : count;
    }
    if (ctx.repeatCount > INT32_MIN) --ctx.repeatCount;
    if (ctx.repeatCount > 0 && !skipEmptyRepeatBody(ctx, afterBar)) {
        // The seek leaves column and line alone: the next marker puts them
        // right. The body lies before the end, so the text goes on.
        in.seek(ctx.repeatStart);
        in.atEnd = 0;
        return;
    }
    ctx.repeatState = REPEAT_NONE;
    // The count, read again after the last pass.
    readNumber(in);
}

// comment ::= '::' text (line end | '::')   -- a single ':' means nothing
void commentCommand(SongContext& ctx) {
    ExpansionStream& in = *ctx.input;
    if (!expectChar(in, ':')) return;
    const long line = ctx.diagnostics.lineNumber;
    int previous = 0;
    for (;;) {
        const int c = in.getChar();
        if (in.atEnd) return;
        if (ctx.diagnostics.lineNumber != line || (c == ':' && previous == ':')) break;
        previous = c;
    }
    // A closing "::" leaves its second ':' to be read as a lone ':'.
    in.skip(-1);
}

struct Advance {
    int track;  // counted from 1
    std::int32_t steps;
};

void reportStepMismatch(SongContext& ctx, const Advance* listed, int count) {
    reportWithListing(ctx, DiagnosticKind::Warning, WARN_STEP_MISMATCH, [&] {
        for (int i = 0; i < count; ++i) {
            if (i > 0) ctx.diagnostics.progress(" / ");
            ctx.diagnostics.progress("%d:%ld", listed[i].track, static_cast<long>(listed[i].steps));
        }
        ctx.diagnostics.progress("\n");
    });
}

// Tracks that did not advance wrote nothing in this statement and take no
// part; each advancing track is compared with the one listed before it.
void checkSteps(SongContext& ctx) {
    Advance listed[MML_TRACK_COUNT];
    int count = 0;
    bool mismatch = false;
    for (int n = 0; n < MML_TRACK_COUNT; ++n) {
        const std::int32_t d = wrap32(static_cast<std::int64_t>(ctx.tracks[n].time) - ctx.tracks[n].lineStart);
        if (d <= 0) continue;
        if (count > 0) {
            const std::int64_t gap = static_cast<std::int64_t>(listed[count - 1].steps) - d;
            if (gap > ctx.stepThreshold || gap < -static_cast<std::int64_t>(ctx.stepThreshold)) mismatch = true;
        }
        listed[count++] = {n + 1, d};
    }
    if (mismatch) reportStepMismatch(ctx, listed, count);
}

// end ::= ';'
void endStatement(SongContext& ctx) {
    if (inVoiceGroup(ctx)) {
        // One level per statement end: a group around it stays open.
        ctx.diagnostics.error(ERR_DIVISION_UNCLOSED);
        closeGroup(ctx);
    }
    abandonRepeat(ctx);
    if ((ctx.settings.optionFlags & FLAG_HIDE_STEP_MISMATCH) != 0) return;
    checkSteps(ctx);
}

// ---------------------------------------------------------------------------
// Synchronisation (@T). syncShift is the shift the track was given by
// '@T-n' / '@T+n'; the alignments measure the statement starts without it.

// The track's statement start becomes that of track n (counted from 1).
void alignToTrack(SongContext& ctx, std::int32_t n) {
    if (n < 1 || n > MML_TRACK_COUNT) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    TrackState& t = *ctx.current;
    const std::int64_t shift = static_cast<std::int64_t>(ctx.tracks[n - 1].lineStart) - t.lineStart + t.syncShift;
    advanceTrack(ctx.diagnostics, t, shift);
    if (t.pendingDelta < 0) {
        ctx.diagnostics.error(ERR_CANNOT_SYNC);
        t.pendingDelta = 0;
    }
    t.lineStart = wrap32(t.lineStart + shift);
    t.fracCarry = 0;
}

// Times stay within MAX_TRACK_TIME either way (advanceTrack), so every
// shift that is taken fits 32 bits.
void shiftTrack(SongContext& ctx, TrackState& t, std::int32_t n) {
    const std::int64_t move = static_cast<std::int64_t>(n) - t.syncShift;
    if (t.pendingDelta + move < 0) {
        ctx.diagnostics.error(ERR_CANNOT_SYNC);
        return;
    }
    advanceTrack(ctx.diagnostics, t, move);
    t.syncShift = wrap32(move);
}

// The latest statement start of all tracks, not before 0.
std::int64_t latestStart(const SongContext& ctx) {
    std::int64_t latest = 0;
    for (const TrackState& t : ctx.tracks)
        latest = std::max(latest, static_cast<std::int64_t>(t.lineStart) - t.syncShift);
    return latest;
}

// Leaves pendingDelta negative for the caller to report.
void alignToStart(SongContext& ctx, TrackState& t, std::int64_t start) {
    const std::int64_t move = t.syncShift + start - t.lineStart;
    advanceTrack(ctx.diagnostics, t, move);
    t.lineStart = wrap32(t.syncShift + start);
    t.fracCarry = 0;
}

void alignAllTracks(SongContext& ctx) {
    const std::int64_t start = latestStart(ctx);
    bool failed = false;
    for (TrackState& t : ctx.tracks) {
        alignToStart(ctx, t, start);
        if (t.pendingDelta < 0) {
            t.pendingDelta = 0;
            failed = true;
        }
    }
    if (failed) ctx.diagnostics.error(ERR_CANNOT_SYNC);
}

// sync ::= '@T' ( number | '+' number | '#' | )
void syncCommand(SongContext& ctx) {
    if (inVoiceGroup(ctx)) {
        ctx.diagnostics.error(ERR_NOT_WHILE_DIVIDED);
        return;
    }
    ExpansionStream& in = *ctx.input;
    TrackState& t = *ctx.current;
    const std::int32_t n = readNumber(in);
    if (n != NO_NUMBER && n >= 0) {
        alignToTrack(ctx, n);
    } else if (n != NO_NUMBER) {
        shiftTrack(ctx, t, n);
    } else {
        const int c = nextNonBlank(in);
        if (c == '+') {
            const std::int32_t m = readNumber(in);
            if (m == NO_NUMBER) {
                ctx.diagnostics.error(ERR_NUMBER_MISSING);
            } else {
                shiftTrack(ctx, t, m);
            }
        } else if (c == '#') {
            alignAllTracks(ctx);
        } else {
            putBack(in);
            alignToStart(ctx, t, latestStart(ctx));
        }
    }
    if (t.pendingDelta < 0) {
        t.pendingDelta = 0;
        ctx.diagnostics.error(ERR_CANNOT_SYNC);
    }
}

// ---------------------------------------------------------------------------
// The command table.

// at ::= '@' ( 'V' | '<' | '>' | 'P' | 'D' | 'T' | 'L' | 'R' | '~' | '!' | '*' ) ... | '@' number
void atCommand(SongContext& ctx) {
    ExpansionStream& in = *ctx.input;
    const int c = toUpper(nextNonBlank(in));
    switch (c) {
        case 'V': velocityCommand(ctx); break;
        case '<': velocityStepCommand(ctx, -1); break;
        case '>': velocityStepCommand(ctx, +1); break;
        case 'P': panCommand(ctx); break;
        case 'D': rhythmDetuneCommand(ctx); break;
        case 'T': syncCommand(ctx); break;
        case 'L': readIgnoredNumbers(in, AT_L_NUMBERS); break;
        case 'R':
        case '~': readNumber(in); break;
        case '!':
        case '*': break;
        default:
            putBack(in);
            programCommand(ctx);
            break;
    }
}

// backslash ::= '\' ( '(' | 'W' | 'Z' | 'T' ) ...
void backslashCommand(SongContext& ctx) {
    ExpansionStream& in = *ctx.input;
    const int c = toUpper(nextNonBlank(in));
    if (in.atEnd) return;
    switch (c) {
        case '(': chordCommand(ctx); break;
        case 'W': waveformCommand(ctx); break;
        case 'Z': zeroLengthCommand(ctx); break;
        case 'T': selectTrack(ctx); break;
        default: ctx.diagnostics.warning(WARN_STRANGE_CHAR, c); break;
    }
}

// command ::= letter arguments | prefix letter arguments
// True at the statement's end.
bool dispatch(SongContext& ctx, int c) {
    switch (c) {
        case 'A':
        case 'B':
        case 'C':
        case 'D':
        case 'E':
        case 'F':
        case 'G': noteCommand(ctx, c); break;
        case 'P':
        case 'R': restCommand(ctx); break;
        case '^': tieCommand(ctx); break;
        case '&': slurCommand(ctx); break;
        case 'L': defaultLengthCommand(ctx); break;
        case 'Q': gateCommand(ctx); break;
        case '~': keySignatureCommand(ctx); break;
        case 'V': velocityCommand(ctx); break;
        case 'O': octaveCommand(ctx); break;
        case '<': octaveStepCommand(ctx, -1); break;
        case '>': octaveStepCommand(ctx, +1); break;
        case 'X': expressionCommand(ctx); break;
        case 'T': tempoCommand(ctx); break;
        case '_': bendToCommand(ctx); break;
        case '$': portamentoCommand(ctx); break;
        case '%': bendGlideCommand(ctx); break;
        case '{': tupletCommand(ctx); break;
        case '[': openGroup(ctx); break;
        case ']': closeGroup(ctx); break;
        case '*': extendedCommand(ctx); break;
        case '@': atCommand(ctx); break;
        case '\\': backslashCommand(ctx); break;
        case ',': nextTrack(ctx); break;
        case SEMICOLON: endStatement(ctx); return true;
        case '|': repeatCommand(ctx); break;
        case ':': commentCommand(ctx); break;
        case '!': readNumber(*ctx.input); break;
        case DOUBLE_QUOTE: break;
        case 'Y': readIgnoredNumbers(*ctx.input, Y_NUMBERS); break;
        default: ctx.diagnostics.warning(WARN_STRANGE_CHAR, c); break;
    }
    return false;
}

}  // namespace

// part ::= { command } ';'
int runPart(SongContext& ctx) {
    for (TrackState& t : ctx.tracks) t.lineStart = t.time;
    ctx.current = &ctx.tracks[0];
    ExpansionStream& in = *ctx.input;
    for (;;) {
        // Repeats and the jumps around a statement come back here.
        ctx.spendWork();
        const int c = nextNonBlank(in);
        if (in.atEnd) {
            // No statement follows that could close them.
            freeOpenGroups(ctx);
            return 1;
        }
        if (dispatch(ctx, toUpper(c))) return 0;
    }
}

}  // namespace tarvo
