/*
 * Walks a MIDI file once from front to back and stops at the first rule it breaks, returning a
 * message and the file offset. Checker::run takes the header, then one chunk per declared track;
 * each chunk goes to track, which alternates delta times and events until its bytes run out. The
 * steps share one convention: they return false only after fail has filled fault_, so callers must
 * return at once and leave the fault alone. Running status is the other shared state, reset for
 * each track and by each event that is no channel message.
 */
#include "smf/smf_check.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include "events/midi_bytes.h"
#include "smf/smf_dump.h"

namespace tarvo {

namespace {

constexpr std::uint16_t MAX_SMF_FORMAT = 2;

// Unlike the function of the same name in the listing code, this one writes the 0x prefix itself,
// so messages must not add another.
std::string hex(std::uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// What is wrong with a meta event of this type and data ("" when nothing):
// a type of fixed size with another size, a key signature of no key.
std::string metaEventFault(std::uint8_t type, std::string_view data) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    // The type's own rule is asked first; what follows only chooses the wording for data already
    // refused.
    if (metaDataFits(type, bytes, data.size())) return "";
    // A wrong size is reported as a length. Past this line the data is a key signature of full
    // size, which is what allows bytes[0] and bytes[1] to be read below.
    if (type != META_KEY_SIGNATURE || data.size() != META_KEY_SIGNATURE_DATA_LENGTH)
        return "with length " + std::to_string(data.size());
    // The first byte is signed, so F7 reads as -9 and gives "of -9 sharps, mode 0, names no key"
    // when the second byte is 0.
    return "of " + std::to_string(static_cast<std::int8_t>(bytes[0])) + " sharps, mode " + std::to_string(bytes[1]) +
           ", names no key";
}

// The index of the first byte of exclusive data that is no data byte (only
// the last may be the closing F7), or -1.
long exclusiveDataFault(std::string_view data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(data[i]);
        // The closing byte is optional and counts only in last place: 43 10 F7 gives -1, while 43
        // F7 10 gives 1. Empty data also gives -1, as the loop never runs.
        const bool closing = i + 1 == data.size() && byte == STATUS_SYSEX_CONTINUATION;
        if ((byte & STATUS_BIT) != 0 && !closing) return static_cast<long>(i);
    }
    return -1;
}

// One Checker serves one file and one run. It keeps only a view, so the file's bytes must outlive
// it.
class Checker {
  public:
    explicit Checker(std::string_view file) : file_(file) {}
    SmfFault run();

  private:
    bool header(ByteCursor& in, std::uint16_t& tracks);
    bool chunk(ByteCursor& in);
    bool track(ByteCursor in, std::size_t end);
    bool event(ByteCursor& in, bool& endOfTrack);
    bool channelEvent(ByteCursor& in, std::uint8_t status);
    bool exclusiveEvent(ByteCursor& in);
    bool metaEvent(ByteCursor& in, std::size_t start, bool& endOfTrack);
    bool length(ByteCursor& in, std::uint32_t& value, const char* what);
    // Returns false so that a caller can record the fault and leave in a single return statement.
    bool fail(std::string what, std::size_t offset) {
        fault_ = {std::move(what), offset};
        return false;
    }

    std::string_view file_;
    SmfFault fault_;
    // The status a data byte may take over: only a channel message's.
    std::uint8_t running_ = 0;
    // The end of the message for a data byte that comes while running_ is 0. It is set wherever
    // running_ is cleared and a track can still go on, so the text names the event that ended
    // running status.
    const char* noRunningStatus_ = "";
};

SmfFault Checker::run() {
    ByteCursor in(file_);
    std::uint16_t tracks = 0;
    if (!header(in, tracks)) return fault_;
    for (std::uint16_t seen = 0; seen < tracks; ++seen) {
        // Checked before chunk so that a missing track is reported as a wrong count and not as a
        // broken chunk header. With 3 declared and 2 present the fault is "file has 2 track
        // chunks, header says 3", placed at the end of the file.
        if (in.atEnd()) {
            return {"file has " + std::to_string(seen) + " track chunks, header says " + std::to_string(tracks),
                    in.offset()};
        }
        if (!chunk(in)) return fault_;
    }
    if (!in.atEnd()) {
        return {std::to_string(in.remaining()) + " bytes after the last of the " + std::to_string(tracks) +
                        " track chunks the header counts",
                in.offset()};
    }
    return {};
}

bool Checker::header(ByteCursor& in, std::uint16_t& tracks) {
    std::string_view id;
    // Short-circuiting matters here: id is compared only once 4 bytes were really read.
    if (!in.readBytes(CHUNK_ID_LENGTH, id) || id != HEADER_CHUNK_ID) return fail("not a MIDI file: no MThd header", 0);
    const std::size_t lengthAt = in.offset();
    std::uint32_t length = 0;
    if (!in.readU32BE(length)) return fail("file ends inside the header", lengthAt);
    if (length != static_cast<std::uint32_t>(HEADER_DATA_LENGTH))
        return fail("header length " + std::to_string(length) + ", not 6", lengthAt);
    const std::size_t formatAt = in.offset();
    std::uint16_t format = 0, division = 0;
    if (!in.readU16BE(format) || !in.readU16BE(tracks) || !in.readU16BE(division))
        return fail("file ends inside the header", formatAt);
    if (format > MAX_SMF_FORMAT) return fail("unknown format " + std::to_string(format), formatAt);
    // The track count sits 2 bytes after the format, hence formatAt + 2. Formats 1 and 2 may
    // declare any count, even 0, in which case run expects the file to end right after the header.
    if (format == SMF_FORMAT_SINGLE_TRACK && tracks != 1)
        return fail("format 0 with " + std::to_string(tracks) + " tracks", formatAt + 2);
    return true;
}

bool Checker::chunk(ByteCursor& in) {
    const std::size_t start = in.offset();
    std::string_view id;
    std::uint32_t size = 0;
    if (!in.readBytes(CHUNK_ID_LENGTH, id) || !in.readU32BE(size)) return fail("file ends inside a chunk header", start);
    if (id != TRACK_CHUNK_ID) return fail("no MTrk where a track chunk belongs", start);
    ByteCursor body(std::string_view{});
    // The track gets a cursor of its own over exactly size bytes, so no event in it can read into
    // the next chunk. The fault is placed at the length field, which follows the chunk id.
    if (!in.take(size, body)) {
        return fail("chunk length " + std::to_string(size) + " past end of file (" + std::to_string(in.remaining()) +
                            " bytes left)",
                    start + CHUNK_ID_LENGTH);
    }
    // Once the body is taken, in stands just past the chunk; that offset is where a missing End of
    // Track is reported.
    return track(body, in.offset());
}

bool Checker::track(ByteCursor in, std::size_t end) {
    running_ = 0;
    noRunningStatus_ = "at the start of a track";
    bool endOfTrack = false;
    while (!in.atEnd()) {
        // Tested before the next delta time is read, so the fault points at the first surplus
        // byte. A chunk that ends right after End of Track leaves the loop without coming here.
        if (endOfTrack) return fail("event after End of Track", in.offset());
        std::uint32_t delta = 0;
        if (!length(in, delta, "delta time")) return false;
        if (!event(in, endOfTrack)) return false;
    }
    // A track chunk of length 0 skips the loop and fails here too.
    return endOfTrack || fail("track ends without End of Track", end);
}

bool Checker::length(ByteCursor& in, std::uint32_t& value, const char* what) {
    const std::size_t at = in.offset();
    if (in.readVarLen(value)) return true;
    // With 4 bytes at hand a quantity only fails by being too long.
    if (in.remaining() >= static_cast<std::size_t>(VLQ_MAX_BYTES))
        return fail(std::string(what) + ": variable-length quantity longer than 4 bytes", at);
    return fail(std::string(what) + " runs past end of chunk", at);
}

bool Checker::event(ByteCursor& in, bool& endOfTrack) {
    const std::size_t start = in.offset();
    std::uint8_t status = 0;
    if (!in.peekU8(status)) return fail("event missing after delta time", start);
    // The status was only peeked at, so under running status the cursor still stands on the first
    // data byte and channelEvent reads the full count.
    if ((status & STATUS_BIT) == 0) {
        if (running_ == 0) return fail("data byte " + hex(status) + " without running status " + noRunningStatus_, start);
        return channelEvent(in, running_);
    }
    in.readU8(status);
    if (status < STATUS_SYSTEM) {
        running_ = status;
        return channelEvent(in, status);
    }
    // Cleared before the kind of event is known, because exclusive and meta events both end
    // running status.
    running_ = 0;
    if (status == STATUS_SYSEX || status == STATUS_SYSEX_CONTINUATION) {
        noRunningStatus_ = "after an exclusive message";
        return exclusiveEvent(in);
    }
    if (status == STATUS_META) {
        noRunningStatus_ = "after a meta event";
        return metaEvent(in, start, endOfTrack);
    }
    return fail("status " + hex(status) + ": a track cannot hold a system message", start);
}

bool Checker::channelEvent(ByteCursor& in, std::uint8_t status) {
    const auto count = static_cast<std::size_t>(channelDataLength(status));
    const std::size_t start = in.offset();
    std::string_view data;
    if (!in.readBytes(count, data)) return fail("event runs past end of chunk", start);
    for (std::size_t i = 0; i < count; ++i) {
        const auto byte = static_cast<std::uint8_t>(data[i]);
        // Catches a message cut short by the next one: in 90 3C 80 the byte 80 is reported, not
        // taken as a velocity.
        if (byte & STATUS_BIT) return fail("status byte " + hex(byte) + " where a data byte belongs", start + i);
    }
    return true;
}

bool Checker::exclusiveEvent(ByteCursor& in) {
    std::uint32_t size = 0;
    // The length is a variable-length quantity that counts the bytes after it, a closing F7
    // included. Zero is accepted.
    if (!length(in, size, "exclusive length")) return false;
    const std::size_t start = in.offset();
    std::string_view data;
    if (!in.readBytes(size, data)) return fail("exclusive length " + std::to_string(size) + " runs past end of chunk", start);
    const long bad = exclusiveDataFault(data);
    if (bad >= 0) {
        const auto at = static_cast<std::size_t>(bad);
        return fail("byte " + hex(static_cast<std::uint8_t>(data[at])) + " inside an exclusive message", start + at);
    }
    return true;
}

bool Checker::metaEvent(ByteCursor& in, std::size_t start, bool& endOfTrack) {
    const std::size_t typeAt = in.offset();
    std::uint8_t type = 0;
    if (!in.readU8(type)) return fail("event runs past end of chunk", start);
    if (type & STATUS_BIT) return fail("meta type " + hex(type) + " is not a data byte", typeAt);
    std::uint32_t size = 0;
    if (!length(in, size, "meta length")) return false;
    const std::size_t dataAt = in.offset();
    std::string_view data;
    if (!in.readBytes(size, data)) return fail("meta length " + std::to_string(size) + " runs past end of chunk", dataAt);
    const std::string fault = metaEventFault(type, data);
    if (!fault.empty()) return fail("meta event " + hex(type) + " " + fault, typeAt);
    // Plain assignment is enough: track refuses to read another event once this is true, so it
    // cannot be set back to false.
    endOfTrack = type == META_END_OF_TRACK;
    return true;
}

}  // namespace

SmfFault checkSmf(std::string_view file) { return Checker(file).run(); }

}  // namespace tarvo
