// MIDI status and meta-event bytes, named once for the whole compiler.
#pragma once

#include <cstdint>

namespace tarvo {

// A channel status keeps its kind in the high four bits and the channel in the low four, so mask
// before comparing: 0x93 is STATUS_NOTE_ON on channel 3, counted from 0.
constexpr std::uint8_t STATUS_NOTE_OFF = 0x80;
constexpr std::uint8_t STATUS_NOTE_ON = 0x90;
constexpr std::uint8_t STATUS_POLY_PRESSURE = 0xA0;
constexpr std::uint8_t STATUS_CONTROL_CHANGE = 0xB0;
constexpr std::uint8_t STATUS_PROGRAM_CHANGE = 0xC0;
constexpr std::uint8_t STATUS_CHANNEL_PRESSURE = 0xD0;
constexpr std::uint8_t STATUS_PITCH_BEND = 0xE0;
constexpr std::uint8_t STATUS_SYSEX = 0xF0;
constexpr std::uint8_t STATUS_SYSEX_CONTINUATION = 0xF7;
constexpr std::uint8_t STATUS_META = 0xFF;

// The type byte that follows STATUS_META in a file; the data's length comes after it.
constexpr std::uint8_t META_TEXT = 0x01;
constexpr std::uint8_t META_COPYRIGHT = 0x02;
constexpr std::uint8_t META_TRACK_NAME = 0x03;
constexpr std::uint8_t META_INSTRUMENT = 0x04;
constexpr std::uint8_t META_LYRIC = 0x05;
constexpr std::uint8_t META_MARKER = 0x06;
constexpr std::uint8_t META_CUE_POINT = 0x07;
constexpr std::uint8_t META_END_OF_TRACK = 0x2F;
constexpr std::uint8_t META_TEMPO = 0x51;
constexpr std::uint8_t META_TIME_SIGNATURE = 0x58;
constexpr std::uint8_t META_KEY_SIGNATURE = 0x59;

// Chunk ids of a Standard MIDI File.
constexpr char HEADER_CHUNK_ID[] = "MThd";
constexpr char TRACK_CHUNK_ID[] = "MTrk";
// Three 16-bit numbers: format, track count and division.
constexpr int HEADER_DATA_LENGTH = 6;

}  // namespace tarvo
