// What the component tests share to look at the result of pass 2: the
// numbered messages it printed, and the MIDI file that pass 3 makes of
// its event store, as a listing and as events.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvo {
class Diagnostics;
class EventStore;
class SongContext;
struct Settings;
}  // namespace tarvo

namespace tarvo::test {

// "[Error 020]" and "[Warning 006]" of printed text as "E020", "W006", in
// the order printed.
std::vector<std::string> messageCodes(const std::string& printed);
// The errors alone, "[Error 020]" as "E020", in the order printed.
std::vector<std::string> errorCodes(const std::string& printed);

struct WrittenSong {
    std::string file;
    std::string listing;
};
// Ends pass 2 of song (its end markers, its flush) and takes its store.
std::unique_ptr<EventStore> finishSong(SongContext& song);

// Runs pass 3 on store into path, in the format the settings give, its
// progress lines swallowed. The file must be written and readable.
WrittenSong writeSongFile(Diagnostics& diagnostics, Settings& settings, std::unique_ptr<EventStore> store,
                          const std::string& path);

// An event line of a listing: its absolute time, its bytes (running
// status written out) and the decoded rest ("NoteOn ch1 60 100").
struct ListedEvent {
    std::string time;
    std::string bytes;
    std::string decoded;
};
// The event of one listing line; nothing for header and chunk lines.
std::optional<ListedEvent> eventLine(const std::string& line);
// Every event of a listing, in order.
std::vector<ListedEvent> listedEvents(const std::string& listing);

}  // namespace tarvo::test
