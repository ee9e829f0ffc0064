#include "base/diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "base/global_state.h"
#include "base/limits.h"
#include "base/messages.h"
#include "platform/bytes.h"
#include "platform/console.h"

namespace tarvo {

int errorNumber = 0;

namespace {

constexpr int MESSAGE_BUFFER_SIZE = 512;

long diagnosticCount = 0;
// Installed by the streams above this layer; per process, like the console.
ExcerptPrinter excerptPrinter = nullptr;
CharacterReader characterReader = nullptr;

// Error 14 takes the place of the diagnostic past the limit.
void countDiagnostic() {
    if (++diagnosticCount == DIAGNOSTIC_LIMIT + 1) stopTooMuchData();
}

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

// The text of a "%c": an ASCII byte as it is, any other byte as the whole
// character it starts, converted like an excerpt, or as its notation.
std::string characterText(int value) {
    const unsigned char byte = static_cast<unsigned char>(value);
    if (byte < 0x80) return std::string(1, static_cast<char>(byte));
    std::string character = characterReader != nullptr ? characterReader(byte) : std::string();
    return character.empty() ? byteNotation(byte) : character;
}

// The message text in the console's encoding with its one conversion
// filled: "%c" as characterText gives it, "%s" (names and words from the
// song or the command line) readable like an excerpt.
std::string fillText(const char* text, va_list args) {
    std::string_view message(text);
    std::size_t at = message.find('%');
    if (at == std::string_view::npos || at + 1 >= message.size()) return toConsole(message);
    std::string filled;
    if (message[at + 1] == 'c') {
        filled = characterText(va_arg(args, int));
    } else if (message[at + 1] == 's') {
        std::string_view value(va_arg(args, const char*));
        filled = songTextForMessage(value, songTextKind(value));
    } else {
        return toConsole(message);
    }
    return toConsole(message.substr(0, at)) + filled + toConsole(message.substr(at + 2));
}

void report(const char* kind, const char* const* texts, int count, int number, va_list args) {
    printPosition();
    const char* text = number >= 0 && number < count ? texts[number] : "";
    char head[MESSAGE_BUFFER_SIZE];
    std::snprintf(head, sizeof head, "[%s %.3d] ", kind, number);
    printRaw(std::string(head) + fillText(text, args) + "\n");
}

void pauseIfAsked() {
    if (globalState.optionFlags & FLAG_PAUSE_ON_MESSAGE) {
        std::fflush(stdout);
        waitForKeyPress();
    }
}

}  // namespace

void resetDiagnostics() {
    errorNumber = 0;
    diagnosticCount = 0;
}

void printRaw(std::string_view bytes) { writeOut(bytes); }

void printMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatV(toConsole(format).c_str(), args);
    va_end(args);
    printRaw(text);
}

void reportError(int number, ...) {
    countDiagnostic();
    va_list args;
    va_start(args, number);
    report("Error", errorTexts, ERROR_COUNT, number, args);
    va_end(args);
    errorNumber = number;
    pauseIfAsked();
}

void reportWarning(int number, ...) {
    countDiagnostic();
    va_list args;
    va_start(args, number);
    report("Warning", warningTexts, WARNING_COUNT, number, args);
    va_end(args);
    pauseIfAsked();
}

void printPosition() {
    GlobalState& g = globalState;
    if (g.passNumber == 0) return;
    printRaw("\n");
    printRaw(g.sourceName);
    printMessage("(%ld)\n", g.lineNumber);
    if (excerptPrinter != nullptr) excerptPrinter();
}

void setExcerptPrinter(ExcerptPrinter printer) { excerptPrinter = printer; }

void setCharacterReader(CharacterReader reader) { characterReader = reader; }

}  // namespace tarvo
