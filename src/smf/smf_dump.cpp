/*
 * Decodes a MIDI file into one line of text per event and, when a sink is given, also hands it the
 * events as data. Dumper goes from header to chunks, tracks and events on cursors over the same
 * bytes; each step returns false once fail has stored the error, and run then returns what was
 * listed so far. The track number and tick time are kept in members so that tell can attach them
 * to each event. A sink that takes the listing gets the event lines itself, and the result's
 * listing then stays empty.
 */
#include "smf/smf_dump.h"

#include <cstdio>
#include <string>

#include "events/midi_bytes.h"
#include "platform/console.h"

namespace tarvo {

namespace {

// Long data is cut in the listing; the length stays in the decoded name.
constexpr std::size_t SHOWN_DATA_BYTES = 16;
// Counts bytes of the stored text, not characters shown: one escaped byte takes four characters in
// the listing.
constexpr std::size_t SHOWN_TEXT_BYTES = 32;

std::string hex(std::uint8_t byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// Adds to whatever the line already holds, with a space before each byte except at the very start
// of an empty line. With 20 bytes and a limit of 16 it writes 16 pairs and then " ...".
void appendHex(std::string& line, std::string_view bytes, std::size_t limit) {
    for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
        if (!line.empty()) line += ' ';
        line += hex(static_cast<std::uint8_t>(bytes[i]));
    }
    if (bytes.size() > limit) line += " ...";
}

// The backslash is left out because it starts the escapes; shown bare, it could not be told from
// one.
bool isPlainAscii(std::uint8_t c) {
    return c >= 0x20 && c < 0x7F && c != '\'' && c != '"' && c != ';' && c != '\\';
}

// One character of a text event in UTF-8, or "" when it is no whole
// character of its kind. A CP932 pair the converter cannot take comes back
// as its own bytes, which are never valid UTF-8.
std::string wholeCharacter(std::string_view bytes, SongText kind) {
    // A one-byte character always gives "", which sends it to the ASCII test in readableText.
    if (bytes.size() < 2) return "";
    // Copied without a check, since this kind is chosen for the text as a whole.
    if (kind == SongText::Utf8) return std::string(bytes);
    std::string converted = cp932ToUtf8(bytes);
    return isValidUtf8(converted) ? converted : "";
}

enum class TextShown { Listing, ChunkId, Plain };

// Printable ASCII as it is; in the listing quotes, ';' and '\' escaped, so
// a listing can sit in a song's comment statement. A text event's other
// characters are read as UTF-8 when the whole text is valid UTF-8, else as
// CP932, and shown in UTF-8; control codes and bytes of no whole character
// are escaped, and so is everything but ASCII in a chunk id.
std::string readableText(std::string_view text, std::size_t limit, TextShown how) {
    // Decided once from the whole text, before any cut, so the limit cannot change how the
    // characters are read.
    const SongText kind = songTextKind(text);
    std::string shown;
    std::size_t i = 0;
    while (i < text.size() && i < limit) {
        std::size_t length = characterLength(text.substr(i), kind);
        // With a limit of 32, a three-byte character starting at byte 30 would end at 33, so the
        // loop stops at 30 and the dots are added below.
        if (i + length > limit) break;  // a character cut by the limit goes with the rest
        // For a chunk id the character is left empty on purpose, so that each byte goes through
        // the ASCII test on its own.
        std::string character = how == TextShown::ChunkId ? "" : wholeCharacter(text.substr(i, length), kind);
        if (character.empty()) {
            auto c = static_cast<std::uint8_t>(text[i]);
            bool plain = how == TextShown::Plain ? c >= 0x20 && c < 0x7F : isPlainAscii(c);
            character = plain ? std::string(1, static_cast<char>(c)) : "\\x" + hex(c);
            // Only the first byte has been shown, so only that one is stepped over; the second
            // byte of a failed pair is then looked at afresh and may come out as plain ASCII.
            length = 1;
        }
        shown += character;
        i += length;
    }
    // i counts source bytes, so this is true exactly when the loop stopped before the end of the
    // text.
    if (i < text.size()) shown += "...";
    return shown;
}

std::string quotedText(std::string_view text, TextShown how = TextShown::Listing) {
    return "'" + readableText(text, SHOWN_TEXT_BYTES, how) + "'";
}

// Expects the status with its channel bits masked off. With the other six channel kinds named, the
// default is left to pitch bend.
const char* channelMessageName(std::uint8_t kind) {
    switch (kind) {
        case STATUS_NOTE_OFF: return "NoteOff";
        case STATUS_NOTE_ON: return "NoteOn";
        case STATUS_POLY_PRESSURE: return "PolyPressure";
        case STATUS_CONTROL_CHANGE: return "Control";
        case STATUS_PROGRAM_CHANGE: return "Program";
        case STATUS_CHANNEL_PRESSURE: return "ChannelPressure";
        default: return "PitchBend";
    }
}

// A null result is no error: it tells metaName that the type is not one of these texts and to try
// the others.
const char* textMetaName(std::uint8_t type) {
    switch (type) {
        case META_TEXT: return "Text";
        case META_COPYRIGHT: return "Copyright";
        case META_TRACK_NAME: return "TrackName";
        case META_INSTRUMENT: return "Instrument";
        case META_LYRIC: return "Lyric";
        case META_MARKER: return "Marker";
        case META_CUE_POINT: return "Cue";
        default: return nullptr;
    }
}

// System messages other than sysex and meta: data length and name.
int systemDataLength(std::uint8_t status) {
    // These messages carry no length field in the file, so the count must come from the status.
    // Statuses not named here count as having no data.
    if (status == STATUS_MTC_QUARTER_FRAME || status == STATUS_SONG_SELECT) return 1;
    return status == STATUS_SONG_POSITION ? 2 : 0;
}

std::string systemName(std::uint8_t status) {
    switch (status) {
        case STATUS_MTC_QUARTER_FRAME: return "MtcQuarterFrame";
        case STATUS_SONG_POSITION: return "SongPosition";
        case STATUS_SONG_SELECT: return "SongSelect";
        case STATUS_TUNE_REQUEST: return "TuneRequest";
        default: return "System 0x" + hex(status);
    }
}

std::string tempoText(std::string_view data) {
    std::uint32_t us = 0;
    // Most significant byte first: 07 A1 20 gives 500000, shown as "Tempo 500000 us 120 bpm". The
    // cast keeps bytes from 80 up from turning negative where char is signed.
    for (char c : data) us = us << 8 | static_cast<std::uint8_t>(c);
    std::string text = "Tempo " + std::to_string(us) + " us";
    // A tempo of 0 is still listed, but without bpm, which would need a division by zero.
    if (us != 0) text += " " + decimalText(static_cast<double>(MICROSECONDS_PER_MINUTE) / us) + " bpm";
    return text;
}

// Reads four bytes without checking, so metaName must have tested the size. 06 03 24 08 gives
// "TimeSignature 6/8 clocks 36 32nds 8".
std::string timeSignatureText(std::string_view data) {
    auto at = [&](std::size_t i) { return static_cast<unsigned>(static_cast<std::uint8_t>(data[i])); };
    // The denominator is stored as a power of two. A shift of 32 or more is undefined where
    // unsigned long has 32 bits, so such exponents are shown as they are, for example 2^40.
    std::string denominator = at(1) < 32 ? std::to_string(1UL << at(1)) : "2^" + std::to_string(at(1));
    return "TimeSignature " + std::to_string(at(0)) + "/" + denominator + " clocks " + std::to_string(at(2)) +
           " 32nds " + std::to_string(at(3));
}

// Both tables run from seven flats to seven sharps, so index 7 is no accidentals. FD 00 means -3,
// index 4, and gives "KeySignature Eb major sf -3"; FD 01 gives C minor from the same index.
std::string keySignatureText(std::string_view data) {
    static const char* const majorKeys[] = {"Cb", "Gb", "Db", "Ab", "Eb", "Bb", "F", "C",
                                            "G",  "D",  "A",  "E",  "B",  "F#", "C#"};
    static const char* const minorKeys[] = {"Ab", "Eb", "Bb", "F",  "C",  "G",  "D", "A",
                                            "E",  "B",  "F#", "C#", "G#", "D#", "A#"};
    constexpr int MAX_ACCIDENTALS = 7;
    int sharps = static_cast<std::int8_t>(data[0]);
    bool minor = data[1] != 0;
    std::string text = "KeySignature";
    // Keeps the index within 0 to 14. Other values get no key name, but the number is still
    // listed.
    if (sharps >= -MAX_ACCIDENTALS && sharps <= MAX_ACCIDENTALS)
        text += std::string(" ") + (minor ? minorKeys : majorKeys)[sharps + MAX_ACCIDENTALS];
    return text + (minor ? " minor" : " major") + " sf " + std::to_string(sharps);
}

std::string metaName(std::uint8_t type, std::string_view data) {
    std::string length = " len " + std::to_string(data.size());
    if (const char* name = textMetaName(type)) return name + length + " " + quotedText(data);
    if (type == META_END_OF_TRACK) return data.empty() ? "EndOfTrack" : "EndOfTrack" + length;
    // The three decoders index their data directly, so each is reached only with the exact size.
    // The same types with another size fall through to the lines below, which show just the name
    // and length.
    if (type == META_TEMPO && data.size() == static_cast<std::size_t>(META_TEMPO_DATA_LENGTH)) return tempoText(data);
    if (type == META_TIME_SIGNATURE && data.size() == static_cast<std::size_t>(META_TIME_SIGNATURE_DATA_LENGTH)) return timeSignatureText(data);
    if (type == META_KEY_SIGNATURE && data.size() == static_cast<std::size_t>(META_KEY_SIGNATURE_DATA_LENGTH)) return keySignatureText(data);
    if (type == META_TEMPO) return "Tempo" + length;
    if (type == META_TIME_SIGNATURE) return "TimeSignature" + length;
    if (type == META_KEY_SIGNATURE) return "KeySignature" + length;
    return "Meta 0x" + hex(type) + length;
}

// Holds a view of the file and a borrowed sink; both must last until run returns.
class Dumper {
  public:
    Dumper(std::string_view file, SmfEventSink* sink)
        : file_(file), sink_(sink), keepsListing_(sink == nullptr || !sink->takesListing()) {}
    SmfDump run();

  private:
    bool header(ByteCursor& in, std::uint16_t& declaredTracks);
    bool chunk(ByteCursor& in, int& tracksSeen);
    bool track(ByteCursor in);
    bool event(ByteCursor& in, std::uint8_t& running, std::string& line, bool& endOfTrack);
    bool channelEvent(ByteCursor& in, std::uint8_t status, bool inherited, std::string& line);
    bool sizedEvent(ByteCursor& in, std::size_t start, std::uint8_t status, std::string& line, bool& endOfTrack);
    bool readLength(ByteCursor& in, std::uint32_t& value, const char* what);
    bool fail(const std::string& what, std::size_t offset);
    std::string stored(std::size_t from, std::size_t to) const;

    void tell(std::uint8_t status, std::uint8_t metaType, std::string_view data);
    // Header, track, note and error lines pass through here, so they are dropped when the sink
    // takes the listing; the sink is given only the event lines.
    void list(const std::string& text) {
        if (keepsListing_) result_.listing += text;
    }

    std::string_view file_;
    SmfEventSink* sink_;
    bool keepsListing_;
    SmfDump result_;
    // Counts from 1 and covers MTrk chunks only; skipped chunks do not use up a number.
    int track_ = 0;
    // Ticks since the start of the current track. Deltas of up to 28 bits each add up, and the sum
    // can outgrow 32 bits.
    std::uint64_t time_ = 0;
};

bool Dumper::fail(const std::string& what, std::size_t offset) {
    // The error is stored even when the listing is off, so a caller with a sink still learns why
    // reading stopped.
    result_.error = what + " at offset " + std::to_string(offset);
    list("error: " + result_.error + "\n");
    return false;
}

// The data is a view into the file's own bytes, in full, even where the printed line cuts it.
void Dumper::tell(std::uint8_t status, std::uint8_t metaType, std::string_view data) {
    if (sink_ != nullptr) sink_->event(SmfEvent{track_, time_, status, metaType, data});
}

std::string Dumper::stored(std::size_t from, std::size_t to) const {
    std::string text;
    // Cuts file_ by cursor offsets, which therefore must count from the start of the file, also
    // inside a chunk. The limit equals the size, so nothing is shortened.
    appendHex(text, file_.substr(from, to - from), to - from);
    return text;
}

SmfDump Dumper::run() {
    ByteCursor in(file_);
    std::uint16_t declaredTracks = 0;
    if (!header(in, declaredTracks)) return result_;
    int tracksSeen = 0;
    // Goes on to the end of the file whatever the header declares; a different count is worth a
    // note below, not an error.
    while (!in.atEnd()) {
        if (!chunk(in, tracksSeen)) return result_;
    }
    if (tracksSeen != declaredTracks) {
        list("note: header says " + std::to_string(declaredTracks) + " tracks, file has " +
                           std::to_string(tracksSeen) + "\n");
    }
    return result_;
}

bool Dumper::header(ByteCursor& in, std::uint16_t& declaredTracks) {
    std::string_view id;
    std::uint32_t length = 0;
    if (!in.readBytes(CHUNK_ID_LENGTH, id) || id != HEADER_CHUNK_ID)
        return fail("not a MIDI file: no MThd header", 0);
    std::size_t lengthAt = in.offset();
    if (!in.readU32BE(length)) return fail("file ends inside the header", lengthAt);
    // Longer headers are accepted and their extra bytes passed over with the body. The minimum is
    // what lets the three reads from body go without a check of their result.
    if (length < static_cast<std::uint32_t>(HEADER_DATA_LENGTH)) return fail("header length too short", lengthAt);
    ByteCursor body(std::string_view{});
    if (!in.take(length, body)) return fail("chunk length past end of file", lengthAt);
    std::uint16_t format = 0, division = 0;
    body.readU16BE(format);
    body.readU16BE(declaredTracks);
    body.readU16BE(division);
    std::string line = "header format " + std::to_string(format) + " tracks " + std::to_string(declaredTracks);
    if (division & DIVISION_SMPTE_BIT) {
        // In this form the high byte is the negative frame rate and the low byte the ticks per
        // frame: E7 28 gives 25 fps and 40 ticks.
        int frames = -static_cast<std::int8_t>(division >> 8);
        line += " division smpte " + std::to_string(frames) + " fps " + std::to_string(division & 0xFF) + " ticks";
    } else {
        line += " division " + std::to_string(division);
    }
    list(line + "\n");
    // The sink gets the raw 16 bits, before any event, so it has to test for the SMPTE form
    // itself.
    if (sink_ != nullptr) sink_->division(division);
    return true;
}

bool Dumper::chunk(ByteCursor& in, int& tracksSeen) {
    std::size_t start = in.offset();
    std::string_view id;
    std::uint32_t length = 0;
    if (!in.readBytes(CHUNK_ID_LENGTH, id) || !in.readU32BE(length))
        return fail("file ends inside a chunk header", start);
    ByteCursor body(std::string_view{});
    if (!in.take(length, body)) {
        return fail("chunk length past end of file (length " + std::to_string(length) + ", " +
                        std::to_string(in.remaining()) + " bytes left)",
                    start + CHUNK_ID_LENGTH);
    }
    // A chunk of another kind is already consumed by take, so returning true moves on to the next
    // one.
    if (id != TRACK_CHUNK_ID) {
        list("chunk " + quotedText(id, TextShown::ChunkId) + " length " + std::to_string(length) + " skipped\n");
        return true;
    }
    // The increment sits in the argument and so happens even when list drops the text. It must not
    // move behind a test of keepsListing_, as track_ and the final count depend on it.
    list("track " + std::to_string(++tracksSeen) + "\n");
    track_ = tracksSeen;
    return track(body);
}

bool Dumper::track(ByteCursor in) {
    std::uint64_t time = 0;
    std::uint8_t running = 0;  // 0: no running status yet
    bool endOfTrack = false;
    // Stops at the first End of Track; bytes left in the chunk are noted below, not decoded.
    while (!in.atEnd() && !endOfTrack) {
        std::uint32_t delta = 0;
        if (!readLength(in, delta, "delta time")) return false;
        time += delta;
        // Must be set before event runs, because tell reads it from there.
        time_ = time;
        std::string line;
        if (!event(in, running, line, endOfTrack)) return false;
        if (keepsListing_) {
            // A note at tick 480 comes out as "  480 90 3C 64 NoteOn ch1 60 100".
            result_.listing += "  " + std::to_string(time) + " " + line + "\n";
        } else {
            // The sink is never null here, given how keepsListing_ is set. It has already had the
            // same event through tell, and this line carries neither time nor line break.
            sink_->eventLine(line);
        }
    }
    if (!endOfTrack) return fail("track ends without End of Track", in.offset());
    if (!in.atEnd()) list("  note: " + std::to_string(in.remaining()) + " bytes after End of Track\n");
    return true;
}

bool Dumper::readLength(ByteCursor& in, std::uint32_t& value, const char* what) {
    std::size_t at = in.offset();
    if (in.readVarLen(value)) return true;
    // With 4 bytes at hand a quantity only fails by being too long.
    if (in.remaining() >= static_cast<std::size_t>(VLQ_MAX_BYTES))
        return fail(std::string(what) + ": variable-length quantity longer than 4 bytes", at);
    return fail(std::string(what) + " runs past end of chunk", at);
}

bool Dumper::event(ByteCursor& in, std::uint8_t& running, std::string& line, bool& endOfTrack) {
    std::size_t start = in.offset();
    std::uint8_t first = 0;
    if (!in.peekU8(first)) return fail("event missing after delta time", start);
    if ((first & STATUS_BIT) == 0) {
        // Running status: the byte is the event's first data byte.
        if (running == 0) return fail("data byte 0x" + hex(first) + " without running status", start);
        // The byte was only peeked at, so channelEvent reads it again as data.
        return channelEvent(in, running, true, line);
    }
    in.readU8(first);
    if (first < STATUS_SYSTEM) {
        running = first;
        return channelEvent(in, first, false, line);
    }
    running = 0;  // sysex, meta and system messages end running status
    return sizedEvent(in, start, first, line, endOfTrack);
}

bool Dumper::channelEvent(ByteCursor& in, std::uint8_t status, bool inherited, std::string& line) {
    std::size_t start = in.offset();
    auto kind = static_cast<std::uint8_t>(status & STATUS_KIND_MASK);
    int count = channelDataLength(kind);
    std::string_view data;
    if (!in.readBytes(count, data)) return fail("event runs past end of chunk", start);
    for (int i = 0; i < count; ++i) {
        auto byte = static_cast<std::uint8_t>(data[i]);
        // Checked before the line is built and the sink told, so a sink never gets a channel event
        // with a status byte in its data.
        if (byte & STATUS_BIT) return fail("status byte 0x" + hex(byte) + " where a data byte belongs", start + i);
    }
    // Brackets mark a status that is not stored at this place in the file but carried over from an
    // earlier event.
    line = inherited ? "[" + hex(status) + "]" : hex(status);
    appendHex(line, data, data.size());
    line += std::string(" ") + channelMessageName(kind) + " ch" + std::to_string((status & CHANNEL_MASK) + 1);
    auto value = [&](int i) { return static_cast<int>(static_cast<std::uint8_t>(data[i])); };
    // Two 7-bit halves, the low one first: 00 40 gives 64 << 7 = 8192, the centre position.
    if (kind == STATUS_PITCH_BEND) line += " " + std::to_string(value(0) | value(1) << 7);
    else
        for (int i = 0; i < count; ++i) line += " " + std::to_string(value(i));
    tell(status, 0, data);
    return true;
}

// Sysex, meta and the other system messages.
bool Dumper::sizedEvent(ByteCursor& in, std::size_t start, std::uint8_t status, std::string& line,
                        bool& endOfTrack) {
    std::uint8_t type = 0;
    std::uint32_t length = 0;
    std::string_view data;
    // Only meta events have a type byte; for the others type stays 0, and tell passes on that 0.
    if (status == STATUS_META && !in.readU8(type)) return fail("event runs past end of chunk", start);
    if (status == STATUS_META || status == STATUS_SYSEX || status == STATUS_SYSEX_CONTINUATION) {
        if (!readLength(in, length, "event length")) return false;
    } else {
        length = static_cast<std::uint32_t>(systemDataLength(status));
    }
    std::size_t dataStart = in.offset();
    if (!in.readBytes(length, data)) return fail("event runs past end of chunk", start);
    // Shows the status, the type and the length field exactly as stored. The limit of the next
    // call covers only the data, so these bytes are never cut.
    line = stored(start, dataStart);
    appendHex(line, data, SHOWN_DATA_BYTES);
    std::string lengthText = " len " + std::to_string(length);
    if (status == STATUS_SYSEX) line += " SysEx" + lengthText;
    else if (status == STATUS_SYSEX_CONTINUATION) line += " SysExF7" + lengthText;
    else if (status == STATUS_META) line += " " + metaName(type, data);
    else line += " " + systemName(status);
    endOfTrack = status == STATUS_META && type == META_END_OF_TRACK;
    tell(status, type, data);
    return true;
}

}  // namespace

SmfDump dumpSmf(std::string_view file, SmfEventSink* sink) { return Dumper(file, sink).run(); }

// With the text's own size as the limit it is not shortened the way listing texts are. Quotes and
// backslashes stay as they are, but control codes are still escaped.
std::string textAsUtf8(std::string_view text) { return readableText(text, text.size(), TextShown::Plain); }

// Rounds to two decimals and drops what is not needed: 120 gives "120", 100.5 gives "100.5".
std::string decimalText(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string shown = text;
    while (shown.back() == '0') shown.pop_back();
    // The point ends the removal of zeros, which is why 120.00 does not shrink to 12; here it goes
    // too if no decimals are left.
    if (shown.back() == '.') shown.pop_back();
    return shown;
}

}  // namespace tarvo
