/*
 * Turns a finished song into a file and that file into data a test can compare. The event store
 * passes through SmfWriter to disk, is read back, checked by two readers and listed as text; the
 * listing is then split into events with time, bytes and decoded words. Separate helpers pull
 * message codes out of printed text.
 */
#include "support/song_output.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <utility>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "events/event_store.h"
#include "events/song_context.h"
#include "smf/smf_check.h"
#include "smf/smf_dump.h"
#include "smf/smf_writer.h"
#include "support/test_support.h"

namespace tarvo::test {

// Looks at each opening bracket and keeps a letter and three characters, in printed order: "[Error
// 014]" gives E014 and "[Warning 003]" gives W003. Other brackets are passed over.
std::vector<std::string> messageCodes(const std::string& printed) {
    std::vector<std::string> codes;
    for (std::size_t at = printed.find('['); at != std::string::npos; at = printed.find('[', at + 1)) {
        for (const std::string kind : {"Error ", "Warning "}) {
            if (printed.compare(at + 1, kind.size(), kind) == 0)
                codes.push_back(kind.substr(0, 1) + printed.substr(at + 1 + kind.size(), 3));
        }
    }
    return codes;
}

std::vector<std::string> errorCodes(const std::string& printed) {
    std::vector<std::string> codes;
    for (auto at = printed.find("[Error "); at != std::string::npos; at = printed.find("[Error ", at + 1))
        codes.push_back("E" + printed.substr(at + 7, 3));
    return codes;
}

std::unique_ptr<EventStore> finishSong(SongContext& song) {
    song.finish();
    return song.releaseStore();
}

WrittenSong writeSongFile(Diagnostics& diagnostics, Settings& settings, std::unique_ptr<EventStore> store,
                          const std::string& path) {
    settings.outputName = path;
    testing::internal::CaptureStdout();
    {
        // The inner scope destroys the writer before the file is read back. What it prints is
        // captured and dropped.
        SmfWriter smf(diagnostics, settings, std::move(store));
        EXPECT_TRUE(smf.run());
    }
    testing::internal::GetCapturedStdout();
    WrittenSong song;
    song.file = readFile(path);
    const SmfDump dump = dumpSmf(song.file);
    // These checks do not stop the function, so a rejected file still returns its listing, which
    // the failure message also shows.
    EXPECT_TRUE(dump.ok()) << dump.error << "\n" << dump.listing;
    const SmfFault fault = checkSmf(song.file);
    EXPECT_TRUE(fault.ok()) << "the strict reader rejects it: " << fault.text() << "\n" << dump.listing;
    song.listing = dump.listing;
    return song;
}

namespace {
// A byte of the listing: two hex digits, "[90]" when running status
// stands for it.
bool takeByte(std::string& word) {
    // The brackets are removed in the caller's word, so a byte under running status is listed like
    // one that was written out.
    if (word.size() == 4 && word.front() == '[') word = word.substr(1, 2);
    return word.size() == 2 && std::isxdigit(static_cast<unsigned char>(word[0]));
}
}  // namespace

// A line without two leading blanks is no event. For "  0 90 3C 64 note on" the time is 0, the
// bytes are "90 3C 64", and the first word that is no byte starts the decoded text, "note on".
std::optional<ListedEvent> eventLine(const std::string& line) {
    if (line.rfind("  ", 0) != 0) return std::nullopt;
    std::istringstream words(line);
    ListedEvent event;
    words >> event.time;
    std::string word;
    while (words >> word && takeByte(word)) event.bytes += (event.bytes.empty() ? "" : " ") + word;
    // Tells the two ways out of the loop apart: a failed read means the line ended with its bytes,
    // while otherwise word already holds the first decoded word and must be kept.
    if (!words) return event;
    event.decoded = word;
    while (words >> word) event.decoded += " " + word;
    return event;
}

std::vector<ListedEvent> listedEvents(const std::string& listing) {
    std::vector<ListedEvent> events;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (auto event = eventLine(line)) events.push_back(*event);
    }
    return events;
}

}  // namespace tarvo::test
