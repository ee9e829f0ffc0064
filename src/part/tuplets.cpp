#include "part/tuplets.h"

#include <algorithm>
#include <cstdint>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/messages.h"
#include "events/song_context.h"
#include "events/track_state.h"
#include "part/channel_commands.h"
#include "part/notes.h"
#include "part/velocity.h"
#include "platform/bytes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

std::int32_t saturate(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -INT32_MAX, INT32_MAX));
}

void addCarry(TrackState& track) { track.fracCarry = saturate(static_cast<std::int64_t>(track.fracCarry) + track.lengthFrac); }

bool isNoteLetter(int c) { return c >= 'A' && c <= 'G'; }

// The place right after '{', with all that the diagnostics work out a
// position from: the first reading may cross line markers that the second
// one reads again.
struct TextPlace {
    int position = 0;
    int column = 0;
    int line = 0;
    int lineOffset = 0;
    long lineNumber = 0;
};

TextPlace placeOf(SongContext& ctx, ExpansionStream& in) {
    return {in.tell(), in.column, in.line, in.lineOffset, ctx.diagnostics.lineNumber};
}

void returnTo(SongContext& ctx, ExpansionStream& in, const TextPlace& place) {
    in.seek(place.position);
    in.atEnd = 0;  // the length after '}' may have read up to the end
    in.column = place.column;
    in.line = place.line;
    in.lineOffset = place.lineOffset;
    ctx.diagnostics.lineNumber = place.lineNumber;
}

// group ::= '(' ... ')'   -- only when '(' comes next
void skipParenthesised(ExpansionStream& in) {
    if (expectChar(in, '(')) skipTo(in, ')');
}

// accidentals ::= {'+' | '-' | '#' | '/'}   -- blanks between them allowed
void skipAccidentals(ExpansionStream& in) {
    int c;
    while ((c = nextNonBlank(in)) == '+' || c == '-' || c == '#' || c == '/') {
    }
    if (!in.atEnd) in.skip(-1);
}

bool acceptAfterBlanks(ExpansionStream& in, int ch) {
    skipBlanks(in);
    return expectChar(in, ch);
}

// gate ::= ['+'] ['/'] ( '(' ... ')' | number )
void skipGate(ExpansionStream& in) {
    acceptAfterBlanks(in, '+');
    acceptAfterBlanks(in, '/');
    if (acceptAfterBlanks(in, '(')) {
        skipTo(in, ')');
    } else {
        readNumber(in);
    }
}

void addLength(SongContext& ctx, std::int64_t& sum) {
    sum += readLength(ctx);
    addCarry(*ctx.current);
}

struct Scan {
    std::int64_t sum = 0;       // the lengths of the notes at the default length
    std::int32_t total = 0;     // the length the tuplet fills
    std::int32_t totalFrac = 0; // its remainder
};

// scan ::= { letter accidentals ['(' ... ')'] length | ('P' | 'R') length
//          | '^' ['(' ... ')'] length | ('O' | 'V') number | 'Q' gate | other } '}' length
// False when the text between the braces has no end before the statement's.
bool scanTuplet(SongContext& ctx, Scan& scan) {
    ExpansionStream& in = *ctx.input;
    for (;;) {
        const int c = toUpper(nextNonBlank(in));
        if (in.atEnd) return false;
        if (isNoteLetter(c)) {
            skipAccidentals(in);
            skipParenthesised(in);
            addLength(ctx, scan.sum);
            continue;
        }
        switch (c) {
            case 'P':
            case 'R': addLength(ctx, scan.sum); break;
            case '^':
                skipParenthesised(in);
                addLength(ctx, scan.sum);
                break;
            case 'O':
            case 'V': readNumber(in); break;
            case 'Q': skipGate(in); break;
            case '}':
                scan.total = readLength(ctx);
                scan.totalFrac = ctx.current->lengthFrac;
                return true;
            case ',':
            case SEMICOLON:
            case END_OF_TEXT_BYTE: return false;
            default: break;
        }
    }
}

// play ::= { note | rest | tie | '<' | '>' | 'O' number | 'V' velocity | 'Q' gate } '}' length
// The length after '}' was used by the scan; it is only read over here.
void playTuplet(SongContext& ctx) {
    ExpansionStream& in = *ctx.input;
    for (;;) {
        const int c = toUpper(nextNonBlank(in));
        if (in.atEnd) return;
        if (isNoteLetter(c)) {
            noteCommand(ctx, c);
            continue;
        }
        switch (c) {
            case '<': octaveStepCommand(ctx, -1); break;
            case '>': octaveStepCommand(ctx, +1); break;
            case 'O': octaveCommand(ctx); break;
            case 'P':
            case 'R': restCommand(ctx); break;
            case '^': tieCommand(ctx); break;
            case 'Q': gateCommand(ctx); break;
            case 'V': velocityCommand(ctx); break;
            case '}':
                ctx.inTuplet = 0;
                readLength(ctx);
                return;
            default: ctx.diagnostics.error(ERR_NOT_IN_TUPLET); break;
        }
    }
}

}  // namespace

// tuplet ::= '{' { command } '}' length
// The new default length is the total shared among the notes; its remainder
// goes into defaultLengthFrac, and the carry of readLength spreads it over
// the notes so that together they fill the total exactly.
void tupletCommand(SongContext& ctx) {
    ExpansionStream& in = *ctx.input;
    TrackState& track = *ctx.current;
    const TextPlace start = placeOf(ctx, in);
    const std::int32_t carry = track.fracCarry;
    const std::int32_t defaultLength = track.defaultLength;
    const std::int32_t defaultLengthFrac = track.defaultLengthFrac;
    Scan scan;
    const bool closed = scanTuplet(ctx, scan);
    track.fracCarry = carry;
    if (!closed) {
        ctx.diagnostics.error(ERR_TUPLET_UNCLOSED);
        return;
    }
    const std::int64_t count = defaultLength != 0 ? scan.sum / defaultLength : 0;
    if (count <= 0) {
        ctx.diagnostics.error(ERR_TUPLET_MALFORMED);
        return;
    }
    const std::int64_t newLength = scan.total / count;
    track.defaultLength = saturate(newLength);
    track.defaultLengthFrac =
        saturate((scan.totalFrac + static_cast<std::int64_t>(scan.total) * FRACTION_UNIT) / count -
                 newLength * FRACTION_UNIT);
    returnTo(ctx, in, start);
    ctx.inTuplet = TUPLET_PLAYING;
    playTuplet(ctx);
    ctx.inTuplet = 0;  // also when the text ended before '}'
    track.defaultLength = defaultLength;
    track.defaultLengthFrac = defaultLengthFrac;
}

}  // namespace tarvo
