// Extended commands of part statements: '*' name '(' arguments ')'. They
// write what has no short command of its own (controllers by name, pitch
// bend, tempo and master volume, RPN and NRPN parameters, bank select with
// program change, exclusive messages with checksums, free MIDI messages and
// sound-module resets) or change the track state (Channel, Track, PTime).
//
// Names may be shortened to a minimum prefix and are searched in a fixed
// order, so a short prefix always means the same command.
#pragma once

#include <cstdint>

namespace tarvo {

class SongContext;

constexpr int EXT_NAME_SIZE = 256;  // command name, terminator included
// Numeric arguments kept from one list, and the bytes of a Message.
constexpr int EXT_ARG_CAPACITY = 256;
// Data bytes of an exclusive command (everything after its length),
// checksum bytes and the closing F7 included.
constexpr int EXCLUSIVE_DATA_CAPACITY = 1024;

// What readExtArgs returns for a list that error 46 ended before its ')'.
constexpr int EXT_ARGS_BROKEN = -1;

// The running sum of the exclusive commands' checksum items. It is not
// cleared between commands, so that one checksum can cover the data of
// several messages.

// 0 when word, letter case aside, is a prefix of name at least min
// characters long; 1 when a character differs or word is longer than name;
// -1 when word is a prefix shorter than min.
int matchCommandName(const char* word, const char* name, int min);

// Reads '(' numbers ')' from the input into buffer, the low 8 bits of
// each; returns how many were given. Errors: 47 without a list (0 is
// returned) or for '()' when n is above 0; 48 / 49 with check for more /
// fewer than n. A missing number or a list cut off by the statement end
// reports 46 and gives EXT_ARGS_BROKEN. Numbers beyond the buffer are read
// and dropped, and the count then stops at EXT_ARG_CAPACITY + 1, which no
// command takes.
int readExtArgs(SongContext& ctx, std::uint8_t (&buffer)[EXT_ARG_CAPACITY], int n, bool check);

// Reads the command after '*' from the input and performs it on the
// current track. Error 52 for a name that matches no command.
void extendedCommand(SongContext& ctx);

}  // namespace tarvo
