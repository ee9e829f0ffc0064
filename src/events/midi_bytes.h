// MIDI status and meta-event bytes, named once for the whole compiler.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {

constexpr std::uint8_t STATUS_NOTE_OFF = 0x80;
constexpr std::uint8_t STATUS_NOTE_ON = 0x90;
constexpr std::uint8_t STATUS_POLY_PRESSURE = 0xA0;
constexpr std::uint8_t STATUS_CONTROL_CHANGE = 0xB0;
constexpr std::uint8_t STATUS_PROGRAM_CHANGE = 0xC0;
constexpr std::uint8_t STATUS_CHANNEL_PRESSURE = 0xD0;
constexpr std::uint8_t STATUS_PITCH_BEND = 0xE0;
constexpr std::uint8_t STATUS_SYSEX = 0xF0;
constexpr std::uint8_t STATUS_MTC_QUARTER_FRAME = 0xF1;
constexpr std::uint8_t STATUS_SONG_POSITION = 0xF2;
constexpr std::uint8_t STATUS_SONG_SELECT = 0xF3;
constexpr std::uint8_t STATUS_TUNE_REQUEST = 0xF6;
constexpr std::uint8_t STATUS_SYSEX_CONTINUATION = 0xF7;
constexpr std::uint8_t STATUS_META = 0xFF;

// A byte with this bit set is a status byte; data bytes have it clear.
constexpr std::uint8_t STATUS_BIT = 0x80;
constexpr std::uint8_t DATA_BYTE_MAX = 0x7F;
// Channel messages carry the channel in the low nibble.
constexpr std::uint8_t STATUS_KIND_MASK = 0xF0;

// Data bytes after the status of a channel message 80..EF: only program
// change and channel pressure have one.
constexpr int channelDataLength(std::uint8_t status) {
    const auto kind = static_cast<std::uint8_t>(status & STATUS_KIND_MASK);
    return kind == STATUS_PROGRAM_CHANGE || kind == STATUS_CHANNEL_PRESSURE ? 1 : 2;
}
constexpr std::uint8_t CHANNEL_MASK = 0x0F;
// First status byte of the system messages (no channel).
constexpr std::uint8_t STATUS_SYSTEM = 0xF0;

constexpr std::uint8_t META_TEXT = 0x01;
constexpr std::uint8_t META_COPYRIGHT = 0x02;
constexpr std::uint8_t META_TRACK_NAME = 0x03;
constexpr std::uint8_t META_INSTRUMENT = 0x04;
constexpr std::uint8_t META_LYRIC = 0x05;
constexpr std::uint8_t META_MARKER = 0x06;
constexpr std::uint8_t META_CUE_POINT = 0x07;
// Types 0x01 to 0x0F are all text events, most of them without a fixed name.
constexpr std::uint8_t META_TEXT_LAST = 0x0F;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
constexpr std::uint8_t META_TEMPO = 0x51;
constexpr std::uint8_t META_TIME_SIGNATURE = 0x58;
constexpr std::uint8_t META_KEY_SIGNATURE = 0x59;
constexpr int META_TEMPO_DATA_LENGTH = 3;  // microseconds per quarter note, 24 bits

// Controllers of the parameter writes.
constexpr std::uint8_t CC_DATA_ENTRY_MSB = 0x06;
constexpr std::uint8_t CC_DATA_ENTRY_LSB = 0x26;
constexpr std::uint8_t CC_NRPN_LSB = 0x62;
constexpr std::uint8_t CC_NRPN_MSB = 0x63;
constexpr std::uint8_t CC_RPN_LSB = 0x64;
constexpr std::uint8_t CC_RPN_MSB = 0x65;
// Parameter 127/127 selects nothing, so stray data entries change nothing.
constexpr std::uint8_t RPN_NULL = 0x7F;
// RPN 0/1: fine tuning, centred at PITCH_BEND_CENTRE like a bend.
constexpr std::uint8_t RPN_FINE_TUNING_MSB = 0x00;
constexpr std::uint8_t RPN_FINE_TUNING_LSB = 0x01;
// RPN 0/0: pitch-bend sensitivity, in semitones.
constexpr std::uint8_t RPN_BEND_SENSITIVITY_MSB = 0x00;
constexpr std::uint8_t RPN_BEND_SENSITIVITY_LSB = 0x00;

// Controllers that part commands write directly.
constexpr std::uint8_t CC_MODULATION = 0x01;
constexpr std::uint8_t CC_VOLUME = 0x07;
constexpr std::uint8_t CC_PAN = 0x0A;
constexpr std::uint8_t CC_EXPRESSION = 0x0B;
// Bank select: the bank number's high and low 7 bits.
constexpr std::uint8_t CC_BANK_SELECT_MSB = 0x00;
constexpr std::uint8_t CC_BANK_SELECT_LSB = 0x20;
// Portamento: its time, and the key the next note glides from.
constexpr std::uint8_t CC_PORTAMENTO_TIME = 0x05;
constexpr std::uint8_t CC_PORTAMENTO_CONTROL = 0x54;
constexpr std::uint8_t CC_HOLD = 0x40;
constexpr std::uint8_t CC_SOSTENUTO = 0x42;
constexpr std::uint8_t CC_SOFT = 0x43;
constexpr std::uint8_t CC_REVERB = 0x5B;
constexpr std::uint8_t CC_CHORUS = 0x5D;
constexpr std::uint8_t CC_VARIATION = 0x5E;  // the celeste depth of older modules
constexpr std::uint8_t CC_MONO_ON = 0x7E;
constexpr std::uint8_t CC_POLY_ON = 0x7F;

// Pitch bend: a 14-bit value sent as two 7-bit bytes, low first, centred here.
constexpr int PITCH_BEND_CENTRE = 8192;
constexpr int PITCH_BEND_MIN = -8192;
constexpr int PITCH_BEND_MAX = 8191;
constexpr int DATA_BITS = 7;

// Data of the signature meta events: their length byte, the fixed count of
// 32nd notes in a quarter note, and the mode of a key.
constexpr std::uint8_t META_TIME_SIGNATURE_DATA_LENGTH = 4;
constexpr std::uint8_t META_KEY_SIGNATURE_DATA_LENGTH = 2;
constexpr std::uint8_t TIME_SIGNATURE_32NDS_PER_QUARTER = 8;
constexpr std::uint8_t KEY_MODE_MAJOR = 0;
constexpr std::uint8_t KEY_MODE_MINOR = 1;
constexpr int MAX_KEY_ACCIDENTALS = 7;  // sharps or flats of the keys there are

// The other meta events whose data has one layout that readers decode it by.
constexpr std::uint8_t META_SEQUENCE_NUMBER = 0x00;
constexpr std::uint8_t META_CHANNEL_PREFIX = 0x20;
constexpr std::uint8_t META_PORT = 0x21;
constexpr std::uint8_t META_SMPTE_OFFSET = 0x54;
constexpr std::size_t META_SEQUENCE_NUMBER_DATA_LENGTH = 2;  // or none: the track's own position
constexpr std::size_t META_CHANNEL_PREFIX_DATA_LENGTH = 1;
constexpr std::size_t META_PORT_DATA_LENGTH = 1;
constexpr std::size_t META_SMPTE_OFFSET_DATA_LENGTH = 5;

// Whether a meta event of this type may carry these data bytes: an event
// of one layout has its size, and a key signature names one of the keys.
// The compiler's message checks, pass 3 and the strict reader all decide
// by this, so that what the compiler accepts the reader accepts too.
constexpr bool metaDataFits(std::uint8_t type, const std::uint8_t* data, std::size_t length) {
    switch (type) {
        case META_SEQUENCE_NUMBER: return length == 0 || length == META_SEQUENCE_NUMBER_DATA_LENGTH;
        case META_END_OF_TRACK: return length == 0;
        case META_CHANNEL_PREFIX: return length == META_CHANNEL_PREFIX_DATA_LENGTH;
        case META_PORT: return length == META_PORT_DATA_LENGTH;
        case META_TEMPO: return length == META_TEMPO_DATA_LENGTH;
        case META_SMPTE_OFFSET: return length == META_SMPTE_OFFSET_DATA_LENGTH;
        case META_TIME_SIGNATURE: return length == META_TIME_SIGNATURE_DATA_LENGTH;
        case META_KEY_SIGNATURE: {
            if (length != META_KEY_SIGNATURE_DATA_LENGTH) return false;
            const int accidentals = static_cast<std::int8_t>(data[0]);
            return accidentals >= -MAX_KEY_ACCIDENTALS && accidentals <= MAX_KEY_ACCIDENTALS &&
                   data[1] <= KEY_MODE_MINOR;
        }
        default: return true;
    }
}

// Chunk ids of a Standard MIDI File.
constexpr char HEADER_CHUNK_ID[] = "MThd";
constexpr char TRACK_CHUNK_ID[] = "MTrk";
constexpr int HEADER_DATA_LENGTH = 6;
// Header formats: one track, or tracks played together.
constexpr int SMF_FORMAT_SINGLE_TRACK = 0;
constexpr int SMF_FORMAT_MULTI_TRACK = 1;
constexpr int CHUNK_ID_LENGTH = 4;
constexpr int CHUNK_LENGTH_SIZE = 4;
// Bit 15 of the division: SMPTE frames instead of ticks per quarter note.
constexpr int DIVISION_SMPTE_BIT = 0x8000;

// Tempo events give microseconds per quarter note.
constexpr std::int64_t MICROSECONDS_PER_MINUTE = 60000000;
// Keys of an octave: a note's key is octave * OCTAVE_KEYS + its pitch.
constexpr int OCTAVE_KEYS = 12;

// Variable-length quantities: 7 bits per byte, bit 7 set on all but the
// last, at most 4 bytes.
constexpr std::uint8_t VLQ_MORE = 0x80;
constexpr std::uint8_t VLQ_BITS = 0x7F;
constexpr int VLQ_MAX_BYTES = 4;
// Smallest values that need two, three and four bytes.
constexpr std::int32_t VLQ_TWO_BYTES = 0x80;
constexpr std::int32_t VLQ_THREE_BYTES = 0x4000;
constexpr std::int32_t VLQ_FOUR_BYTES = 0x200000;

// The bytes of value (0 to 0x0FFFFFFF) in its shortest form.
inline int varLenSize(std::int32_t value) {
    return 1 + (value >= VLQ_TWO_BYTES) + (value >= VLQ_THREE_BYTES) + (value >= VLQ_FOUR_BYTES);
}
// Writes value (0 to 0x0FFFFFFF) in its shortest form at out; the number
// of bytes written.
inline int putVarLen(std::int32_t value, std::uint8_t* out) {
    const int size = varLenSize(value);
    for (int shift = 7 * (size - 1); shift > 0; shift -= 7)
        *out++ = static_cast<std::uint8_t>(((value >> shift) & VLQ_BITS) | VLQ_MORE);
    *out = static_cast<std::uint8_t>(value & VLQ_BITS);
    return size;
}

// A note-on that sounds, not one of velocity 0 that ends a note: the
// message's bytes, status first.
inline bool isSoundingNoteOn(const std::uint8_t* message, int size) {
    return size == 3 && (message[0] & STATUS_KIND_MASK) == STATUS_NOTE_ON && message[2] != 0;
}

}  // namespace tarvo
