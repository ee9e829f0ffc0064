// One song for the tests that drive pass 2 by itself: a compilation, the
// expanded text it reads, the song characters that messages quote from,
// and the song context over them, made and released in that order. A
// fixture that holds one reads a text, plays it, and has pass 3 write the
// result into a file of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/song_output.h"
#include "support/test_compilation.h"
#include "support/test_support.h"

namespace tarvo {
class EventStore;
class ExpansionStream;
class SongCharacters;
class SongContext;
class SongInterpreter;
struct TrackState;
}  // namespace tarvo

namespace tarvo::test {

// The pass that hands part and statement bodies over, for diagnostics.
constexpr int SECOND_PASS = 2;
// A text read as the first line of a song.
constexpr int FIRST_LINE = 1;

class SongFixture {
  public:
    // Every compilation starts in this pass at this line; 0 and 0 are
    // where a new compilation stands anyway.
    explicit SongFixture(int pass = 0, int line = 0);
    virtual ~SongFixture();
    SongFixture(const SongFixture&) = delete;
    SongFixture& operator=(const SongFixture&) = delete;

    Settings& settings() { return compilation->settings; }
    Diagnostics& diagnostics() { return compilation->diagnostics; }

    // A new compilation, the song and streams of the one before released
    // first. Messages print as plain UTF-8, so that their codes can be read.
    void fresh();

    // Whether messages quote the song's characters from the text.
    enum class Reader { Characters, None };
    // The expanded text that pass 2 of the current compilation reads, at
    // its start; the song and streams before it are released.
    ExpansionStream& feed(const std::string& text, Reader reader = Reader::Characters);
    // A song context over the text fed last; it must be ready.
    SongContext& startSong();
    // A new compilation whose song reads text.
    SongContext& load(const std::string& text);

    // A song over text, messages quoting nothing, acting on the track of
    // index (from 0).
    SongContext& startOnTrack(int index, const std::string& text = "");

    TrackState& track(int n = 1);
    // Puts the current track at time, the delta to its last event with it.
    void moveTo(std::int32_t time);

    // What a song statement left: the messages printed, the text after
    // what it read, and the file pass 3 made of the song.
    struct StatementRun {
        std::string printed;
        std::string rest;
        WrittenSong song;
    };
    using Statement = std::function<void(SongInterpreter&, SongContext&)>;
    // Pass 2 of body by a song interpreter of the current compilation, with
    // every track at `advance` first, then pass 3 of its song.
    StatementRun runStatement(const std::string& body, int advance, const Statement& statement);

    // What action printed on the standard output.
    static std::string capture(const std::function<void()>& action);

    // Ends pass 2 of the song (which goes) and writes its store in the
    // given format: the listing of the file, and its events.
    std::string songListing(int format = 0);
    std::vector<ListedEvent> songEvents(int format = 0);
    // The same for format 0, as "time bytes", of the events whose bytes
    // begin with prefix.
    std::vector<std::string> songBytes(const std::string& prefix = "");
    // All of the file's events so, but the end of track.
    std::vector<std::string> songBytesWithoutEnd();
    // Pass 3 of store into output/song.mid, in the format the settings give.
    WrittenSong writeSong(std::unique_ptr<EventStore> store);

    TempDir work, output;
    // Declared in the order they depend on one another, so that they go in reverse.
    std::unique_ptr<TestCompilation> compilation;
    std::unique_ptr<ExpansionStream> input;
    std::unique_ptr<SongCharacters> characters;
    std::unique_ptr<SongContext> song;

  protected:
    // What a fixture builds over the streams itself goes first, before them.
    virtual void releaseReaders() {}
    // The song and streams go; the compilation stays.
    void release();

  private:
    int pass_;
    int line_;
};

}  // namespace tarvo::test
