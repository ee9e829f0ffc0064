/*
 * Turns one event that is not a note into song text, returning strings and keeping no state
 * between calls. The song writer offers song-wide events to songStatement and a track's events to
 * trackTextStatement first; an empty string from either means that the event has to go through
 * partCommand instead. partCommand answers with a command or with the reason there is none, never
 * both. It picks a short command where one fits and otherwise spells out the bytes, within the
 * size one extended command holds.
 */
#include "decompile/event_commands.h"

#include <cstdio>

#include "events/midi_bytes.h"
#include "platform/bytes.h"
#include "platform/console.h"

namespace tarvo {

namespace {

constexpr std::size_t MESSAGE_MAX_BYTES = 256;   // what one *Message holds
constexpr std::size_t EXCLUSIVE_MAX_BYTES = 1024;
constexpr std::size_t STATEMENT_TEXT_MAX = 508;
constexpr std::uint8_t OLD_END_OF_FILE = 0x1A;
constexpr std::uint8_t DELETE = 0x7F;
constexpr std::uint8_t BLANK = 0x20;
constexpr long TEMPO_MIN = 1, TEMPO_MAX = 1000;
constexpr std::uint8_t CLOCKS_OF_BEAT_STATEMENT = 0;
// The largest denominator written is 1 << 5, which is 32.
constexpr int MAX_DENOMINATOR_POWER = 5;

// The cast keeps bytes from 0x80 up from turning negative where char is signed. The index is not
// checked, so the caller must know that the data reaches that far.
std::uint8_t byteAt(const std::string& data, std::size_t i) { return static_cast<std::uint8_t>(data[i]); }

std::string hexItem(std::uint8_t byte) {
    // Room for x, two digits and the terminator: byte 10 gives x0A.
    char text[5];
    std::snprintf(text, sizeof text, "x%02X", byte);
    return text;
}

// Inside the parentheses of an extended command the compiler stops at the
// first ')' and a part at the first ';', so only letters, digits and a few
// harmless marks go into a quoted run; every other byte is a number.
bool quotable(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == ' ' || c == '.' ||
           c == '-' || c == '!' || c == '?' || c == '\'' || c == '&';
}

// Gathers neighbouring quotable bytes into one run and writes it out when another byte or the end
// comes. The three bytes of Hi, give "Hi",x2C because the comma is not quotable.
std::string byteItems(const std::string& bytes) {
    std::string items, run;
    auto flush = [&] {
        // Two numbers in a row leave no run between them; without this test an empty pair of
        // quotes would be written there.
        if (run.empty()) return;
        items += (items.empty() ? "\"" : ",\"") + run + "\"";
        run.clear();
    };
    for (char c : bytes) {
        auto byte = static_cast<std::uint8_t>(c);
        if (quotable(byte)) {
            run += c;
            continue;
        }
        flush();
        items += (items.empty() ? "" : ",") + hexItem(byte);
    }
    flush();
    return items;
}

// A length of a file's event, which is read whole and so within what four
// bytes hold.
std::string lengthBytes(std::size_t length) {
    std::uint8_t bytes[VLQ_MAX_BYTES];
    const int size = putVarLen(static_cast<std::int32_t>(length), bytes);
    // The size is passed along because the bytes have no terminator and a length of 0 is itself a
    // zero byte. A length of 200 becomes the two bytes 81 48.
    return std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

std::string hexItems(const std::string& bytes) {
    std::string items;
    for (char c : bytes) items += (items.empty() ? "" : ",") + hexItem(static_cast<std::uint8_t>(c));
    return items;
}

// Texts with their letters quoted, other meta events in numbers only.
EventCommand metaMessage(const SmfOther& event) {
    const std::string head = std::string{static_cast<char>(STATUS_META), static_cast<char>(event.metaType)} +
                             lengthBytes(event.data.size());
    // The limit covers the status, type and length bytes too: 252 data bytes with a two-byte
    // length make exactly 256 and fit, 253 do not.
    if (head.size() + event.data.size() > MESSAGE_MAX_BYTES)
        return {"", "a meta event of " + std::to_string(head.size() + event.data.size()) +
                        " bytes, too long for *Message"};
    std::string items = hexItems(head);
    const bool text = event.metaType >= META_TEXT && event.metaType <= META_TEXT_LAST;
    if (!event.data.empty()) items += "," + (text ? byteItems(event.data) : hexItems(event.data));
    return {"*M(" + items + ")", ""};
}

EventCommand exclusive(const SmfOther& event) {
    const std::string& data = event.data;
    if (data.size() > EXCLUSIVE_MAX_BYTES)
        return {"", "an exclusive message of " + std::to_string(data.size()) + " bytes, too long for *F0"};
    // A closing F7 is left out of the list, and NOF7 marks data that does not end in one. Data 43
    // F7 gives *F0(x43), while 43 alone gives *F0(x43,NOF7).
    const bool closed = !data.empty() && byteAt(data, data.size() - 1) == STATUS_SYSEX_CONTINUATION;
    std::string items;
    for (std::size_t i = 0; i + (closed ? 1 : 0) < data.size(); ++i)
        items += (items.empty() ? "" : ",") + hexItem(byteAt(data, i));
    if (!closed) items += items.empty() ? "NOF7" : ",NOF7";
    return {std::string(event.status == STATUS_SYSEX ? "*F0(" : "*F7(") + items + ")", ""};
}

std::string controller(std::uint8_t number, std::uint8_t value) {
    const std::string v = std::to_string(value);
    switch (number) {
        case CC_VOLUME: return "*Vol(" + v + ")";
        case CC_PAN: return "*Pan(" + v + ")";
        case CC_EXPRESSION: return "*Exp(" + v + ")";
        case CC_MODULATION: return "*Mod(" + v + ")";
        case CC_REVERB: return "*Rev(" + v + ")";
        case CC_CHORUS: return "*Cho(" + v + ")";
        case CC_HOLD: return "*H(" + v + ")";
        case CC_SOSTENUTO: return "*Sost(" + v + ")";
        case CC_SOFT: return "*Soft(" + v + ")";
        // A controller without a command of its own is written by number: controller 5 at 64 is
        // *Con(5,64).
        default: return "*Con(" + std::to_string(number) + "," + v + ")";
    }
}

// A CP932 text: single bytes and lead bytes each followed by a trail byte.
bool isValidCp932(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<std::uint8_t>(bytes[i]);
        if (!isLeadByte(c)) {
            if (c == 0x80 || c == 0xA0 || c >= 0xFD) return false;
            continue;
        }
        // Stepping over the trail byte here keeps the loop from judging it as a character of its
        // own. A lead byte at the very end has no trail and makes the text invalid.
        if (++i >= bytes.size()) return false;
        const auto trail = static_cast<std::uint8_t>(bytes[i]);
        if (trail < 0x40 || trail == DELETE || trail > 0xFC) return false;
    }
    return true;
}

// Whether the statement can hold the text as it is: valid in the song's
// encoding, no byte that ends the statement or starts a quote, no control
// code, and not longer than a statement keeps.
bool statementText(const std::string& text, bool utf8) {
    if (text.size() > STATEMENT_TEXT_MAX) return false;
    // Testing byte by byte cannot mistake half a character for a semicolon or quote: both lie
    // below 0x40, where CP932 trail bytes start, and UTF-8 sequences use only bytes from 0x80 up.
    for (char c : text) {
        auto byte = static_cast<std::uint8_t>(c);
        if (byte < BLANK || byte == DELETE || byte == ';' || byte == '"' || byte == OLD_END_OF_FILE) return false;
    }
    return utf8 ? isValidUtf8(text) : isValidCp932(text);
}

const char* textItem(std::uint8_t type) {
    switch (type) {
        case META_TEXT: return "Text";
        case META_COPYRIGHT: return "Copy";
        case META_TRACK_NAME: return "Track";
        case META_INSTRUMENT: return "Inst";
        case META_LYRIC: return "Lyric";
        case META_MARKER: return "Mark";
        case META_CUE_POINT: return "Que";
        // Null makes both statement functions return an empty string, which leaves the event to
        // partCommand.
        default: return nullptr;
    }
}

// The T command writes 60000000 / n microseconds: only those tempos.
long exactTempo(const std::string& data) {
    if (data.size() != META_TEMPO_DATA_LENGTH) return 0;
    const long us = byteAt(data, 0) << 16 | byteAt(data, 1) << 8 | byteAt(data, 2);
    // Zero would be the divisor in the loop below.
    if (us == 0) return 0;
    // The division truncates, so each candidate is checked by computing its microseconds again.
    // 461538 gives the quotient 130, and 60000000 / 130 is 461538 again, hence T130. 461539 gives
    // 129, and none of 128 to 130 leads back to it, so the result is 0 and the tempo is written as
    // raw bytes.
    for (long n = MICROSECONDS_PER_MINUTE / us - 1; n <= MICROSECONDS_PER_MINUTE / us + 1; ++n)
        if (n >= TEMPO_MIN && n <= TEMPO_MAX && MICROSECONDS_PER_MINUTE / n == us) return n;
    return 0;
}

}  // namespace

EventCommand partCommand(const SmfOther& event, bool atStart) {
    const std::string& d = event.data;
    const auto kind = static_cast<std::uint8_t>(event.status & STATUS_KIND_MASK);
    if (event.status == STATUS_META) {
        const long tempo = event.metaType == META_TEMPO ? exactTempo(d) : 0;
        if (tempo > 0) return {"T" + std::to_string(tempo), ""};
        EventCommand command = metaMessage(event);
        // R: Beat writes other clock values; the signature still reads.
        if (event.metaType == META_TIME_SIGNATURE && d.size() == META_TIME_SIGNATURE_DATA_LENGTH &&
            byteAt(d, 1) <= MAX_DENOMINATOR_POWER && !command.text.empty()) {
            // The file stores the denominator as a power of two: data bytes 6 and 3 read as 6/8.
            command.text += " ::" + std::to_string(byteAt(d, 0)) + "/" + std::to_string(1 << byteAt(d, 1)) + "::";
        }
        return command;
    }
    if (event.status == STATUS_SYSEX || event.status == STATUS_SYSEX_CONTINUATION) return exclusive(event);
    // Has to come before the switch, whose default would report such a message as a note event.
    if (event.status >= STATUS_SYSTEM) return {"", "a system message that a track cannot hold"};
    switch (kind) {
        case STATUS_PROGRAM_CHANGE:
            // @ counts programs from 1 and the file from 0, so program 0 is @1. The *M form below
            // takes the file's number unchanged.
            if (atStart) return {"@" + std::to_string(byteAt(d, 0) + 1), ""};
            return {"*M(xC0," + std::to_string(byteAt(d, 0)) + ")", ""};
        case STATUS_CONTROL_CHANGE: return {controller(byteAt(d, 0), byteAt(d, 1)), ""};
        case STATUS_PITCH_BEND:
            // The low seven bits come first in the file. Bytes 0 and 80 make 80 * 128 = 10240, and
            // taking off the centre 8192 leaves *Pit(2048).
            return {"*Pit(" + std::to_string((byteAt(d, 0) | byteAt(d, 1) << DATA_BITS) - PITCH_BEND_CENTRE) + ")", ""};
        case STATUS_CHANNEL_PRESSURE: return {"*M(xD0," + std::to_string(byteAt(d, 0)) + ")", ""};
        case STATUS_POLY_PRESSURE:
            return {"*M(xA0," + std::to_string(byteAt(d, 0)) + "," + std::to_string(byteAt(d, 1)) + ")", ""};
        default: return {"", "a note event out of place"};
    }
}

std::string songStatement(const SmfOther& event, bool atStart, bool utf8) {
    if (event.status != STATUS_META) return "";
    const std::string& d = event.data;
    // All four data bytes must match what R: Beat writes. A signature with 24 in its third byte
    // gets an empty string here and goes into the conductor's part as *M, which keeps every byte.
    if (event.metaType == META_TIME_SIGNATURE && d.size() == META_TIME_SIGNATURE_DATA_LENGTH &&
        byteAt(d, 1) <= MAX_DENOMINATOR_POWER && byteAt(d, 2) == CLOCKS_OF_BEAT_STATEMENT &&
        byteAt(d, 3) == TIME_SIGNATURE_32NDS_PER_QUARTER) {
        return "R: Beat, " + std::to_string(byteAt(d, 0)) + "/" + std::to_string(1 << byteAt(d, 1)) + ";";
    }
    if (event.metaType == META_KEY_SIGNATURE &&
        metaDataFits(event.metaType, reinterpret_cast<const std::uint8_t*>(d.data()), d.size())) {
        // The first byte is signed, with flats below zero: FE 00 gives "R: Key, -2, 0;".
        return "R: Key, " + std::to_string(static_cast<std::int8_t>(byteAt(d, 0))) + ", " +
               std::to_string(byteAt(d, 1)) + ";";
    }
    const char* item = textItem(event.metaType);
    if (item == nullptr || !statementText(d, utf8)) return "";
    if (atStart && event.metaType == META_TRACK_NAME) return "I: Title," + d + ";";
    if (atStart && event.metaType == META_COPYRIGHT) return "I: Copy," + d + ";";
    return std::string("X: 0, ") + item + "," + d + ";";
}

std::string trackTextStatement(const SmfOther& event, int track, bool utf8) {
    const char* item = event.status == STATUS_META ? textItem(event.metaType) : nullptr;
    // The statement has no field for a time, so a later text is refused and stays in the track's
    // part.
    if (item == nullptr || event.time != 0 || !statementText(event.data, utf8)) return "";
    return "X: " + std::to_string(track) + ", " + item + "," + event.data + ";";
}

}  // namespace tarvo
