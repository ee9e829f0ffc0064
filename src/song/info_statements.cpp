// I, X and R statements: text, key signature and time signature meta events.
//
// I texts belong to the whole song and sit at time 0. X texts go to the
// track they name at its current time, or with track 0 to the song at the
// time track 1 has reached; R signatures always belong to the song, at track
// 1's time. Song text is copied byte for byte: titles and lyrics are usually
// Shift-JIS and must reach the file exactly as the author typed them.
#include <cstdint>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/messages.h"
#include "events/midi_bytes.h"
#include "events/song_context.h"
#include "part/notes.h"
#include "platform/bytes.h"
#include "song/song_interpreter.h"
#include "song/statements.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

// The text event is built in a buffer of this size: FF, the type, a length
// of at most two bytes and the text.
constexpr int TEXT_EVENT_SIZE = 512;
constexpr int MAX_TEXT_LENGTH = 508;
constexpr int TEXT_EVENT_HEAD = 2;        // FF and the type
constexpr int MAX_TEXT_LENGTH_BYTES = 2;  // as a variable-length quantity
constexpr int VLQ_SHIFT = 7;              // bits per byte of a variable-length quantity
static_assert(TEXT_EVENT_HEAD + MAX_TEXT_LENGTH_BYTES + MAX_TEXT_LENGTH <= TEXT_EVENT_SIZE);
static_assert(MAX_TEXT_LENGTH < (1 << (MAX_TEXT_LENGTH_BYTES * VLQ_SHIFT)));

constexpr int ITEM_NAME_SIZE = 512;
constexpr int SIGNATURE_NAME_SIZE = 80;

// The writer that takes a song-wide event records this as its owning track,
// which leaves the owner byte 0: no track.
constexpr std::int32_t NO_OWNING_TRACK = -1;

constexpr int TIME_SIGNATURE_EVENT_SIZE = 7;
constexpr int KEY_SIGNATURE_EVENT_SIZE = 5;
// No metronome clicks are asked for.
constexpr std::uint8_t CLOCKS_PER_CLICK = 0;
constexpr int LARGEST_DENOMINATOR_POWER = 5;  // up to 32nd notes

constexpr int PITCH_CLASSES = 12;

// Sharps (positive) or flats of the key whose tonic has the pitch class.
constexpr std::int8_t MAJOR_KEYS[PITCH_CLASSES] = {0, -5, 2, -3, 4, -1, 6, 1, -4, 3, -2, 5};
constexpr std::int8_t MINOR_KEYS[PITCH_CLASSES] = {-3, 4, -1, 6, 1, -4, 3, -2, 5, 0, -5, 2};

struct TextItem {
    const char* name;
    std::uint8_t type;
    bool information;  // accepted in I statements
    bool perTrack;     // accepted in X statements
};

constexpr TextItem TEXT_ITEMS[] = {
        {"Title", META_TRACK_NAME, true, false}, {"Track", META_TRACK_NAME, false, true},
        {"Seq", META_TRACK_NAME, false, true},   {"Copy", META_COPYRIGHT, true, true},
        {"Memo", META_TEXT, true, true},         {"Text", META_TEXT, false, true},
        {"Inst", META_INSTRUMENT, false, true},  {"Lyric", META_LYRIC, false, true},
        {"Mark", META_MARKER, false, true},      {"Que", META_CUE_POINT, false, true},
};

const TextItem* findTextItem(const char* name, bool perTrack) {
    for (const TextItem& item : TEXT_ITEMS) {
        if ((perTrack ? item.perTrack : item.information) && equalsIgnoreCase(item.name, name)) return &item;
    }
    return nullptr;
}

// A byte taken with nextNonBlank that already closed the statement: there
// is nothing left to discard, and discarding would eat the next statement.
// quoteState is still the semicolon here, as nothing has passed a quote
// through isStatementEnd.
bool closesStatement(int c) { return c == SEMICOLON || c == END_OF_TEXT_BYTE; }

// text ::= {byte} statement-end   -- keeps the first maximum bytes
int readText(PagedStream& in, std::uint8_t* buffer, int maximum) {
    int length = 0;
    for (;;) {
        const int c = in.getChar();
        if (in.atEnd || isStatementEnd(in, c)) break;
        if (length < maximum) buffer[length++] = static_cast<std::uint8_t>(c);
    }
    buffer[length] = 0;
    return length;
}

// FF type length text; the size of the event built.
int buildTextEvent(std::uint8_t* event, std::uint8_t type, const std::uint8_t* text, int length) {
    int size = 0;
    event[size++] = STATUS_META;
    event[size++] = type;
    if (length > VLQ_BITS) event[size++] = static_cast<std::uint8_t>(VLQ_MORE | (length >> VLQ_SHIFT));
    event[size++] = static_cast<std::uint8_t>(length & VLQ_BITS);
    for (int i = 0; i < length; ++i) event[size++] = text[i];
    return size;
}

// Written while track 1 stands as the current track without an owner, so
// that the extra track taking it assigns it to no track; track 1 stays
// current.
void emitSongWide(SongContext& ctx, std::int32_t time, std::uint8_t* bytes, int count) {
    TrackState& first = ctx.tracks[0];
    ctx.current = &first;
    first.trackIndex = NO_OWNING_TRACK;
    ctx.emitEventAt(time, bytes, count);
    first.trackIndex = 0;
}

// At the end of an R statement's arguments.
void expectSignatureEnd(SongInterpreter& interp) {
    if (expectChar(interp.input(), SEMICOLON)) return;
    interp.diagnostics().error(ERR_SYNTAX);
    interp.discardStatement();
}

// beat ::= number '/' number ';'
void beatSignature(SongInterpreter& interp, SongContext& ctx) {
    ExpansionStream& in = interp.input();
    const std::int32_t numerator = readNumber(in);
    if (numerator == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        interp.discardStatement();
        return;
    }
    if (!expectChar(in, '/')) {
        ctx.diagnostics.error(ERR_SYNTAX);
        interp.discardStatement();
        return;
    }
    const std::int32_t denominator = readNumber(in);
    if (denominator == NO_NUMBER) {
        ctx.diagnostics.error(ERR_NUMBER_MISSING);
        interp.discardStatement();
        return;
    }
    int power = 0;
    while (power <= LARGEST_DENOMINATOR_POWER && (1 << power) != denominator) ++power;
    if (power > LARGEST_DENOMINATOR_POWER) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        interp.discardStatement();
        return;
    }
    std::uint8_t event[TIME_SIGNATURE_EVENT_SIZE] = {STATUS_META,
                                                     META_TIME_SIGNATURE,
                                                     META_TIME_SIGNATURE_DATA_LENGTH,
                                                     static_cast<std::uint8_t>(numerator),
                                                     static_cast<std::uint8_t>(power),
                                                     CLOCKS_PER_CLICK,
                                                     TIME_SIGNATURE_32NDS_PER_QUARTER};
    emitSongWide(ctx, ctx.tracks[0].time, event, TIME_SIGNATURE_EVENT_SIZE);
    expectSignatureEnd(interp);
}

// Only '1' and a lower-case 'm' ask for minor.
std::uint8_t keyMode(int c) { return c == '1' || c == 'm' ? KEY_MODE_MINOR : KEY_MODE_MAJOR; }

// key ::= (number ',' mode | note mode) ';'
void keySignature(SongInterpreter& interp, SongContext& ctx) {
    ExpansionStream& in = interp.input();
    std::uint8_t accidentals = 0;
    int mode = 0;
    const std::int32_t number = readNumber(in);
    if (number == NO_NUMBER) {
        // The tonic is read as written: the key signature set by the ~
        // command must not bend it.
        ctx.groupFlags |= GF_NO_KEYSIG;
        const int letter = toUpper(nextNonBlank(in));
        std::int32_t pitch = readPitch(ctx, letter);
        ctx.groupFlags &= ~GF_NO_KEYSIG;
        if (pitch == NO_NUMBER) {
            ctx.diagnostics.error(ERR_NOTE_MISSING);
            if (!closesStatement(letter)) interp.discardStatement();
            return;
        }
        pitch %= PITCH_CLASSES;
        if (pitch < 0) pitch += PITCH_CLASSES;
        mode = nextNonBlank(in);
        const std::int8_t* keys = keyMode(mode) == KEY_MODE_MINOR ? MINOR_KEYS : MAJOR_KEYS;
        accidentals = static_cast<std::uint8_t>(keys[pitch]);
    } else {
        accidentals = static_cast<std::uint8_t>(number);
        const int signedAccidentals = static_cast<std::int8_t>(accidentals);
        if (signedAccidentals < -MAX_KEY_ACCIDENTALS || signedAccidentals > MAX_KEY_ACCIDENTALS) {
            ctx.diagnostics.error(ERR_NUMBER_RANGE);
            interp.discardStatement();
            return;
        }
        expectChar(in, ',');
        mode = nextNonBlank(in);
    }
    std::uint8_t event[KEY_SIGNATURE_EVENT_SIZE] = {STATUS_META, META_KEY_SIGNATURE, META_KEY_SIGNATURE_DATA_LENGTH,
                                                    accidentals, keyMode(mode)};
    emitSongWide(ctx, ctx.tracks[0].time, event, KEY_SIGNATURE_EVENT_SIZE);
    // A ';' taken as the mode character has ended the statement already.
    if (closesStatement(mode)) {
        ctx.diagnostics.error(ERR_SYNTAX);
        return;
    }
    expectSignatureEnd(interp);
}

}  // namespace

// information ::= [track ','] item ',' text statement-end   -- track: X only
void informationStatement(SongInterpreter& interp, bool perTrack) {
    ExpansionStream& in = interp.input();
    SongContext* ctx = interp.context();
    if (ctx == nullptr) {
        interp.discardStatement();
        return;
    }
    std::int32_t track = 0;
    if (perTrack) {
        track = readNumber(in);
        if (track == NO_NUMBER || track < 0 || track > MML_TRACK_COUNT) {
            interp.diagnostics().error(track == NO_NUMBER ? ERR_NUMBER_MISSING : ERR_NUMBER_RANGE);
            interp.discardStatement();
            return;
        }
        expectChar(in, ',');
    }
    char name[ITEM_NAME_SIZE];
    readWord(in, name, ITEM_NAME_SIZE);
    const TextItem* item = findTextItem(name, perTrack);
    if (item == nullptr) {
        // Zel songs carry items of their own dialect; they are dropped quietly.
        if (interp.settings().compatLevel == 0) interp.diagnostics().warning(WARN_UNDEFINED_ITEM, name);
        interp.discardStatement();
        return;
    }
    expectChar(in, ',');
    std::uint8_t text[MAX_TEXT_LENGTH + 1];
    const int length = readText(in, text, MAX_TEXT_LENGTH);
    std::uint8_t event[TEXT_EVENT_SIZE];
    const int size = buildTextEvent(event, item->type, text, length);
    if (!perTrack) {
        emitSongWide(*ctx, 0, event, size);
    } else if (track == 0) {
        emitSongWide(*ctx, ctx->tracks[0].time, event, size);
    } else {
        // The track stays current until the next P statement picks its own.
        ctx->current = &ctx->tracks[track - 1];
        ctx->emitEvent(event, size);
    }
}

// signature ::= name ',' arguments ';'
void keyBeatStatement(SongInterpreter& interp) {
    ExpansionStream& in = interp.input();
    SongContext* ctx = interp.context();
    if (ctx == nullptr) {
        interp.discardStatement();
        return;
    }
    char name[SIGNATURE_NAME_SIZE];
    readWord(in, name, SIGNATURE_NAME_SIZE);
    expectChar(in, ',');
    if (equalsIgnoreCase(name, "Beat")) {
        beatSignature(interp, *ctx);
    } else if (equalsIgnoreCase(name, "Key")) {
        keySignature(interp, *ctx);
    } else {
        interp.diagnostics().warning(WARN_UNDEFINED_ITEM, name);
        interp.discardStatement();
    }
}

}  // namespace tarvo
