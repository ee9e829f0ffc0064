/*
 * Builds, replaces and tears down the objects that a pass 2 test needs, and turns the resulting
 * song into a file that can be inspected. Control runs from fresh, which makes a compilation,
 * through feed, which supplies the text, to startSong, which puts a context over it. Finishing a
 * song moves its event store out and hands it to writeSong. Later objects hold references to
 * earlier ones, so release takes them down in the opposite order.
 */
#include "support/song_fixture.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/diagnostics.h"
#include "base/settings.h"
#include "events/event_store.h"
#include "events/song_context.h"
#include "platform/console.h"
#include "song/song_interpreter.h"
#include "streams/expansion_stream.h"
#include "streams/song_characters.h"

namespace tarvo::test {

SongFixture::SongFixture(int pass, int line) : pass_(pass), line_(line) { fresh(); }

// The derived part is already gone here, so the releaseReaders called is the empty one of this
// class. What a derived fixture owns as members was destroyed before this point.
SongFixture::~SongFixture() { release(); }

void SongFixture::release() {
    releaseReaders();
    song.reset();
    characters.reset();
    input.reset();
}

// The old song and streams must go first, since they refer to the diagnostics of the compilation
// replaced here. Encoding and colours are set each time because they do not belong to the
// compilation.
void SongFixture::fresh() {
    release();
    compilation = std::make_unique<TestCompilation>();
    settings().workDir = work.path() + "/";
    diagnostics().passNumber = pass_;
    diagnostics().lineNumber = line_;
    setConsoleEncoding(ConsoleEncoding::Utf8);
    setColoursEnabled(false);
}

ExpansionStream& SongFixture::feed(const std::string& text, Reader reader) {
    release();
    input = std::make_unique<ExpansionStream>(diagnostics(), settings().workDir);
    for (char c : text) input->putChar(static_cast<unsigned char>(c));
    input->commit();
    input->seek(0);
    if (reader == Reader::Characters) {
        characters = std::make_unique<SongCharacters>(diagnostics(), *input);
        diagnostics().setCharacterReader(characters.get());
    }
    return *input;
}

// Needs a text from feed, since input is dereferenced. The check is an EXPECT because a function
// that returns a value cannot use ASSERT.
SongContext& SongFixture::startSong() {
    song = std::make_unique<SongContext>(diagnostics(), settings(), *input);
    EXPECT_TRUE(song->ready());
    return *song;
}

SongContext& SongFixture::load(const std::string& text) {
    fresh();
    feed(text);
    return startSong();
}

// Unlike load, this keeps the current compilation, so settings changed beforehand still apply. The
// index counts from 0, whereas track counts from 1.
SongContext& SongFixture::startOnTrack(int index, const std::string& text) {
    feed(text, Reader::None);
    startSong();
    song->current = &song->tracks[index];
    return *song;
}

TrackState& SongFixture::track(int n) { return song->tracks[n - 1]; }

void SongFixture::moveTo(std::int32_t time) {
    TrackState& current = *song->current;
    // Both values move by the same amount, so the last event stays put: with time 100 and delta
    // 20, moving to 150 gives delta 70, and the event is still at 80. The delta has to change
    // first, while the old time is known.
    current.pendingDelta += time - current.time;
    current.time = time;
}

SongFixture::StatementRun SongFixture::runStatement(const std::string& body, int advance,
                                                    const Statement& statement) {
    ExpansionStream& text = feed(body, Reader::None);
    StatementRun run;
    // Declared outside the lambda so that the store outlives the interpreter it is taken from.
    std::unique_ptr<EventStore> store;
    run.printed = capture([&] {
        SongInterpreter interp(diagnostics(), settings(), text);
        if (interp.createContext()) {
            SongContext& ctx = *interp.context();
            for (TrackState& t : ctx.tracks) {
                t.time += advance;
                t.pendingDelta += advance;
            }
            statement(interp, ctx);
        } else {
            ADD_FAILURE() << "no song context";
        }
        for (int c = text.getChar(); !text.atEnd; c = text.getChar()) run.rest += static_cast<char>(c);
        store = interp.releaseStore();  // the tracks end here
    });
    // Writing happens after the capture has ended, because writeSongFile captures standard output
    // itself and GoogleTest allows one such capture at a time.
    run.song = writeSong(std::move(store));
    return run;
}

std::string SongFixture::capture(const std::function<void()>& action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// Works once per song: the store is moved out and song is then null, so another listing needs a
// new song. The event and byte lists below go through here too.
std::string SongFixture::songListing(int format) {
    std::unique_ptr<EventStore> store = finishSong(*song);
    song.reset();
    settings().smfFormat = format;
    return writeSong(std::move(store)).listing;
}

std::vector<ListedEvent> SongFixture::songEvents(int format) { return listedEvents(songListing(format)); }

std::vector<std::string> SongFixture::songBytes(const std::string& prefix) {
    std::vector<std::string> list;
    for (const ListedEvent& e : songEvents()) {
        if (e.bytes.rfind(prefix, 0) == 0) list.push_back(e.time + " " + e.bytes);
    }
    return list;
}

std::vector<std::string> SongFixture::songBytesWithoutEnd() {
    std::vector<std::string> list;
    for (const std::string& event : songBytes()) {
        // FF 2F 00 is the end-of-track meta event. The leading blank is the one songBytes puts
        // between time and bytes.
        if (event.find(" FF 2F 00") == std::string::npos) list.push_back(event);
    }
    return list;
}

WrittenSong SongFixture::writeSong(std::unique_ptr<EventStore> store) {
    return writeSongFile(diagnostics(), settings(), std::move(store), output.file("song.mid"));
}

}  // namespace tarvo::test
