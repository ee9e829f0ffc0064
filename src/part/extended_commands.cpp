#include "part/extended_commands.h"

#include <cstddef>
#include <cstring>
#include <iterator>

#include "base/diagnostics.h"
#include "base/messages.h"
#include "events/changes.h"
#include "events/controllers.h"
#include "events/midi_bytes.h"
#include "events/song_context.h"
#include "events/track_message.h"
#include "events/voice_group.h"
#include "part/change_args.h"
#include "platform/bytes.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"

namespace tarvo {


namespace {

constexpr int MONO_VOICES = 1;  // mono mode's value: one voice per channel
constexpr int POLY_VALUE = 0;


constexpr int CHANNEL_COUNT = 16;
constexpr std::int32_t NO_REPEAT = 0;  // SongContext::repeatState outside a repeat

// Bank select and program change go just before the current time, so that
// a note starting there already sounds with the new program.
constexpr std::int32_t BANK_MSB_LEAD = 3;
constexpr std::int32_t BANK_LSB_LEAD = 2;
constexpr std::int32_t PROGRAM_LEAD = 1;
constexpr int PROG_MAX_ARGS = 3;

// RPN / NRPN: msb, lsb, data and optionally the data LSB.
constexpr int PARAMETER_ARGS = 3;
constexpr int PARAMETER_ARGS_WITH_LSB = 4;

// F7 also closes an exclusive message.
constexpr std::uint8_t END_OF_EXCLUSIVE = STATUS_SYSEX_CONTINUATION;
// SR sums from here: the bytes before are the maker, device, model and
// command, which the receiver does not count.
constexpr int ADDRESS_SUM_START = 4;
constexpr int CHECKSUM_MODULUS = 128;
constexpr std::int32_t BYTE_VALUE_MAX = 0xFF;
constexpr int ITEM_WORD_SIZE = 8;  // longest item word (NOF7) and room to tell a longer one
// Status, the data count (two bytes hold up to 16383) and the data.
constexpr int EXCLUSIVE_EVENT_SIZE = 1 + 2 + EXCLUSIVE_DATA_CAPACITY;

// Pattern entry where a change puts its value.
constexpr std::int16_t VALUE_MARK = -1;
constexpr std::int16_t PITCH_BEND_PATTERN[] = {STATUS_PITCH_BEND, VALUE_MARK, 0};
constexpr std::int16_t TEMPO_PATTERN[] = {STATUS_META, META_TEMPO, META_TEMPO_DATA_LENGTH, VALUE_MARK, 0, 0};
// Universal real-time exclusive to every device: master volume, LSB 0.
constexpr std::int16_t MASTER_VOLUME_PATTERN[] = {STATUS_SYSEX, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x00, VALUE_MARK,
                                                  END_OF_EXCLUSIVE};


enum class Action {
    ControllerChange,
    PitchBendChange,
    TempoChange,
    MasterVolumeChange,
    Mono,
    Poly,
    Sensitivity,
    Nrpn,
    Rpn,
    Channel,
    Pedal,
    Control,
    Prog,
    PTime,
    Track,
    Exclusive,
    Message,
    Reset,
};

struct ExtCommand {
    const char* name;
    int minLength;
    Action action;
    int parameter;  // controller, or the status byte of an exclusive command
};

// Searched in this order: a prefix that fits several names is the first.
constexpr ExtCommand COMMANDS[] = {
    {"Reverb", 3, Action::ControllerChange, CC_REVERB},
    {"Chorus", 3, Action::ControllerChange, CC_CHORUS},
    {"Variation", 3, Action::ControllerChange, CC_VARIATION},
    {"Celeste", 3, Action::ControllerChange, CC_VARIATION},
    {"Modulation", 3, Action::ControllerChange, CC_MODULATION},
    {"Expression", 3, Action::ControllerChange, CC_EXPRESSION},
    {"Volume", 3, Action::ControllerChange, CC_VOLUME},
    {"Panpot", 3, Action::ControllerChange, CC_PAN},
    {"PitchBend", 3, Action::PitchBendChange, 0},
    {"Tempo", 2, Action::TempoChange, 0},
    {"MVolume", 4, Action::MasterVolumeChange, 0},
    {"Mono", 4, Action::Mono, CC_MONO_ON},
    {"Poly", 4, Action::Poly, CC_POLY_ON},
    {"Sensitivity", 4, Action::Sensitivity, 0},
    {"NRPN", 4, Action::Nrpn, 0},
    {"RPN", 3, Action::Rpn, 0},
    {"Channel", 2, Action::Channel, 0},
    {"Hold", 1, Action::Pedal, CC_HOLD},
    {"Sostenuto", 4, Action::Pedal, CC_SOSTENUTO},
    {"Soft", 4, Action::Pedal, CC_SOFT},
    {"Control", 3, Action::Control, 0},
    {"Prog", 4, Action::Prog, 0},
    {"PTime", 2, Action::PTime, CC_PORTAMENTO_TIME},
    {"Track", 2, Action::Track, 0},
    {"F0", 2, Action::Exclusive, STATUS_SYSEX},
    {"F7", 2, Action::Exclusive, STATUS_SYSEX_CONTINUATION},
    {"Message", 1, Action::Message, 0},
    {"Reset", 5, Action::Reset, 0},
};

using ArgBuffer = std::uint8_t[EXT_ARG_CAPACITY];

// At the end of the text getChar has not moved: nothing to put back.
void putBack(PagedStream& in) {
    if (!in.atEnd) in.skip(-1);
}

// Reads up to and including the list's next ')' (or also ',' when toComma
// is set), never past the statement's ';', which stays for the dispatcher.
// The byte that ended the skip, or 0 at the statement or text end.
int skipInList(PagedStream& in, bool toComma) {
    for (;;) {
        const int c = in.getChar();
        if (in.atEnd) return 0;
        if (c == SEMICOLON) {
            in.skip(-1);
            return 0;
        }
        if (c == ')' || (toComma && c == ',')) return c;
    }
}

std::int32_t clampTime(std::int64_t t) {
    if (t < INT32_MIN) return INT32_MIN;
    if (t > INT32_MAX) return INT32_MAX;
    return static_cast<std::int32_t>(t);
}

// While it lives, events written belong to no track and go to the
// song-level chunk.
class SongWide {
  public:
    explicit SongWide(SongContext& ctx) : track_(*ctx.current), saved_(track_.trackIndex) { track_.trackIndex = -1; }
    ~SongWide() { track_.trackIndex = saved_; }
    SongWide(const SongWide&) = delete;
    SongWide& operator=(const SongWide&) = delete;

  private:
    TrackState& track_;
    std::int32_t saved_;
};

// ---------------------------------------------------------------------------
// Continuous changes and plain controllers.

// change ::= '(' value ')' | '(' from ',' to ',' length [',' shape [',' waveform]] ')'
void controllerChange(SongContext& ctx, int controller) {
    const std::int16_t pattern[] = {STATUS_CONTROL_CHANGE, static_cast<std::int16_t>(controller), VALUE_MARK};
    parseChangeArgs(ctx, static_cast<int>(std::size(pattern)), pattern, VALUE_7BIT);
}

// songChange ::= change   -- written song-wide
template <std::size_t N>
void songWideChange(SongContext& ctx, const std::int16_t (&pattern)[N], int kind) {
    SongWide songWide(ctx);
    parseChangeArgs(ctx, static_cast<int>(N), pattern, kind);
}

// fixed ::= ( 'Mono' | 'Poly' ) [ '(' ')' ]
// A missing list is only reported; the message still goes out.
void fixedControl(SongContext& ctx, int controller, int value) {
    ArgBuffer args;
    if (readExtArgs(ctx, args, 0, true) != 0) return;
    ctx.emitControl(controller, value);
}

// pedal ::= ( 'Hold' | 'Sostenuto' | 'Soft' ) '(' value ')'
void pedalCommand(SongContext& ctx, int controller) {
    ArgBuffer args;
    if (readExtArgs(ctx, args, 1, true) == 1) ctx.emitControl(controller, args[0]);
}

// control ::= 'Control' '(' controller ',' value ')'
void controlCommand(SongContext& ctx) {
    ArgBuffer args;
    if (readExtArgs(ctx, args, 2, true) == 2) ctx.emitControl(args[0], args[1]);
}

// ptime ::= 'PTime' '(' value ')'
// The portamento commands then do not send controller 5 again.
void portamentoTimeCommand(SongContext& ctx) {
    ArgBuffer args;
    if (readExtArgs(ctx, args, 1, true) != 1) return;
    ctx.emitControl(CC_PORTAMENTO_TIME, args[0]);
    ctx.current->flags |= TF_PORTA_TIME_SENT;
    ctx.current->portamentoTime = args[0];
}

// sensitivity ::= 'Sensitivity' '(' semitones ')'
void sensitivityCommand(SongContext& ctx) {
    ArgBuffer args;
    if (readExtArgs(ctx, args, 1, true) != 1) return;
    writeRpn(ctx, RPN_BEND_SENSITIVITY_MSB, RPN_BEND_SENSITIVITY_LSB, args[0], NO_DATA_LSB);
    ctx.current->bendRange = args[0];
}

// parameter ::= ( 'RPN' | 'NRPN' ) '(' msb ',' lsb ',' data [',' dataLsb] ')'
void parameterCommand(SongContext& ctx, bool registered) {
    ArgBuffer args;
    const int d = readExtArgs(ctx, args, PARAMETER_ARGS, false);
    if (d == EXT_ARGS_BROKEN) return;
    if (d > PARAMETER_ARGS_WITH_LSB) {
        ctx.diagnostics.error(ERR_EXT_TOO_MANY_ARGS);
        return;
    }
    if (d < PARAMETER_ARGS) {
        ctx.diagnostics.error(ERR_EXT_TOO_FEW_ARGS);
        return;
    }
    const int dataLsb = d == PARAMETER_ARGS_WITH_LSB ? args[3] : NO_DATA_LSB;
    if (registered) {
        writeRpn(ctx, args[0], args[1], args[2], dataLsb);
    } else {
        writeNrpn(ctx, args[0], args[1], args[2], dataLsb);
    }
}

// ---------------------------------------------------------------------------
// Track state, program, reset.

// channel ::= 'Channel' '(' channel ')'   -- 1..16
// One track writes to one channel: further numbers are reported, the
// first still counts.
void channelCommand(SongContext& ctx) {
    ArgBuffer args;
    const int d = readExtArgs(ctx, args, 1, false);
    if (d <= 0) return;
    if (d > 1) ctx.diagnostics.error(ERR_MULTI_CHANNEL);
    const int n = args[0];
    if (n < 1 || n > CHANNEL_COUNT) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    ctx.current->channel = static_cast<std::uint8_t>(n - 1);
}

// track ::= 'Track' '(' track ')'   -- 1..32, until ',' or the statement end
void trackCommand(SongContext& ctx) {
    ArgBuffer args;
    if (readExtArgs(ctx, args, 1, true) != 1) return;
    if (ctx.repeatState != NO_REPEAT) {
        ctx.diagnostics.error(ERR_REPEAT_UNCLOSED);
        ctx.repeatState = NO_REPEAT;
    }
    if (groupDepth(ctx) != 0) {
        ctx.diagnostics.error(ERR_NOT_WHILE_DIVIDED);
        return;
    }
    const int t = args[0];
    if (t < 1 || t > MML_TRACK_COUNT) {
        ctx.diagnostics.error(ERR_TOO_MANY_TRACKS);
        return;
    }
    ctx.current = &ctx.tracks[t - 1];
}

void controlAt(SongContext& ctx, std::int64_t t, int controller, int value) {
    std::uint8_t bytes[] = {STATUS_CONTROL_CHANGE, static_cast<std::uint8_t>(controller),
                            static_cast<std::uint8_t>(value)};
    ctx.emitEventAt(clampTime(t), bytes, sizeof bytes);
}

// prog ::= 'Prog' '(' program [',' bank [',' bankLsb]] ')'
// Programs count from 1; without a bank LSB the bank number serves as both.
void progCommand(SongContext& ctx) {
    ArgBuffer args;
    const int d = readExtArgs(ctx, args, 1, false);
    if (d == EXT_ARGS_BROKEN) return;
    if (d < 1) {
        ctx.diagnostics.error(ERR_EXT_TOO_FEW_ARGS);
        return;
    }
    if (d > PROG_MAX_ARGS) {
        ctx.diagnostics.error(ERR_EXT_TOO_MANY_ARGS);
        return;
    }
    const std::int64_t t = ctx.current->time;
    if (d >= 2) {
        controlAt(ctx, t - BANK_MSB_LEAD, CC_BANK_SELECT_MSB, args[1]);
        controlAt(ctx, t - BANK_LSB_LEAD, CC_BANK_SELECT_LSB, d == PROG_MAX_ARGS ? args[2] : args[1]);
    }
    std::uint8_t program[] = {STATUS_PROGRAM_CHANGE, static_cast<std::uint8_t>(args[0] - 1)};
    ctx.emitEventAt(clampTime(t - PROGRAM_LEAD), program, sizeof program);
}

// reset ::= 'Reset' '(' n ')'   -- 0 GM System On, 1 GS Reset, 2 XG System On
void resetCommand(SongContext& ctx) {
    ArgBuffer args;
    if (readExtArgs(ctx, args, 1, true) != 1) return;
    if (args[0] >= RESET_MESSAGE_COUNT) {
        ctx.diagnostics.error(ERR_NUMBER_RANGE);
        return;
    }
    const ResetMessage& reset = RESET_MESSAGES[args[0]];
    std::uint8_t message[LONGEST_RESET_MESSAGE];
    std::memcpy(message, reset.bytes, static_cast<std::size_t>(reset.length));
    SongWide songWide(ctx);
    ctx.emitEventAt(ctx.current->time, message, reset.length);
}

// ---------------------------------------------------------------------------
// Byte lists of the exclusive commands and of Message.

// The bytes of one message. What does not fit is dropped and remembered, so
// that a message cut short is never written.
class ByteCollector {
  public:
    ByteCollector(std::uint8_t* bytes, int capacity) : bytes_(bytes), capacity_(capacity) {}

    void put(int byte) {
        if (count_ < capacity_) {
            bytes_[count_++] = static_cast<std::uint8_t>(byte);
        } else {
            overflowed_ = true;
        }
    }
    int count() const { return count_; }
    bool overflowed() const { return overflowed_; }
    const std::uint8_t* bytes() const { return bytes_; }

  private:
    std::uint8_t* bytes_;
    int capacity_;
    int count_ = 0;
    bool overflowed_ = false;
};

struct ByteList {
    ByteCollector data;
    // An error was reported that keeps the message from being written.
    bool failed = false;
    // Pass 1 copies an extended command unchanged only up to its first
    // ')'; after one inside a string, a ';' ends the statement there.
    bool pastCopiedText = false;
};

// How an item ended.
enum class Next {
    Separator,  // the separator follows
    Item,       // ',' has been read: another item follows
    End,        // ')' has been read, or the list is over after an error
};

void failList(PagedStream& in, ByteList& list) {
    in.diagnostics().error(ERR_EXT_MALFORMED);
    list.failed = true;
}

// open ::= '('
bool openList(PagedStream& in) {
    if (nextNonBlank(in) == '(') return true;
    in.diagnostics().error(ERR_EXT_MALFORMED);
    putBack(in);
    return false;
}

// separator ::= ',' | ')'
// After anything else the rest of the list is passed over.
Next readSeparator(PagedStream& in, ByteList& list) {
    const int c = nextNonBlank(in);
    if (c == ',') return Next::Item;
    if (c == ')') return Next::End;
    failList(in, list);
    if (in.atEnd || c == SEMICOLON) {
        putBack(in);
    } else {
        skipInList(in, false);
    }
    return Next::End;
}

// string ::= '"' {byte | '\"'} '"'   -- the opening quote already read
// A backslash before anything but a quote is an ordinary byte.
Next readQuoted(PagedStream& in, ByteList& list) {
    for (;;) {
        int c = in.getChar();
        if (in.atEnd) break;
        if (c == DOUBLE_QUOTE) return Next::Separator;
        if (c == SEMICOLON && list.pastCopiedText) {
            in.skip(-1);
            break;
        }
        if (c == ')') list.pastCopiedText = true;
        if (c == BACKSLASH && in.peekChar() == DOUBLE_QUOTE) c = in.getChar();
        list.data.put(c);
    }
    failList(in, list);
    return Next::End;
}

// number ::= hexNumber   -- 0..255
// A missing number is passed over up to the next separator. A number out
// of range keeps its low 8 bits, or, with rangeEndsList, ends the list.
Next readByteItem(PagedStream& in, ByteList& list, bool rangeEndsList) {
    const std::int32_t v = readHexNumber(in);
    if (v == NO_NUMBER) {
        failList(in, list);
        return skipInList(in, true) == ',' ? Next::Item : Next::End;
    }
    if (v < 0 || v > BYTE_VALUE_MAX) {
        in.diagnostics().error(ERR_NUMBER_RANGE);
        if (rangeEndsList) {
            list.failed = true;
            skipInList(in, false);
            return Next::End;
        }
    }
    list.data.put(static_cast<std::uint8_t>(v));
    return Next::Separator;
}

// list ::= [item {',' item}] ')'   -- after the '('
template <typename ReadItem>
void readByteList(PagedStream& in, ByteList& list, ReadItem readItem) {
    if (nextNonBlank(in) == ')') return;
    putBack(in);
    Next next = Next::Item;
    while (next == Next::Item) {
        next = readItem();
        if (next == Next::Separator) next = readSeparator(in, list);
    }
}

// False when the message must not be written; a message that did not fit
// its buffer is reported here.
bool listComplete(SongContext& ctx, const ByteList& list) {
    if (list.failed) return false;
    if (list.data.overflowed()) {
        ctx.diagnostics.error(ERR_MESSAGE_TOO_LONG);
        return false;
    }
    return true;
}

struct Exclusive {
    std::uint8_t status;
    ByteList list;
    int checksumStart = 0;  // data index where SS starts summing
    bool appendEnd = true;
};

void addToChecksum(SongContext& ctx, const Exclusive& ex, int from) {
    const ByteCollector& data = ex.list.data;
    std::int64_t sum = ctx.exclusiveChecksum;
    for (int k = from; k < data.count(); ++k) sum += data.bytes()[k];
    // The remainder keeps the sum's sign, as the checksum byte needs.
    ctx.exclusiveChecksum = static_cast<int>(sum % CHECKSUM_MODULUS);
}

// The byte that makes the summed bytes and itself a multiple of 128.
void appendChecksum(SongContext& ctx, Exclusive& ex) {
    const int c = (0 - ctx.exclusiveChecksum % CHECKSUM_MODULUS) & DATA_BYTE_MAX;
    ctx.exclusiveChecksum = c;
    ex.list.data.put(c);
}

// word ::= letter {letter | digit}
void readItemWord(PagedStream& in, int first, char (&word)[ITEM_WORD_SIZE]) {
    int kept = 0;
    bool tooLong = false;
    for (int c = first; isAlpha(c) || isDigit(c); c = in.getChar()) {
        if (kept == ITEM_WORD_SIZE - 1) tooLong = true;
        if (!tooLong) word[kept++] = static_cast<char>(c);
    }
    putBack(in);
    word[tooLong ? 0 : kept] = '\0';
}

// wordItem ::= 'CS' | 'SR' | 'SS' | 'NOF7'   -- any other word is dropped
void exclusiveWord(SongContext& ctx, PagedStream& in, int first, Exclusive& ex) {
    char word[ITEM_WORD_SIZE];
    readItemWord(in, first, word);
    if (equalsIgnoreCase(word, "CS")) {
        ctx.exclusiveChecksum = 0;
        ex.checksumStart = ex.list.data.count();
    } else if (equalsIgnoreCase(word, "SR")) {
        if (ex.status == STATUS_SYSEX) ctx.exclusiveChecksum = 0;
        addToChecksum(ctx, ex, ADDRESS_SUM_START);
        appendChecksum(ctx, ex);
    } else if (equalsIgnoreCase(word, "SS")) {
        addToChecksum(ctx, ex, ex.checksumStart);
        appendChecksum(ctx, ex);
    } else if (equalsIgnoreCase(word, "NOF7")) {
        ex.appendEnd = false;
    }
}

// item ::= string | wordItem | number
Next exclusiveItem(SongContext& ctx, PagedStream& in, Exclusive& ex) {
    const int c = nextNonBlank(in);
    if (c == DOUBLE_QUOTE) return readQuoted(in, ex.list);
    if (isAlpha(c) && toUpper(c) != 'X') {
        exclusiveWord(ctx, in, c, ex);
        return Next::Separator;
    }
    putBack(in);
    return readByteItem(in, ex.list, false);
}

// Data bytes from 80 on (numbers, the bytes of a string) would make the
// event no exclusive message that a reader or a module takes.
void writeExclusive(SongContext& ctx, std::uint8_t status, const ByteCollector& data) {
    std::uint8_t event[EXCLUSIVE_EVENT_SIZE];
    const int count = data.count();
    int n = 0;
    event[n++] = status;
    if (count > VLQ_BITS) event[n++] = static_cast<std::uint8_t>(VLQ_MORE | (count >> 7));
    event[n++] = static_cast<std::uint8_t>(count & VLQ_BITS);
    std::memcpy(event + n, data.bytes(), static_cast<std::size_t>(count));
    if (!isOneTrackMessage(event, n + count)) {
        ctx.diagnostics.error(ERR_NOT_MIDI_MESSAGE);
        return;
    }
    ctx.emitEvent(event, n + count);
}

// exclusive ::= ( 'F0' | 'F7' ) '(' list
void exclusiveCommand(SongContext& ctx, std::uint8_t status) {
    PagedStream& in = *ctx.input;
    if (!openList(in)) return;
    std::uint8_t data[EXCLUSIVE_DATA_CAPACITY];
    Exclusive ex{status, {ByteCollector(data, EXCLUSIVE_DATA_CAPACITY)}};
    readByteList(in, ex.list, [&] { return exclusiveItem(ctx, in, ex); });
    if (ex.appendEnd) ex.list.data.put(END_OF_EXCLUSIVE);
    if (listComplete(ctx, ex.list)) writeExclusive(ctx, status, ex.list.data);
}

// item ::= string | number
Next messageItem(PagedStream& in, ByteList& list) {
    if (nextNonBlank(in) == DOUBLE_QUOTE) return readQuoted(in, list);
    putBack(in);
    return readByteItem(in, list, true);
}

// message ::= 'Message' '(' list   -- exactly one message a track can hold
// (a data byte first would also be taken for one of the event store's own
// records).
void messageCommand(SongContext& ctx) {
    PagedStream& in = *ctx.input;
    if (!openList(in)) return;
    std::uint8_t bytes[EXT_ARG_CAPACITY];
    ByteList list{ByteCollector(bytes, EXT_ARG_CAPACITY)};
    readByteList(in, list, [&] { return messageItem(in, list); });
    if (!listComplete(ctx, list)) return;
    const int n = list.data.count();
    if (!isOneTrackMessage(bytes, n)) {
        ctx.diagnostics.error(ERR_NOT_MIDI_MESSAGE);
        return;
    }
    ctx.emitEvent(bytes, n);
}

// ---------------------------------------------------------------------------

void perform(SongContext& ctx, const ExtCommand& command) {
    switch (command.action) {
        case Action::ControllerChange: controllerChange(ctx, command.parameter); break;
        case Action::PitchBendChange:
            parseChangeArgs(ctx, static_cast<int>(std::size(PITCH_BEND_PATTERN)), PITCH_BEND_PATTERN, VALUE_PITCH_BEND);
            break;
        case Action::TempoChange: songWideChange(ctx, TEMPO_PATTERN, VALUE_TEMPO); break;
        case Action::MasterVolumeChange: songWideChange(ctx, MASTER_VOLUME_PATTERN, VALUE_7BIT); break;
        case Action::Mono: fixedControl(ctx, command.parameter, MONO_VOICES); break;
        case Action::Poly: fixedControl(ctx, command.parameter, POLY_VALUE); break;
        case Action::Sensitivity: sensitivityCommand(ctx); break;
        case Action::Nrpn: parameterCommand(ctx, false); break;
        case Action::Rpn: parameterCommand(ctx, true); break;
        case Action::Channel: channelCommand(ctx); break;
        case Action::Pedal: pedalCommand(ctx, command.parameter); break;
        case Action::Control: controlCommand(ctx); break;
        case Action::Prog: progCommand(ctx); break;
        case Action::PTime: portamentoTimeCommand(ctx); break;
        case Action::Track: trackCommand(ctx); break;
        case Action::Exclusive: exclusiveCommand(ctx, static_cast<std::uint8_t>(command.parameter)); break;
        case Action::Message: messageCommand(ctx); break;
        case Action::Reset: resetCommand(ctx); break;
    }
}

}  // namespace

int matchCommandName(const char* word, const char* name, int min) {
    int i = 0;
    for (; word[i] != '\0'; ++i) {
        const int w = toUpper(static_cast<unsigned char>(word[i]));
        if (name[i] == '\0' || w != toUpper(static_cast<unsigned char>(name[i]))) return 1;
    }
    return i < min ? -1 : 0;
}

// args ::= '(' [number {separator number}] ')'   -- any byte but ')' separates
int readExtArgs(SongContext& ctx, std::uint8_t (&buffer)[EXT_ARG_CAPACITY], int n, bool check) {
    PagedStream& in = *ctx.input;
    int c = nextNonBlank(in);
    if (c != '(') {
        ctx.diagnostics.error(ERR_EXT_NO_ARGS);
        putBack(in);
        return 0;
    }
    if (nextNonBlank(in) == ')') {
        if (n > 0) ctx.diagnostics.error(ERR_EXT_NO_ARGS);
        return 0;
    }
    putBack(in);
    int count = 0;
    for (;;) {
        const std::int32_t v = readHexNumber(in);
        if (v == NO_NUMBER) {
            ctx.diagnostics.error(ERR_EXT_MALFORMED);
            skipInList(in, false);
            return EXT_ARGS_BROKEN;
        }
        if (count < EXT_ARG_CAPACITY) buffer[count] = static_cast<std::uint8_t>(v);
        if (count <= EXT_ARG_CAPACITY) ++count;
        c = nextNonBlank(in);
        if (c == ')') break;
        if (in.atEnd || c == SEMICOLON) {
            ctx.diagnostics.error(ERR_EXT_MALFORMED);
            putBack(in);
            return EXT_ARGS_BROKEN;
        }
    }
    if (check && count > n) ctx.diagnostics.error(ERR_EXT_TOO_MANY_ARGS);
    if (check && count < n) ctx.diagnostics.error(ERR_EXT_TOO_FEW_ARGS);
    return count;
}

// extended ::= name arguments
void extendedCommand(SongContext& ctx) {
    PagedStream& in = *ctx.input;
    char name[EXT_NAME_SIZE];
    readWord(in, name, EXT_NAME_SIZE);
    for (const ExtCommand& command : COMMANDS) {
        if (matchCommandName(name, command.name, command.minLength) == 0) {
            perform(ctx, command);
            return;
        }
    }
    ctx.diagnostics.error(ERR_EXT_UNDEFINED);
    skipInList(in, false);
}

}  // namespace tarvo
