// The bounds that keep a run's time, memory and disk in proportion to what
// the song can produce, whatever its text. Passing one ends the run at once
// with error 14 (too much data to process) and exit code 255, as a full
// event store does: no MIDI file is written.
#pragma once

#include <cstdint>

namespace tarvo {

// The fuzz targets run instrumented, twenty to forty times slower than the
// program: there the bounds on sizes and work are a sixty-fourth, so that a run
// that reaches one still ends well inside the fuzzer's time limit.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr std::int32_t LIMIT_DIVISOR = 64;
#else
constexpr std::int32_t LIMIT_DIVISOR = 1;
#endif

// The latest time in steps that a track or an event may reach: the largest
// delta that a variable-length quantity of four bytes holds. With every
// event between 0 and this time, no delta between two events, in the event
// store or in the file, can outgrow its encoding. At the default resolution
// it is some 5.5 million quarter notes.
constexpr std::int32_t MAX_TRACK_TIME = 0x0FFFFFFF;

// The expanded text that pass 1 may write: far more than the largest songs
// expand to, more than pass 2 could read without filling the event store or
// passing its work limit below, and well inside the int offsets of the
// streams.
constexpr std::int32_t MAX_EXPANSION_BYTES = 32 * 1024 * 1024 / LIMIT_DIVISOR;

// The largest source file, main or included, that pass 1 reads. A song's
// bytes become its expansion about one for one, so a larger file could not
// be expanded anyway; it is refused by its size before a byte of it is read.
constexpr std::int64_t MAX_SOURCE_BYTES = MAX_EXPANSION_BYTES;

// The MIDI file that an N statement may import, which is read into memory
// whole: three times what the event store can hold.
constexpr std::int32_t MAX_IMPORT_BYTES = 32 * 1024 * 1024;

// Work that a pass may do beyond what its output accounts for. Pass 1 reads
// the main file, macro text and included files, which a song can have read
// any number of times, and writes the expansion; pass 2 reads the expansion
// (and follows curves and waveforms) and writes the event store. A song gets
// FREE_WORK for nothing and the given amount for every byte written: plenty
// for any song that makes music, while a loop of jumps, repeats, macro calls
// or includes, or a file of megabytes, that writes next to nothing comes to
// an end in a fraction of a second instead of going round for hours.
constexpr std::int64_t FREE_WORK = 16 * 1024 * 1024 / LIMIT_DIVISOR;
// What opening a file (an include, an import) counts, in bytes read: about
// what the system takes for it, so that a tree of includes of empty files
// or a loop of imports is no cheaper than reading.
constexpr std::int64_t FILE_OPEN_WORK = 4096;
constexpr std::int64_t READ_WORK_PER_BYTE = 2;    // source and macro bytes read per expanded byte
constexpr std::int64_t SONG_WORK_PER_BYTE = 8;    // expanded text read per stored byte

// Diagnostics one run may print. A few bytes of a song can repeat an error
// without end (a repeat or a macro that calls itself around a bad command)
// and print hundreds of megabytes; past this many, error 14 takes the place
// of the next one and the run ends.
constexpr long DIAGNOSTIC_LIMIT = 65536;


}  // namespace tarvo
