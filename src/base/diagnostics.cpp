#include "base/diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/limits.h"
#include "base/lint.h"
#include "base/messages.h"
#include "platform/bytes.h"
#include "platform/console.h"

namespace tarvo {

namespace {

constexpr int MESSAGE_BUFFER_SIZE = 512;

std::string formatV(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (size <= 0) return {};
    std::vector<char> text(static_cast<size_t>(size) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    return std::string(text.data(), static_cast<size_t>(size));
}

// A message text's one conversion, taken from the caller's arguments once
// and filled into each form of the text.
struct Conversion {
    char kind = 0;      // 'c', 's' or 0 for none
    std::string raw;    // the argument's own bytes
    std::string shown;  // as the console shows it
};

// A "%c" conversion's shown text comes from characterText.
template <class CharacterText>
Conversion takeConversion(const char* text, va_list args, CharacterText characterText) {
    std::string_view message(text);
    std::size_t at = message.find('%');
    Conversion conversion;
    if (at == std::string_view::npos || at + 1 >= message.size()) return conversion;
    if (message[at + 1] == 'c') {
        int value = va_arg(args, int);
        conversion = {'c', std::string(1, static_cast<char>(value)), characterText(value)};
    } else if (message[at + 1] == 's') {
        std::string_view value(va_arg(args, const char*));
        // Names and words from the song or the command line: readable like an excerpt.
        conversion = {'s', std::string(value), songTextForMessage(value, songTextKind(value))};
    }
    return conversion;
}

// text with its conversion replaced by value; each piece of our own text
// goes through convert.
std::string fillText(std::string_view text, const Conversion& conversion, const std::string& value,
                     std::string (*convert)(std::string_view)) {
    std::size_t at = text.find('%');
    if (conversion.kind == 0 || at == std::string_view::npos || at + 1 >= text.size() ||
        text[at + 1] != conversion.kind)
        return convert(text);
    return convert(text.substr(0, at)) + value + convert(text.substr(at + 2));
}

std::string asIs(std::string_view text) { return std::string(text); }

// Unicode's wide and full-width blocks: what a terminal gives two columns.
struct WideRange {
    char32_t first, last;
};
constexpr WideRange WIDE_RANGES[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},
    {0xA000, 0xA4CF}, {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60},
    {0xFFE0, 0xFFE6}, {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF}, {0x20000, 0x3FFFD},
};
constexpr int CONTINUATION_BITS = 6;
constexpr unsigned char CONTINUATION_MASK = 0x3F;

// The code point of one whole UTF-8 sequence.
char32_t codePoint(std::string_view sequence) {
    static constexpr unsigned char LEAD_MASKS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    const std::size_t length = std::min<std::size_t>(sequence.size(), 4);
    char32_t value = static_cast<unsigned char>(sequence[0]) & LEAD_MASKS[length];
    for (std::size_t i = 1; i < length; ++i)
        value = (value << CONTINUATION_BITS) | (static_cast<unsigned char>(sequence[i]) & CONTINUATION_MASK);
    return value;
}

// The columns the character at the start of rest takes on the console, and
// its bytes in `length`. A Shift-JIS console shows every double-byte
// character full-width and the single-byte kana half-width.
int displayColumns(std::string_view rest, std::size_t& length) {
    if (consoleEncoding() == ConsoleEncoding::ShiftJis) {
        length = characterLength(rest, SongText::Cp932);
        return static_cast<int>(length);
    }
    length = characterLength(rest, SongText::Utf8);
    if (length < 2) return 1;
    const char32_t value = codePoint(rest.substr(0, length));
    for (const WideRange& range : WIDE_RANGES)
        if (range.first <= value && value <= range.last) return 2;
    return 1;
}

// Without colours the highlight is gone: the caret line shows the span.
void printCaretLine(const Excerpt& e) {
    if (coloursEnabled()) return;
    const std::string line = caretLine(e);
    if (!line.empty()) writeOut(line + "\n");
}

void printExcerpt(const Excerpt& e) {
    writeOut(e.shownBefore);
    if (!e.shownSpan.empty()) {
        writeOut(colour(HIGHLIGHT_ON));
        writeOut(e.shownSpan);
        if (!e.open) writeOut(colour(COLOUR_RESET));
    }
    writeOut(e.shownAfter);
    if (e.open) writeOut(colour(COLOUR_RESET));
    printCaretLine(e);
}

void printPositionOf(const Diagnostic& d) {
    if (!d.hasPosition) return;
    char number[32];
    std::snprintf(number, sizeof number, "(%ld)\n", d.line);
    writeOut("\n" + d.fileName + toConsole(number));
    if (d.excerpt.present) printExcerpt(d.excerpt);
}

}  // namespace

// A record made elsewhere may lack the English text; it then shows the
// Japanese one rather than nothing.
const std::string& ConsoleSink::shownText(const Diagnostic& d) const {
    return english_ && !d.englishShown.empty() ? d.englishShown : d.text;
}

std::string caretLine(const Excerpt& excerpt) {
    std::string_view span(excerpt.shownSpan);
    if (!span.empty() && span.back() == '\n') span.remove_suffix(1);
    if (excerpt.startCharacter == excerpt.endCharacter || span.empty()) return {};
    std::string line;
    std::string_view before(excerpt.shownBefore);
    while (!before.empty()) {
        std::size_t length = 0;
        const int columns = displayColumns(before, length);
        // A tab stays a tab, so that the marks fall under it wherever the tab stops are.
        line.append(before[0] == '\t' ? std::string(1, '\t') : std::string(static_cast<std::size_t>(columns), ' '));
        before.remove_prefix(length);
    }
    char mark = '^';
    while (!span.empty()) {
        std::size_t length = 0;
        const int columns = displayColumns(span, length);
        line.append(1, mark);
        line.append(static_cast<std::size_t>(columns - 1), '~');
        mark = '~';
        span.remove_prefix(length);
    }
    return line;
}

void fillProgressBytes(Diagnostic& record, std::string_view bytes) {
    record.text = std::string(bytes);
    record.englishText = record.text;
    record.englishShown = record.text;
}

void DiagnosticSink::writeProgressBytes(std::string_view bytes) {
    Diagnostic d;
    fillProgressBytes(d, bytes);
    take(std::move(d));
}

// Both of its texts are the bytes, so they are what write would print.
void ConsoleSink::writeProgressBytes(std::string_view bytes) { writeOut(bytes); }

void ConsoleSink::write(const Diagnostic& d) {
    if (d.kind == DiagnosticKind::Progress) {
        writeOut(shownText(d));
        return;
    }
    printPositionOf(d);
    char head[MESSAGE_BUFFER_SIZE];
    std::snprintf(head, sizeof head, "[%s %.3d] ", d.kind == DiagnosticKind::Error ? "Error" : "Warning", d.number);
    writeOut(std::string(head) + shownText(d) + "\n");
    if (settings_ != nullptr && (settings_->optionFlags & FLAG_PAUSE_ON_MESSAGE)) {
        std::fflush(stdout);
        waitForKeyPress();
    }
}

Diagnostics::Diagnostics(const Settings& settings)
    : settings_(settings), consoleSink_(&settings), sink_(&consoleSink_) {}

void Diagnostics::setSink(DiagnosticSink* sink) { sink_ = sink != nullptr ? sink : &consoleSink_; }

// Error 14 takes the place of the diagnostic past the limit.
void Diagnostics::countDiagnostic() {
    if (++diagnosticCount_ == DIAGNOSTIC_LIMIT + 1) stopTooMuchData();
}

// The text of a "%c": an ASCII byte as it is, any other byte as the whole
// character it starts, converted like an excerpt, or as its notation.
std::string Diagnostics::characterText(int value) {
    const unsigned char byte = static_cast<unsigned char>(value);
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    std::string character = characterReader_ != nullptr ? characterReader_->characterAt(byte) : std::string();
    return character.empty() ? byteNotation(byte) : character;
}

// The position of a message: none while the run is prepared.
void Diagnostics::fillPosition(Diagnostic& d) {
    if (passNumber == 0) return;
    d.hasPosition = true;
    d.fileName = settings_.sourceName;
    d.line = lineNumber;
    if (excerptReader_ != nullptr) d.excerpt = excerptReader_->excerpt();
}

void Diagnostics::report(DiagnosticKind kind, const MessageText* texts, int count, int number, va_list args) {
    reportEntry(kind, number, number >= 0 && number < count ? texts[number] : MessageText{"", ""}, args);
}

void Diagnostics::reportEntry(DiagnosticKind kind, int number, const MessageText& entry, va_list args) {
    Diagnostic d;
    d.kind = kind;
    d.number = number;
    fillPosition(d);
    const Conversion conversion =
        takeConversion(entry.text, args, [this](int value) { return characterText(value); });
    d.text = fillText(entry.text, conversion, conversion.shown, &toConsole);
    d.rawText = fillText(entry.text, conversion, conversion.raw, &asIs);
    d.englishText = fillText(entry.english, conversion, conversion.raw, &asIs);
    d.englishShown = fillText(entry.english, conversion, conversion.shown, &toConsole);
    sink_->take(std::move(d));
}

void Diagnostics::emitText(std::string text, std::string english, std::string englishShown) {
    Diagnostic d;
    d.text = std::move(text);
    d.englishText = std::move(english);
    d.englishShown = std::move(englishShown);
    sink_->take(std::move(d));
}

// Both languages take the same arguments: the format is converted, the
// arguments' bytes (file names) are printed as they are.
void Diagnostics::emitProgress(const char* format, const char* english, va_list args) {
    va_list englishArgs;
    va_copy(englishArgs, args);
    va_list shownArgs;
    va_copy(shownArgs, args);
    std::string text = formatV(toConsole(format).c_str(), args);
    std::string englishText = formatV(english, englishArgs);
    std::string englishShown = formatV(toConsole(english).c_str(), shownArgs);
    va_end(shownArgs);
    va_end(englishArgs);
    emitText(std::move(text), std::move(englishText), std::move(englishShown));
}

void Diagnostics::emitFormats(const char* format, const char* english, ...) {
    va_list args;
    va_start(args, english);
    emitProgress(format, english, args);
    va_end(args);
}

void Diagnostics::progressRaw(std::string_view bytes) { sink_->writeProgressBytes(bytes); }

void Diagnostics::progress(const char* format, ...) {
    va_list args;
    va_start(args, format);
    emitProgress(format, format, args);
    va_end(args);
}

void Diagnostics::progressLine(int line, ...) {
    const MessageText entry = line >= 0 && line < PROGRESS_COUNT ? progressTexts[line] : MessageText{"", ""};
    va_list args;
    va_start(args, line);
    emitProgress(entry.text, entry.english, args);
    va_end(args);
}

void Diagnostics::progressText(const MessageText& text) { emitFormats(text.text, text.english); }

void Diagnostics::error(int number, ...) {
    countDiagnostic();
    va_list args;
    va_start(args, number);
    report(DiagnosticKind::Error, errorTexts, ERROR_COUNT, number, args);
    va_end(args);
    errorNumber = number;
}

void Diagnostics::warning(int number, ...) {
    countDiagnostic();
    va_list args;
    va_start(args, number);
    report(DiagnosticKind::Warning, warningTexts, WARNING_COUNT, number, args);
    va_end(args);
}

void Diagnostics::lint(int number, ...) {
    if (!settings_.lint) return;
    countDiagnostic();
    va_list args;
    va_start(args, number);
    reportEntry(DiagnosticKind::Warning, number, lintText(number), args);
    va_end(args);
}

void Diagnostics::printPosition() {
    Diagnostic d;
    fillPosition(d);
    printPositionOf(d);
}

void Diagnostics::terminate(int exitCode) {
    terminated_ = true;
    if (unwinds_) throw RunTerminated{exitCode};
    std::exit(exitCode);
}

void Diagnostics::stopTooMuchData() {
    error(ERR_TOO_MUCH_DATA);
    terminate(EXIT_FATAL);
}

}  // namespace tarvo
