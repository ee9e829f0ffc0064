#include "base/options.h"

#include <climits>
#include <cstring>
#include <string>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/lint.h"
#include "base/messages.h"
#include "platform/bytes.h"
#include "platform/paths.h"

namespace tarvo {

namespace {

// Extensions that make a file name the MIDI output rather than the source.
constexpr const char* MIDI_EXTENSIONS[] = {".MID", ".STD", ".MFF"};
constexpr const char* LOOKALIKE_MIDI_EXTENSIONS[] = {".MIDI", ".SMF"};
constexpr std::size_t MIDI_EXTENSION_LENGTH = 4;

constexpr int XC_EXPRESSION = 11;
constexpr int XC_VOLUME = 7;

// Below this the step check would be coarser than a whole note.
constexpr int MIN_STEP_CHECK_LEVEL = 4;

// Kept in UTF-8 and printed as printf formats, hence the "%%".
constexpr MessageText USAGE_LINES[] = {
    {"使用法：TARVO32 [options] MMLファイル名 [MIDIファイル名(.MID)]\n", "Usage: TARVO32 [options] MML-file [MIDI-file(.MID)]\n"},
    {"options:\n", "options:\n"},
    {"\t/Dn  : 分解能の指定\n", "\t/Dn  : resolution (ticks per quarter note)\n"},
    {"\t/Sn  : ステップずれ検出レベルの指定\n", "\t/Sn  : step check level\n"},
    {"\t/SN  : ステップずれ非表示\n", "\t/SN  : no step check messages\n"},
    {"\t/Fn  : フォーマット n のファイルを作成\n", "\t/Fn  : write a format n file\n"},
    {"\t/TPn : ピッチベンド連続変化の周期\n", "\t/TPn : interval of gradual pitch bends\n"},
    {"\t/TTn : テンポ連続変化の周期\n", "\t/TTn : interval of gradual tempo changes\n"},
    {"\t/TCn : コントロール・チェンジ連続変化の出力レベル\n", "\t/TCn : output level of gradual control changes\n"},
    {"\t/XE  : X コマンドをエクスプレッションにする\n", "\t/XE  : X command sets the expression\n"},
    {"\t/XV  : X コマンドをボリュームにする\n", "\t/XV  : X command sets the volume\n"},
    {"\t/P   : %% コマンドをポルタメント・コントロールにする\n", "\t/P   : %% command sets the portamento control\n"},
    {"\t/Yn  : Ｚｅｌ用のＭＭＬを変換する\n", "\t/Yn  : convert MML written for Zel\n"},
    {"\t/Wdir: 作業ディレクトリの指定\n", "\t/Wdir: work directory\n"},
    {"\t/MARK: Ｗｉｎｄｏｗｓ用のマークを付ける\n", "\t/MARK: add the marks for Windows\n"},
    {"\t/EP  : エラーメッセージを出すたびに停止する\n", "\t/EP  : pause after every error message\n"},
    {"\t/Rx  : 音源リセットメッセージを埋め込む\n", "\t/Rx  : embed a sound module reset message\n"},
};

// atoi as users know it (leading blanks, optional sign, decimal digits, 0
// without any), except that a number beyond the int range saturates at
// INT_MAX or INT_MIN instead of being undefined.
int toInt(const char* text) {
    const char* p = text;
    while (isBlank(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    // Accumulate the magnitude as unsigned, stopping once it passes what
    // either end of the range can hold.
    const unsigned long long limit =
        negative ? static_cast<unsigned long long>(INT_MAX) + 1 : static_cast<unsigned long long>(INT_MAX);
    unsigned long long magnitude = 0;
    for (; isDigit(static_cast<unsigned char>(*p)); ++p) {
        magnitude = magnitude * 10 + static_cast<unsigned>(*p - '0');
        if (magnitude > limit) {
            magnitude = limit;
            // The remaining digits cannot change a saturated value.
            break;
        }
    }
    if (!negative) return static_cast<int>(magnitude);
    if (magnitude == static_cast<unsigned long long>(INT_MAX) + 1) return INT_MIN;
    return -static_cast<int>(magnitude);
}

int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void warnInvalid(Diagnostics& diagnostics, const char* word) { diagnostics.warning(WARN_INVALID_OPTION, word); }

bool hasMidiExtension(const char* word) {
    const std::size_t length = std::strlen(word);
    if (length < MIDI_EXTENSION_LENGTH) return false;
    const char* tail = word + length - MIDI_EXTENSION_LENGTH;
    for (const char* ext : MIDI_EXTENSIONS) {
        if (equalsIgnoreCase(tail, ext)) return true;
    }
    return false;
}

// What a song writer means by an output name the system takes for the song.
bool looksLikeMidiName(const char* word) {
    const std::size_t length = std::strlen(word);
    for (const char* ext : LOOKALIKE_MIDI_EXTENSIONS) {
        const std::size_t n = std::strlen(ext);
        if (length >= n && equalsIgnoreCase(word + length - n, ext)) return true;
    }
    return false;
}

void takeFileName(Settings& state, Diagnostics& diagnostics, const char* word) {
    if (hasMidiExtension(word)) {
        state.outputName = word;
        return;
    }
    if (looksLikeMidiName(word)) diagnostics.lint(LINT_OUTPUT_TAKEN_AS_SOURCE, word);
    if (!state.sourceName.empty()) diagnostics.lint(LINT_SOURCE_REPLACED, word);
    state.sourceName = word;
}

// The SSG initialisation message of /Y@: pairs of hex digits. A bad digit
// starts the message again, so only the bytes after the last bad digit
// survive. A message that fills the buffer is refused as a whole.
void parseSsgMessage(Settings& state, Diagnostics& diagnostics, const char* word, const char* hex) {
    int count = 0;
    const char* p = hex;
    while (*p != '\0') {
        if (count == SSG_INIT_CAPACITY) break;
        const int high = hexValue(static_cast<unsigned char>(*p++));
        if (high < 0) {
            warnInvalid(diagnostics, word);
            count = 0;
            continue;
        }
        state.ssgInitMessage[count] = static_cast<std::uint8_t>(high << 4);
        if (*p == '\0') {
            // A lone high nibble at the end.
            warnInvalid(diagnostics, word);
            count = 0;
            break;
        }
        const int low = hexValue(static_cast<unsigned char>(*p++));
        if (low < 0) {
            warnInvalid(diagnostics, word);
            count = 0;
            continue;
        }
        state.ssgInitMessage[count] = static_cast<std::uint8_t>(state.ssgInitMessage[count] | low);
        ++count;
    }
    if (count == SSG_INIT_CAPACITY) {
        diagnostics.warning(WARN_SSG_TOO_LONG);
        state.ssgInitLength = 0;
    } else {
        state.ssgInitLength = count;
    }
}

// The song context divides a whole note (four times the resolution) by the
// two periods and uses the quotients as step periods, so a value below 1 in
// any of the three would end in a division by zero or a period that never
// advances. Unlike the other numeric options these refuse such values and
// keep the old setting. The resolution also has to fit the file header,
// which holds ticks per quarter note in 15 bits.
constexpr int MAX_RESOLUTION = 0x7FFF;

void setPositive(Diagnostics& diagnostics, int& setting, const char* word, const char* digits, int most = INT_MAX) {
    const int value = toInt(digits);
    if (value < 1 || value > most) {
        warnInvalid(diagnostics, word);
        return;
    }
    setting = value;
}

void applyBareOption(Settings& state, Diagnostics& diagnostics, char* word) {
    switch (word[1]) {
        case 'Y': state.compatLevel = 3; break;
        case 'P': state.optionFlags |= FLAG_PERCENT_PORTAMENTO; break;
        case 'I': state.optionFlags |= FLAG_BARE_I; break;
        case 'F': state.smfFormat = 0; break;
        case 'E': break;
        default: warnInvalid(diagnostics, word); break;
    }
}

void applyOption(Settings& state, Diagnostics& diagnostics, char* word) {
    char* rest = word + 2;
    switch (word[1]) {
        case 'D':
            setPositive(diagnostics, state.resolution, word, rest, MAX_RESOLUTION);
            break;
        case 'S': {
            if (toUpper(static_cast<unsigned char>(rest[0])) == 'N') {
                if (rest[1] == '\0') {
                    state.optionFlags |= FLAG_HIDE_STEP_MISMATCH;
                } else {
                    warnInvalid(diagnostics, word);
                }
                break;
            }
            const int level = toInt(rest);
            if (level == 0) {
                warnInvalid(diagnostics, word);
            } else if (level < MIN_STEP_CHECK_LEVEL) {
                diagnostics.warning(WARN_STEP_LEVEL);
            } else {
                state.stepCheckLevel = level;
            }
            break;
        }
        case 'T':
            rest[0] = static_cast<char>(toUpper(static_cast<unsigned char>(rest[0])));
            switch (rest[0]) {
                case 'P': setPositive(diagnostics, state.pitchBendPeriod, word, rest + 1); break;
                case 'T': setPositive(diagnostics, state.tempoPeriod, word, rest + 1); break;
                // An output level, not a divisor: any value goes.
                case 'C': state.controlChangeLevel = toInt(rest + 1); break;
                default: warnInvalid(diagnostics, word); break;
            }
            break;
        case 'F': {
            const int format = toInt(rest);
            if (format == 0 || format == 1) {
                state.smfFormat = format;
            } else {
                warnInvalid(diagnostics, word);
            }
            break;
        }
        case 'X':
            if (rest[1] != '\0') {
                warnInvalid(diagnostics, word);
                break;
            }
            rest[0] = static_cast<char>(toUpper(static_cast<unsigned char>(rest[0])));
            if (rest[0] == 'E') {
                state.xController = XC_EXPRESSION;
            } else if (rest[0] == 'V') {
                state.xController = XC_VOLUME;
            } else {
                warnInvalid(diagnostics, word);
            }
            break;
        case 'I':
            // Other endings are tolerated for compatibility with old
            // configuration files.
            if (rest[1] == '\0' && toUpper(static_cast<unsigned char>(rest[0])) == 'E') {
                state.optionFlags |= FLAG_IGNORE_ERRORS;
            }
            break;
        case 'W':
            state.workDir = withTrailingSlash(rest);
            break;
        case 'Y':
            if (rest[0] >= '1' && rest[0] <= '3') {
                state.compatLevel = rest[0] - '0';
                if (rest[1] == '@') parseSsgMessage(state, diagnostics, word, rest + 2);
            } else if (rest[0] == '@') {
                state.compatLevel = 3;
                parseSsgMessage(state, diagnostics, word, rest + 1);
            } else {
                warnInvalid(diagnostics, word);
            }
            break;
        case 'M':
            // Short-circuiting stops at the terminator of a shorter word.
            if (toUpper(static_cast<unsigned char>(rest[0])) == 'A' &&
                toUpper(static_cast<unsigned char>(rest[1])) == 'R' &&
                toUpper(static_cast<unsigned char>(rest[2])) == 'K') {
                state.optionFlags |= FLAG_MARK;
            } else {
                warnInvalid(diagnostics, word);
            }
            break;
        case 'E':
            switch (toUpper(static_cast<unsigned char>(rest[0]))) {
                case 'W': state.optionFlags |= FLAG_EW; break;
                case 'P': state.optionFlags |= FLAG_PAUSE_ON_MESSAGE; break;
                default: warnInvalid(diagnostics, word); break;
            }
            break;
        case 'R': {
            rest[0] = static_cast<char>(toUpper(static_cast<unsigned char>(rest[0])));
            if (rest[1] != '\0') break;
            int bit = 0;
            switch (rest[0]) {
                case 'M': bit = RESET_GM; break;
                case 'S': bit = RESET_GS; break;
                case 'X': bit = RESET_XG; break;
                default: warnInvalid(diagnostics, word); return;
            }
            // A reset named twice (say in Tarvo.cfg and on the command line)
            // is still that one reset, so the bit is set rather than added.
            state.resetMessages |= bit;
            break;
        }
        default:
            warnInvalid(diagnostics, word);
            break;
    }
}

}  // namespace

void parseOptions(Settings& state, Diagnostics& diagnostics, int count, char* words[]) {
    bool optionsEnded = false;
    for (int i = 1; i < count; ++i) {
        char* word = words[i];
        const bool preparing = diagnostics.passNumber == 0;
        if (preparing) {
            if (optionsEnded) {
                takeFileName(state, diagnostics, word);
                continue;
            }
            if (std::strcmp(word, "--") == 0) {
                optionsEnded = true;
                continue;
            }
        }
        const bool optionForm = word[0] == '/' || word[0] == '-';
        // On this system an absolute path starts with '/' too.
        if (!optionForm || (preparing && word[0] == '/' && isAbsolutePathWord(word))) {
            if (preparing) {
                takeFileName(state, diagnostics, word);
            } else {
                warnInvalid(diagnostics, word);
            }
            continue;
        }
        if (word[1] == '\0') {
            warnInvalid(diagnostics, word);
            continue;
        }
        word[1] = static_cast<char>(toUpper(static_cast<unsigned char>(word[1])));
        if (word[2] == '\0') {
            applyBareOption(state, diagnostics, word);
        } else {
            applyOption(state, diagnostics, word);
        }
    }
}

std::span<const MessageText> usageLines() { return USAGE_LINES; }

void printUsage(Diagnostics& diagnostics) {
    for (const MessageText& line : USAGE_LINES) diagnostics.progressText(line);
}

}  // namespace tarvo
