// Message numbers and texts. The numbers are part of the user interface
// (users look them up in the guide), so they never change.
#pragma once

#include <span>

namespace tarvo {

enum ErrorCode : int {
    ERR_CANNOT_OPEN_FILE = 2,
    ERR_INVALID_FILE_NAME = 3,
    ERR_NO_FILE_NAME = 4,
    ERR_CANNOT_CREATE_TEMP = 5,
    ERR_OUT_OF_MEMORY = 6,
    ERR_NUMBER_MISSING = 7,
    ERR_MACRO_NUMBER_RANGE = 8,
    ERR_MACRO_NUMBER_MISSING = 9,
    ERR_MACRO_MEMORY = 10,
    ERR_MACRO_UNDEFINED = 11,
    ERR_EXTENDED_IN_ZEL = 12,
    ERR_NOTE_MISSING = 13,
    ERR_TOO_MUCH_DATA = 14,
    ERR_OUT_OF_INTERNAL_TRACKS = 15,
    ERR_CANNOT_WRITE_TEMP = 16,
    ERR_TOO_MANY_TRACKS = 17,
    ERR_UNDEFINED_IN_TIE = 18,
    ERR_NO_NOTE_BEFORE_TIE = 19,
    ERR_NUMBER_RANGE = 20,
    ERR_UNDEFINED_CHAR = 21,
    ERR_UNDEFINED_CHAR_PLAIN = 22,
    ERR_UNEXPECTED_END = 23,
    ERR_NOT_IN_TUPLET = 24,
    ERR_TUPLET_UNCLOSED = 25,
    ERR_TUPLET_MALFORMED = 26,
    ERR_REPEAT_UNCLOSED = 27,
    ERR_WAVEFORM_UNDEFINED = 28,
    ERR_NO_MORE_WAVEFORMS = 29,
    ERR_ZEL_ONLY = 30,
    ERR_NOT_IN_ZEL = 31,
    ERR_TOO_MANY = 32,
    ERR_SYNTAX = 33,
    ERR_TOO_MANY_MACROS = 34,
    ERR_MACRO_ARG_RANGE = 35,
    ERR_TOO_MANY_OF = 36,
    ERR_NESTING_TOO_DEEP = 37,
    ERR_LABEL_NOT_FOUND = 38,
    ERR_MIDI_FORMAT_INVALID = 39,
    ERR_MIDI_FORMAT_UNSUPPORTED = 40,
    ERR_NOT_WHILE_DIVIDED = 41,
    ERR_CANNOT_SYNC = 42,
    ERR_DIVISION_UNCLOSED = 43,
    ERR_DIVISION_STEPS = 44,
    ERR_MESSAGE_TOO_LONG = 45,
    ERR_EXT_MALFORMED = 46,
    ERR_EXT_NO_ARGS = 47,
    ERR_EXT_TOO_MANY_ARGS = 48,
    ERR_EXT_TOO_FEW_ARGS = 49,
    ERR_MULTI_CHANNEL = 50,
    ERR_NOT_MIDI_MESSAGE = 51,
    ERR_EXT_UNDEFINED = 52,
    ERR_DIVISION_TOO_DEEP = 53,
};
constexpr int ERROR_COUNT = 54;  // entries 0 to 53

enum WarningCode : int {
    WARN_STEP_MISMATCH = 1,
    WARN_INVALID_OPTION = 2,
    WARN_STEP_LEVEL = 3,
    WARN_SSG_TOO_LONG = 4,
    WARN_BEND_RANGE = 5,
    WARN_UNDEFINED_ITEM = 6,
    WARN_TOO_MANY_NOTES = 7,
    WARN_STRANGE_CHAR = 8,
    WARN_REPEAT_UNCLOSED = 9,
};
constexpr int WARNING_COUNT = 10;  // entries 0 to 9

// The texts, in UTF-8. A message may hold one printf conversion ("%s" or
// "%c"), a progress line several; the English text has the same ones in
// the same order.
struct MessageText {
    const char* text;     // the text users know, printed on the console
    const char* english;  // printed instead when English is asked for
};
extern const MessageText errorTexts[ERROR_COUNT];
extern const MessageText warningTexts[WARNING_COUNT];

// The progress lines of a run that have words in them; numbers and
// separators are the same in both languages and need no entry.
enum ProgressLine : int {
    PROGRESS_READING = 0,  // the source's name
    PROGRESS_EXPANDING,
    PROGRESS_INTERPRETING,
    PROGRESS_WRITING,      // the output's name
    PROGRESS_DONE,
    PROGRESS_HEADER,       // the format and the number of tracks
    PROGRESS_TRACK,        // the track's number
    PROGRESS_COUNT,
};
extern const MessageText progressTexts[PROGRESS_COUNT];

// The usage text, one line an entry, printed as printf formats without
// arguments; it lives beside the options it describes.
std::span<const MessageText> usageLines();

// Program exit codes.
constexpr int EXIT_OK = 0;
constexpr int EXIT_PASS1_FAILED = 1;
constexpr int EXIT_PASS2_FAILED = 2;
constexpr int EXIT_OUTPUT_FAILED = 3;
constexpr int EXIT_USAGE = 10;
constexpr int EXIT_FATAL = 255;

}  // namespace tarvo
