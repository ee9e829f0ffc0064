#include "platform/console.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/bytes.h"
#include "platform/cp932_codec.h"

namespace tarvo {

namespace {

// The only mutable state of the platform layer: how the console is driven.
ConsoleEncoding theEncoding = ConsoleEncoding::Utf8;
std::FILE* messageStream = stdout;
bool theColours = true;

// The converter between the console's and the song's encodings: the C
// library's iconv, or where that has no CP932 (WebAssembly) our own.
#ifdef __EMSCRIPTEN__
struct Converter {
    bool open = false;
    Cp932Direction direction = Cp932Direction::ToUtf8;
};

Converter openConverter(const char* to, const char* from) {
    const std::string_view target(to), source(from);
    if (target == "UTF-8" && source == "CP932") return {true, Cp932Direction::ToUtf8};
    if (target == "CP932" && source == "UTF-8") return {true, Cp932Direction::FromUtf8};
    return {};
}
bool isOpen(const Converter& converter) { return converter.open; }
std::size_t runConverter(Converter& converter, char** src, std::size_t* srcLeft, char** dst, std::size_t* dstLeft) {
    return convertCp932(converter.direction, src, srcLeft, dst, dstLeft);
}
void resetConverter(Converter&) {}
void closeConverter(Converter&) {}
#else
struct Converter {
    iconv_t cd;
};

Converter openConverter(const char* to, const char* from) { return {iconv_open(to, from)}; }
bool isOpen(const Converter& converter) { return converter.cd != reinterpret_cast<iconv_t>(-1); }
std::size_t runConverter(Converter& converter, char** src, std::size_t* srcLeft, char** dst, std::size_t* dstLeft) {
    return iconv(converter.cd, src, srcLeft, dst, dstLeft);
}
void resetConverter(Converter& converter) { iconv(converter.cd, nullptr, nullptr, nullptr, nullptr); }
void closeConverter(Converter& converter) { iconv_close(converter.cd); }
#endif

// Writes the replacement for input that iconv refused into out and returns
// how many input bytes it stands for (at least 1, so conversion advances).
using Fallback = std::size_t (*)(std::string_view rest, std::string& out);

std::string convert(const char* to, const char* from, std::string_view in, Fallback fallback) {
    Converter cd = openConverter(to, from);
    // Without the converter, the bytes as they are beat printing nothing.
    if (!isOpen(cd)) return std::string(in);
    std::string out;
    std::size_t pos = 0;
    while (pos < in.size()) {
        char buffer[256];
        char* src = const_cast<char*>(in.data() + pos);  // iconv's signature, it does not write
        std::size_t srcLeft = in.size() - pos;
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        std::size_t r = runConverter(cd, &src, &srcLeft, &dst, &dstLeft);
        int error = errno;
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        pos = in.size() - srcLeft;
        // E2BIG only means the buffer is full; anything else is a bad sequence.
        if (r == static_cast<std::size_t>(-1) && error != E2BIG && pos < in.size()) {
            pos += fallback(in.substr(pos), out);
            resetConverter(cd);
        }
    }
    closeConverter(cd);
    return out;
}

// A character Shift-JIS cannot show becomes '?', skipping its whole UTF-8
// sequence so that one character gives one mark.
std::size_t questionMarkForCharacter(std::string_view rest, std::string& out) {
    out += '?';
    std::size_t n = 1;
    while (n < rest.size() && n < 4 && (static_cast<unsigned char>(rest[n]) & 0xC0) == 0x80) ++n;
    return n;
}

// Song bytes that are not CP932 either are shown as they are.
std::size_t byteAsItIs(std::string_view rest, std::string& out) {
    out += rest[0];
    return 1;
}

// Length of the valid UTF-8 sequence at the start of s, or 0.
std::size_t utf8SequenceLength(std::string_view s) {
    unsigned c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return 1;
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (n == 0 || c > 0xF4 || s.size() < n) return 0;
    unsigned value = c & (0x7F >> n);
    for (std::size_t i = 1; i < n; ++i) {
        unsigned t = static_cast<unsigned char>(s[i]);
        if ((t & 0xC0) != 0x80) return 0;
        value = (value << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    static constexpr unsigned MIN_VALUE[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < MIN_VALUE[n] || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
    return n;
}

std::size_t byteAsNotation(std::string_view rest, std::string& out) {
    out += byteNotation(static_cast<unsigned char>(rest[0]));
    return 1;
}

bool isTrailByte(int c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Valid UTF-8 with every other byte as its notation.
std::string wholeUtf8Characters(std::string_view bytes) {
    std::string out;
    while (!bytes.empty()) {
        std::size_t n = utf8SequenceLength(bytes);
        if (n == 0) {
            out += byteNotation(static_cast<unsigned char>(bytes[0]));
            n = 1;
        } else {
            out.append(bytes.substr(0, n));
        }
        bytes.remove_prefix(n);
    }
    return out;
}

// CP932 as it is, where the converter takes each character; the rest as
// notation.
std::string wholeCp932Characters(std::string_view bytes) {
    Converter cd = openConverter("UTF-8", "CP932");
    if (!isOpen(cd)) return std::string(bytes);
    std::string out;
    while (!bytes.empty()) {
        std::size_t n = characterLength(bytes, SongText::Cp932);
        char buffer[16];
        char* src = const_cast<char*>(bytes.data());  // iconv's signature, it does not write
        std::size_t srcLeft = n;
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        bool converts = runConverter(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<std::size_t>(-1) && srcLeft == 0;
        resetConverter(cd);
        if (converts) {
            out.append(bytes.substr(0, n));
        } else {
            out += byteNotation(static_cast<unsigned char>(bytes[0]));
            n = 1;
        }
        bytes.remove_prefix(n);
    }
    closeConverter(cd);
    return out;
}

bool isSet(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

bool wantsColours(ColourChoice choice) {
    switch (choice) {
        case ColourChoice::UnlessNoColor: return !isSet("NO_COLOR");
        case ColourChoice::Always: return true;
        case ColourChoice::Never: return false;
        case ColourChoice::Auto: break;
    }
    const char* term = std::getenv("TERM");
    const bool dumb = term != nullptr && std::strcmp(term, "dumb") == 0;
    return isatty(fileno(messageStream)) == 1 && !isSet("NO_COLOR") && !dumb;
}

}  // namespace

void initConsole(ColourChoice colours) {
    // The code set is all the program takes from the locale: nothing it
    // calls sorts, formats numbers or times, or translates by the locale.
    // Setting only its category spares reading a dozen locale files at
    // every start, and numbers keep the C locale's decimal point.
    std::setlocale(LC_CTYPE, "");
    const char* codeSet = nl_langinfo(CODESET);
    setConsoleEncoding(codeSet != nullptr && isShiftJisCodeSet(codeSet) ? ConsoleEncoding::ShiftJis
                                                                        : ConsoleEncoding::Utf8);
    setColoursEnabled(wantsColours(colours));
}

// The variables in the order that decides the messages' language, as
// gettext reads them.
bool englishFromEnvironment() {
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        return std::string_view(value).starts_with("en");
    }
    return false;
}

void setMessagesToStandardError(bool on) { messageStream = on ? stderr : stdout; }

ConsoleEncoding consoleEncoding() { return theEncoding; }
void setConsoleEncoding(ConsoleEncoding encoding) { theEncoding = encoding; }
bool coloursEnabled() { return theColours; }
void setColoursEnabled(bool on) { theColours = on; }

bool isShiftJisCodeSet(std::string_view codeSet) {
    std::string name(codeSet);
    for (const char* variant : {"SHIFT_JIS", "SJIS", "CP932", "WINDOWS-31J"})
        if (equalsIgnoreCase(name.c_str(), variant)) return true;
    return false;
}

std::string toConsole(std::string_view utf8) {
    if (theEncoding == ConsoleEncoding::Utf8) return std::string(utf8);
    return convert("CP932", "UTF-8", utf8, questionMarkForCharacter);
}

std::string songTextForConsole(std::string_view bytes) {
    // A Shift-JIS console shows the song's own bytes best; so does a UTF-8
    // console when the song is UTF-8 already.
    if (theEncoding == ConsoleEncoding::ShiftJis || isValidUtf8(bytes)) return std::string(bytes);
    return cp932ToUtf8(bytes);
}

std::string cp932ToUtf8(std::string_view bytes) { return convert("UTF-8", "CP932", bytes, byteAsItIs); }

bool isValidUtf8(std::string_view bytes) {
    while (!bytes.empty()) {
        std::size_t n = utf8SequenceLength(bytes);
        if (n == 0) return false;
        bytes.remove_prefix(n);
    }
    return true;
}

SongText songTextKind(std::string_view bytes) { return isValidUtf8(bytes) ? SongText::Utf8 : SongText::Cp932; }

SongText songLineKind(std::string_view line) {
    auto isContinuation = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; };
    for (int i = 0; i < 3 && !line.empty() && isContinuation(line.front()); ++i) line.remove_prefix(1);
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // The last character may have lost its end: its first byte lies at most
    // three bytes from the end, and promises more bytes than follow it.
    std::size_t first = line.size();
    for (int i = 0; i < 3 && first > 0 && isContinuation(line[first - 1]); ++i) --first;
    if (first > 0) {
        unsigned lead = static_cast<unsigned char>(line[first - 1]);
        std::size_t promised = lead > 0xF4 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        if (promised > line.size() - (first - 1)) line = line.substr(0, first - 1);
    }
    return songTextKind(line);
}

std::size_t characterLength(std::string_view rest, SongText kind) {
    if (rest.empty()) return 0;
    if (kind == SongText::Utf8) return std::max<std::size_t>(1, utf8SequenceLength(rest));
    bool pair = rest.size() >= 2 && isLeadByte(rest[0]) && isTrailByte(static_cast<unsigned char>(rest[1]));
    return pair ? 2 : 1;
}

std::string byteNotation(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof text, "<0x%02x>", byte);
    return text;
}

std::string songTextForMessage(std::string_view bytes, SongText kind) {
    if (kind == SongText::Utf8) {
        std::string text = wholeUtf8Characters(bytes);
        return theEncoding == ConsoleEncoding::Utf8 ? text : toConsole(text);
    }
    if (theEncoding == ConsoleEncoding::ShiftJis) return wholeCp932Characters(bytes);
    return convert("UTF-8", "CP932", bytes, byteAsNotation);
}

const char* colour(const char* escapeSequence) { return theColours ? escapeSequence : ""; }

// Through stdio, so that these keep their order with any printf output.
void writeOut(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), messageStream); }
void writeErr(std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stderr); }

void waitForKeyPress() {
    // The prompt must be visible before we block.
    std::fflush(stdout);
    int fd = open("/dev/tty", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    termios saved;
    if (tcgetattr(fd, &saved) == 0) {
        termios raw = saved;
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(fd, TCSANOW, &raw) == 0) {
            char key;
            while (read(fd, &key, 1) < 0 && errno == EINTR) {
            }
            tcsetattr(fd, TCSANOW, &saved);
        }
    }
    close(fd);
}

}  // namespace tarvo
