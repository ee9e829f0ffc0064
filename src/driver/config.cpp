#include "driver/config.h"

#include <string>
#include <utility>
#include <vector>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "base/messages.h"
#include "base/options.h"
#include "platform/bytes.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tarvo {

namespace {

constexpr const char* DEFAULT_SOURCE_EXTENSION = ".mml";
constexpr const char* DEFAULT_OUTPUT_EXTENSION = ".mid";

// Stands in for words[0], which parseOptions never looks at.
constexpr const char* CONFIG_PLACEHOLDER = "";

}  // namespace

void readConfiguration(Settings& settings, Diagnostics& diagnostics) {
    std::string path;
    const int fd = findAndOpen(settings, CONFIG_FILE_NAME, path);
    if (fd < 0) return;  // no configuration is not an error

    // One terminator beyond the longest text keeps the last word a string.
    std::vector<char> text(CONFIG_MAX_BYTES + 1, '\0');
    long length = readAtOffset(fd, 0, text.data(), CONFIG_MAX_BYTES);
    closeFile(fd);
    if (length < 0) length = 0;

    std::vector<char*> words;
    words.reserve(CONFIG_MAX_WORDS + 1);
    words.push_back(const_cast<char*>(CONFIG_PLACEHOLDER));  // never written
    bool inWord = false;
    for (long i = 0; i < length; ++i) {
        if (isBlank(static_cast<unsigned char>(text[i]))) {
            text[i] = '\0';
            inWord = false;
        } else if (!inWord) {
            if (static_cast<int>(words.size()) - 1 == CONFIG_MAX_WORDS) break;
            words.push_back(&text[i]);
            inWord = true;
        }
    }
    parseOptions(settings, diagnostics, static_cast<int>(words.size()), words.data());
}

int resolveNames(Settings& state, Diagnostics& diagnostics) {
    if (state.sourceName.empty()) {
        diagnostics.error(ERR_NO_FILE_NAME);
        return -1;
    }
    // "song." asks for a file without any extension.
    const bool endsInDot = state.sourceName.back() == '.';

    std::string source;
    if (!resolvePath(state, state.sourceName, source)) {
        diagnostics.error(ERR_INVALID_FILE_NAME, state.sourceName.c_str());
        return -1;
    }
    if (endsInDot && !source.empty() && source.back() == '.') source.pop_back();

    PathParts parts = splitPath(source);
    if (!endsInDot && parts.ext.empty()) parts.ext = DEFAULT_SOURCE_EXTENSION;
    state.sourceName = parts.dir + parts.base + parts.ext;

    if (state.outputName == STANDARD_OUTPUT_NAME) {
        // Standard output: no file to name or to keep apart from the song.
    } else if (state.outputName.empty()) {
        state.outputName = parts.dir + parts.base + DEFAULT_OUTPUT_EXTENSION;
    } else {
        std::string output;
        if (!resolvePath(state, state.outputName, output)) {
            diagnostics.error(ERR_INVALID_FILE_NAME, state.outputName.c_str());
            return -1;
        }
        state.outputName = output;
    }
    // The output would take the song's place and the song would be lost
    // ("song.mid." is read as song.mid, and its output is song.mid).
    if (sameFile(state.sourceName, state.outputName)) {
        diagnostics.error(ERR_INVALID_FILE_NAME, state.outputName.c_str());
        return -1;
    }
    return 0;
}

}  // namespace tarvo
