#include "driver/diagnostics.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/global_state.h"
#include "driver/limits.h"
#include "driver/messages.h"
#include "platform/bytes.h"
#include "platform/console.h"
#include "streams/expansion_stream.h"
#include "streams/lexer.h"
#include "streams/source_stream.h"

namespace tarvo {

int errorNumber = 0;

namespace {

constexpr int MESSAGE_BUFFER_SIZE = 512;
constexpr int EXCERPT_WIDTH = 79;
constexpr int ESCAPE = 27;
constexpr const char* HIGHLIGHT_ON = "\033[45m";
constexpr const char* COLOUR_RESET = "\033[0m";

// Diagnostics one run may print. A few bytes of a song can repeat an error
// without end (a repeat or a macro that calls itself around a bad command)
// and print hundreds of megabytes; past this many the run ends as when it
// outgrows the other bounds of driver/limits.h.
constexpr long DIAGNOSTIC_LIMIT = 65536;
long diagnosticCount = 0;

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

// The line of the main source around offset p, split into the bytes before
// the highlight, the highlighted span and the rest. The span runs from the
// nearest non-blank byte at or before p up to p.
struct Excerpt {
    std::string parts[3];
    bool highlightOpen = false;  // the line ended inside the span
};

Excerpt readExcerpt(PagedStream& source, int p) {
    int highlightStart = p;
    int scan = p;
    bool metNonBlank = false;
    for (int examined = 0; scan >= 0 && examined < EXCERPT_WIDTH; --scan, ++examined) {
        int b = source.readAt(scan);
        if (!metNonBlank) {
            highlightStart = scan;
            metNonBlank = !isBlank(b);
        } else if (b == LINE_FEED) {
            break;
        }
    }
    Excerpt excerpt;
    int part = 0;
    bool ended = false;
    for (int offset = scan + 1; offset <= scan + EXCERPT_WIDTH; ++offset) {
        if (offset >= source.length) break;
        int b = source.readAt(offset);
        if (offset == highlightStart) part = 1;
        if (offset == p + 1 && part == 1) part = 2;
        if (b != CARRIAGE_RETURN && b != ESCAPE) excerpt.parts[part] += static_cast<char>(b);
        if (b == LINE_FEED) {
            ended = true;
            break;
        }
    }
    if (!ended) excerpt.parts[part] += '\n';
    excerpt.highlightOpen = part == 1;
    return excerpt;
}

void printExcerpt(const Excerpt& excerpt) {
    std::string line = excerpt.parts[0] + excerpt.parts[1] + excerpt.parts[2];
    // Old songs are Shift-JIS; on a UTF-8 console show them readably, but
    // convert each part alone so the highlight stays on the same bytes.
    bool convert = consoleEncoding() == ConsoleEncoding::Utf8 && !isValidUtf8(line);
    auto show = [&](const std::string& bytes) { printRaw(convert ? cp932ToUtf8(bytes) : bytes); };
    show(excerpt.parts[0]);
    if (!excerpt.parts[1].empty()) {
        printRaw(colour(HIGHLIGHT_ON));
        show(excerpt.parts[1]);
        if (!excerpt.highlightOpen) printRaw(colour(COLOUR_RESET));
    }
    show(excerpt.parts[2]);
    if (excerpt.highlightOpen) printRaw(colour(COLOUR_RESET));
}

void report(const char* kind, const char* const* texts, int count, int number, va_list args) {
    printPosition();
    const char* text = number >= 0 && number < count ? texts[number] : "";
    char line[MESSAGE_BUFFER_SIZE];
    std::snprintf(line, sizeof line, "[%s %.3d] %s\n", kind, number, toConsole(text).c_str());
    printRaw(formatV(line, args));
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
    SourceStream* source = g.sourceStream;
    bool excerptPossible = source != nullptr;
    int p = 0;
    if (g.passNumber == 1) {
        // Inside a nested file the offsets belong to another file.
        excerptPossible = excerptPossible && equalsIgnoreCase(source->fileName.c_str(), g.sourceName.c_str());
        if (source != nullptr) p = source->position - 1;
    } else if (g.expansionStream != nullptr) {
        p = g.expansionStream->lineOffset + g.expansionStream->column - 1;
    }
    printRaw("\n");
    printRaw(g.sourceName);
    printMessage("(%ld)\n", g.lineNumber);
    if (!excerptPossible) return;
    int savedDepth = source->macroDepth;
    source->macroDepth = FILE_MODE;  // read the file, not macro text
    printExcerpt(readExcerpt(*source, p));
    source->macroDepth = savedDepth;
}

}  // namespace tarvo
