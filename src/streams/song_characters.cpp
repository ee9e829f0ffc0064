#include "streams/song_characters.h"

#include <string_view>

#include "platform/bytes.h"
#include "platform/console.h"
#include "streams/expansion_stream.h"

namespace tarvo {

namespace {

// The byte a "%c" names, where pass 2 has just read it or is about to read
// it again: its offset in the expanded text, or -1.
int offsetOfByteRead(ExpansionStream& in, int byte) {
    for (int offset : {in.position - 1, in.position})
        if (in.textAt(offset) == byte) return offset;
    return -1;
}

// The character that starts at offset of the expanded text, for the
// console; nothing when the byte there is the second byte of one.
std::string characterStartingAt(ExpansionStream& in, int offset) {
    // Bytes of 0x80 and above on each side: enough to find where the
    // characters around offset begin.
    constexpr int CONTEXT = 64;
    int runStart = offset;
    while (runStart > 0 && offset - runStart < CONTEXT && in.textAt(runStart - 1) >= 0x80) --runStart;
    std::string run;
    for (int at = runStart; at < offset + CONTEXT && in.textAt(at) >= 0x80; ++at) run += static_cast<char>(in.textAt(at));
    std::string_view rest(run);
    rest.remove_prefix(static_cast<std::size_t>(offset - runStart));
    // As the whole line decides for an excerpt, the run decides how its
    // bytes are read; a run cut by the context may begin inside a character.
    std::string_view whole(run);
    const bool cut = runStart > 0 && in.textAt(runStart - 1) >= 0x80;
    while (cut && (static_cast<unsigned char>(whole[0]) & 0xC0) == 0x80 && whole.size() > rest.size())
        whole.remove_prefix(1);
    if (isValidUtf8(whole)) {
        if ((static_cast<unsigned char>(rest[0]) & 0xC0) == 0x80) return {};
        return songTextForMessage(rest.substr(0, characterLength(rest, SongText::Utf8)), SongText::Utf8);
    }
    int leadsBefore = 0;
    for (int at = offset - 1; at >= runStart && isLeadByte(in.textAt(at)); --at) ++leadsBefore;
    if (leadsBefore % 2 == 1) return {};
    // A second byte below 0x80 lies outside the run.
    int next = in.textAt(offset + 1);
    std::string character(1, rest[0]);
    if (next >= 0) character += static_cast<char>(next);
    return songTextForMessage(std::string_view(character).substr(0, characterLength(character, SongText::Cp932)),
                              SongText::Cp932);
}

}  // namespace

std::string SongCharacters::characterAt(int byte) {
    if (diagnostics_.passNumber != 2) return {};
    int offset = offsetOfByteRead(expansion_, byte);
    return offset >= 0 ? characterStartingAt(expansion_, offset) : std::string();
}

}  // namespace tarvo
