// N statements with a ',': the events of a Standard MIDI File of format 0
// or 1 copied byte for byte into one MML track, or into the song, with only
// their times rescaled from the file's division to the song's resolution.
//
// The file is read into memory whole and walked with a ByteCursor, so no
// length a file declares can carry a read past its end. Every fault a file
// can hold (a cut header or track, a quantity of more than 4 bytes, an
// event or length running past the end, a division of 0, times beyond what
// a track can count) ends the import with error 39; the events already
// written stay, as they do when the file simply ends inside a track. Each
// event read consumes at least its delta byte, so every file comes to an
// end or to a fault.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "base/diagnostics.h"
#include "base/file_search.h"
#include "base/limits.h"
#include "base/messages.h"
#include "events/byte_cursor.h"
#include "events/midi_bytes.h"
#include "events/source_map.h"
#include "events/song_context.h"
#include "events/track_message.h"
#include "platform/bytes.h"
#include "platform/paths.h"
#include "song/song_interpreter.h"
#include "song/statements.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {

namespace {

// The kinds of events an import drops.
constexpr unsigned FILTER_TEXT = 1;            // X: meta events 1..15
constexpr unsigned FILTER_TEMPO = 2;           // T
constexpr unsigned FILTER_TIME_SIGNATURE = 4;  // B
constexpr unsigned FILTER_KEY_SIGNATURE = 8;   // K
constexpr unsigned FILTER_EXCLUSIVE = 16;      // E: F0 and F7
constexpr unsigned FILTER_PROGRAM = 32;        // P: program changes and bank selects
// A song sets its own tempo and signatures; an imported file's would fight them.
constexpr unsigned DEFAULT_FILTERS = FILTER_TEMPO | FILTER_TIME_SIGNATURE | FILTER_KEY_SIGNATURE;

struct FilterLetter {
    int letter;
    unsigned bit;
};
constexpr FilterLetter FILTER_LETTERS[] = {
        {'X', FILTER_TEXT},          {'T', FILTER_TEMPO},     {'B', FILTER_TIME_SIGNATURE},
        {'K', FILTER_KEY_SIGNATURE}, {'E', FILTER_EXCLUSIVE}, {'P', FILTER_PROGRAM},
};

constexpr int NAME_LIMIT = 260;  // bytes read for the name after "N:", its end included
constexpr int SONG_WIDE = 0;     // target number of an import that belongs to no track
constexpr int LAST_TARGET = MML_TRACK_COUNT;
// The writer that takes a song-wide event records this as its owning
// track, which leaves the owner byte 0: no track.
constexpr std::int32_t NO_OWNING_TRACK = -1;

// Some files carry a block of this size in front of their MThd.
constexpr std::size_t FRONT_BLOCK_SIZE = 128;
constexpr int EVENT_BUFFER_SIZE = 4000;  // status byte and everything after it
// A track chunk that starts with a data byte before any status has been seen.
constexpr std::uint8_t INITIAL_RUNNING_STATUS = STATUS_NOTE_OFF;
// Times past these are refused rather than wrapped: a track counts its
// steps up to MAX_TRACK_TIME, and holding the source time within int32
// keeps the product with any resolution inside int64.
constexpr std::int64_t MAX_SOURCE_TIME = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t MAX_STEP_TIME = MAX_TRACK_TIME;

// A byte taken that already closed the statement.
bool closesStatement(int c) { return c == SEMICOLON || c == END_OF_TEXT_BYTE; }

unsigned filterBit(int letter) {
    for (const FilterLetter& filter : FILTER_LETTERS)
        if (filter.letter == letter) return filter.bit;
    return 0;
}

bool invalidFile(Diagnostics& diagnostics) {
    diagnostics.error(ERR_MIDI_FORMAT_INVALID);
    return false;
}

bool unsupportedFile(Diagnostics& diagnostics) {
    diagnostics.error(ERR_MIDI_FORMAT_UNSUPPORTED);
    return false;
}

// What follows a status byte, as far as the import cares.
struct EventShape {
    std::size_t dataLength = 0;  // bytes after the status byte
    bool dropped = false;
    bool endOfTrack = false;
};

struct ImportState {
    SongContext& ctx;
    TrackState& track;  // current during the whole import
    std::int64_t division;
    unsigned filters;
    std::uint8_t running = INITIAL_RUNNING_STATUS;  // carried from one track chunk to the next
    std::int64_t longest = 0;                       // source end time of the longest track read
    bool tooLongReported = false;
    std::uint8_t buffer[EVENT_BUFFER_SIZE] = {};

    // Steps after the track's time for a source time, the quotient truncated.
    std::int64_t steps(std::int64_t source) const { return ctx.resolution * source / division; }
    std::int64_t stepTime(std::int64_t source) const { return track.time + steps(source); }
};

bool metaDropped(std::uint8_t type, unsigned filters) {
    if (type >= META_TEXT && type <= META_TEXT_LAST) return (filters & FILTER_TEXT) != 0;
    if (type == META_TEMPO) return (filters & FILTER_TEMPO) != 0;
    if (type == META_TIME_SIGNATURE) return (filters & FILTER_TIME_SIGNATURE) != 0;
    if (type == META_KEY_SIGNATURE) return (filters & FILTER_KEY_SIGNATURE) != 0;
    return false;  // End of Track is never copied either: it ends the track
}

// sized ::= [type] length data   -- after F0, F7 (no type) and FF
// The length is measured on a copy of the cursor, so the event is then read
// whole from its first byte after the status. False when the length field
// itself is cut or longer than 4 bytes.
bool measureSizedEvent(const ByteCursor& in, std::uint8_t status, unsigned filters, EventShape& shape) {
    ByteCursor probe = in;
    std::uint8_t type = 0;
    std::uint32_t length = 0;
    if (status == STATUS_META && !probe.readU8(type)) return false;
    if (!probe.readVarLen(length)) return false;
    shape.dataLength = probe.offset() - in.offset() + length;
    if (status == STATUS_META) {
        shape.endOfTrack = type == META_END_OF_TRACK;
        shape.dropped = metaDropped(type, filters);
    } else {
        shape.dropped = (filters & FILTER_EXCLUSIVE) != 0;
    }
    return true;
}

// data ::= 0 to 2 bytes | sized   -- told by the status byte
bool measureEvent(const ByteCursor& in, std::uint8_t status, unsigned filters, EventShape& shape) {
    if (status == STATUS_SYSEX || status == STATUS_SYSEX_CONTINUATION || status == STATUS_META)
        return measureSizedEvent(in, status, filters, shape);
    // System common and real-time messages have no place in a track: read
    // over with their data bytes and dropped like filtered events.
    if (status >= STATUS_SYSTEM) {
        if (status == STATUS_MTC_QUARTER_FRAME || status == STATUS_SONG_SELECT) shape.dataLength = 1;
        else if (status == STATUS_SONG_POSITION) shape.dataLength = 2;
        shape.dropped = true;
        return true;
    }
    const auto kind = static_cast<std::uint8_t>(status & STATUS_KIND_MASK);
    const bool programFilter = (filters & FILTER_PROGRAM) != 0;
    shape.dataLength = channelDataLength(status);
    if (kind == STATUS_PROGRAM_CHANGE) shape.dropped = programFilter;
    std::uint8_t controller = 0;
    if (kind == STATUS_CONTROL_CHANGE && programFilter && in.peekU8(controller))
        shape.dropped = controller == CC_BANK_SELECT_MSB || controller == CC_BANK_SELECT_LSB;
    return true;
}

enum class Step { Next, EndOfTrack, Fault };

Step faultyEvent(Diagnostics& diagnostics) {
    invalidFile(diagnostics);
    return Step::Fault;
}

// event ::= [status] data   -- without a status byte the running status serves
Step importEvent(ImportState& state, ByteCursor& in, std::int64_t source) {
    std::uint8_t status = 0;
    if (!in.peekU8(status)) return faultyEvent(state.ctx.diagnostics);
    if ((status & STATUS_BIT) != 0) in.readU8(status);
    else status = state.running;
    if (status != STATUS_META) state.running = status;
    // emitEventAt gives channel messages the current track's channel.
    state.track.channel = static_cast<std::uint8_t>(status & CHANNEL_MASK);
    EventShape shape;
    std::string_view data;
    if (!measureEvent(in, status, state.filters, shape) || !in.readBytes(shape.dataLength, data))
        return faultyEvent(state.ctx.diagnostics);
    if (shape.endOfTrack) return Step::EndOfTrack;
    if (shape.dropped) return Step::Next;
    if (data.size() >= static_cast<std::size_t>(EVENT_BUFFER_SIZE)) {
        // Cut short, it would no longer be the message it claims to be.
        if (!state.tooLongReported) state.ctx.diagnostics.error(ERR_MESSAGE_TOO_LONG);
        state.tooLongReported = true;
        return Step::Next;
    }
    state.buffer[0] = status;
    std::copy(data.begin(), data.end(), state.buffer + 1);
    const int count = static_cast<int>(data.size()) + 1;
    if (!isOneTrackMessage(state.buffer, count)) {
        // A status byte among a channel message's data bytes: where its
        // events begin can no longer be told. A meta or exclusive event
        // that no track may hold (a wrong fixed length, 8-bit exclusive
        // data, a type from 80 on) is read over whole by its length and
        // dropped like a filtered one.
        if (status < STATUS_SYSTEM) return faultyEvent(state.ctx.diagnostics);
        return Step::Next;
    }
    const std::int32_t k = state.ctx.emitEventAt(static_cast<std::int32_t>(state.stepTime(source)), state.buffer, count);
    if (state.ctx.sourceMap != nullptr && k >= 0 && isSoundingNoteOn(state.buffer, count))
        state.ctx.sourceMap->noteOn(k, state.ctx.writers[k].lastEventPos);
    return Step::Next;
}

// track ::= "MTrk" length(4) {delta event} delta FF 2F length
// The chunk length is not trusted: the events run to their End of Track.
bool importTrack(ImportState& state, ByteCursor& in) {
    std::string_view id;
    std::uint32_t length = 0;
    if (!in.readBytes(CHUNK_ID_LENGTH, id) || id != TRACK_CHUNK_ID || !in.readU32BE(length)) return invalidFile(state.ctx.diagnostics);
    std::int64_t source = 0;
    for (;;) {
        std::uint32_t delta = 0;
        if (!in.readVarLen(delta)) return invalidFile(state.ctx.diagnostics);
        source += delta;
        if (source > MAX_SOURCE_TIME || state.stepTime(source) > MAX_STEP_TIME) return invalidFile(state.ctx.diagnostics);
        const Step step = importEvent(state, in, source);
        if (step == Step::Fault) return false;
        if (step == Step::EndOfTrack) break;
    }
    state.longest = std::max(state.longest, source);
    return true;
}

struct SourceHeader {
    int trackCount = 0;
    std::int64_t division = 0;
};

// header ::= [block of 128] "MThd" length(4) format(2) tracks(2) division(2)
// The header data is taken to be 6 bytes, whatever its length says.
bool readHeader(Diagnostics& diagnostics, ByteCursor& in, SourceHeader& header) {
    std::uint8_t first = 0;
    std::string_view bytes;
    if ((!in.peekU8(first) || first != HEADER_CHUNK_ID[0]) && !in.readBytes(FRONT_BLOCK_SIZE, bytes))
        return invalidFile(diagnostics);
    std::uint32_t length = 0;
    std::uint8_t formatHigh = 0, format = 0, tracksHigh = 0, tracks = 0;
    std::uint16_t division = 0;
    if (!in.readBytes(CHUNK_ID_LENGTH, bytes) || bytes != HEADER_CHUNK_ID || !in.readU32BE(length) ||
        !in.readU8(formatHigh) || !in.readU8(format))
        return invalidFile(diagnostics);
    if (formatHigh != 0 || (format != SMF_FORMAT_SINGLE_TRACK && format != SMF_FORMAT_MULTI_TRACK))
        return unsupportedFile(diagnostics);
    if (!in.readU8(tracksHigh) || !in.readU8(tracks) || !in.readU16BE(division)) return invalidFile(diagnostics);
    // SMPTE frames give no quarter note to scale by.
    if ((division & DIVISION_SMPTE_BIT) != 0) return unsupportedFile(diagnostics);
    if (division == 0) return invalidFile(diagnostics);
    // A format 0 file's one track is imported like a format 1 file's
    // tracks (songs name such files to get their events). The count's high
    // byte is not looked at.
    header.trackCount = tracks;
    header.division = division;
    return true;
}

// The file as the song names it, else under other letter case. False after
// reporting error 2.
bool loadFile(SongContext& ctx, const std::string& name, std::string& bytes) {
    std::string found;
    if (!findIgnoringCase(inBaseDirectory(ctx.settings, songNameToPath(name)), found)) {
        ctx.diagnostics.error(ERR_CANNOT_OPEN_FILE, name.c_str());
        return false;
    }
    PagedStream stream(&ctx.diagnostics);
    if (stream.openRead(found) != 0) return false;
    if (stream.length > MAX_IMPORT_BYTES) ctx.diagnostics.stopTooMuchData();
    bytes.reserve(static_cast<std::size_t>(stream.length));
    for (int c = stream.getChar(); !stream.atEnd; c = stream.getChar()) bytes.push_back(static_cast<char>(c));
    return true;
}

void importMidiFile(SongContext& ctx, const std::string& name, int target, unsigned filters) {
    std::string file;
    if (!loadFile(ctx, name, file)) return;
    // A file of events that are all filtered out adds nothing to the song,
    // so the reading counts as work of pass 2 (a loop of jumps may import
    // it again and again).
    ctx.spendWork(FILE_OPEN_WORK + static_cast<std::int64_t>(file.size()));
    ByteCursor in(file);
    SourceHeader header;
    if (!readHeader(ctx.diagnostics, in, header)) return;
    TrackState& track = ctx.tracks[target == SONG_WIDE ? 0 : target - 1];
    ctx.current = &track;
    const std::uint8_t channel = track.channel;
    if (target == SONG_WIDE) track.trackIndex = NO_OWNING_TRACK;
    ImportState state{ctx, track, header.division, filters};
    bool complete = true;
    for (int i = 0; i < header.trackCount && complete; ++i) complete = importTrack(state, in);
    if (complete && target != SONG_WIDE) {
        // The track goes on after the imported music. importTrack has held
        // every source time within the step range.
        ctx.writePlaceholder();
        advanceTrack(ctx.diagnostics, track, state.steps(state.longest));
    }
    if (target == SONG_WIDE) track.trackIndex = 0;
    track.channel = channel;
}

// name ::= {byte}   -- up to the ',' or ';' that ends it, blanks included;
// the ending, or 0 at the end of the text or when no ending came in time
int readName(ExpansionStream& in, std::string& name) {
    for (int read = 0; read < NAME_LIMIT; ++read) {
        const int c = in.getChar();
        if (in.atEnd) return 0;
        if (c == ',' || c == SEMICOLON) return c;
        name.push_back(static_cast<char>(c));
    }
    return 0;
}

// filters ::= {letter [number]} ';'   -- a number 0 takes the letter back
// False when the statement has been dropped.
bool readFilters(SongInterpreter& interp, unsigned& filters) {
    ExpansionStream& in = interp.input();
    for (;;) {
        const int c = toUpper(nextNonBlank(in));
        if (in.atEnd) return false;
        if (closesStatement(c)) return true;
        const unsigned bit = filterBit(c);
        if (bit == 0) {
            interp.diagnostics().error(ERR_UNDEFINED_CHAR, c);
            interp.discardStatement();
            return false;
        }
        filters |= bit;
        if (readNumber(in) == 0) filters &= ~bit;
    }
}

}  // namespace

// import ::= name ',' number [',' filters] ';'   include ::= ';'
void midiImportStatement(SongInterpreter& interp) {
    ExpansionStream& in = interp.input();
    // The source map puts every note of the file at the statement.
    if (SongContext* ctx = interp.context(); ctx != nullptr && ctx->sourceMap != nullptr)
        ctx->sourceMap->markLastByte(in);
    std::string name;
    const int ending = readName(in, name);
    if (ending == SEMICOLON || in.atEnd) return;
    if (ending != ',') {
        // Pass 1 turns such a statement into an empty one; it is dropped
        // here in the same way.
        interp.diagnostics().error(ERR_SYNTAX);
        interp.discardStatement();
        return;
    }
    const std::int32_t target = readNumber(in);
    if (target == NO_NUMBER || target < SONG_WIDE || target > LAST_TARGET) {
        interp.diagnostics().error(ERR_NUMBER_RANGE);
        interp.discardStatement();
        return;
    }
    unsigned filters = DEFAULT_FILTERS;
    if (expectChar(in, ',')) {
        if (!readFilters(interp, filters)) return;
    } else if (!expectChar(in, SEMICOLON) && !expectChar(in, END_OF_TEXT_BYTE)) {
        interp.diagnostics().error(ERR_SYNTAX);
        interp.discardStatement();
        return;
    }
    if (SongContext* ctx = interp.context()) importMidiFile(*ctx, name, target, filters);
}

}  // namespace tarvo
