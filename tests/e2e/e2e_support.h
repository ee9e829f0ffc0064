// What the end-to-end tests share: compiling a song with the real program
// in a scratch directory, and turning the MIDI file into a listing.
#pragma once

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarvo::test {

std::string trimRight(std::string text);
// Lines without trailing blanks and without blank lines at the end.
std::string normalised(const std::string& text);

// Compiles name.mml, holding source, in cwd with the given options; the
// temporary files go to a directory of their own, which must be empty again
// afterwards (tempFilesLeft says whether it is not). A run that exits 0
// must leave name.mid for the strict reader to accept.
struct SongRun {
    RunResult run;
    bool tempFilesLeft = false;
};
SongRun compileSong(const TempDir& cwd, const std::string& name, const std::string& source,
                    std::vector<std::string> args);

// Compiles one song of an end-to-end table in cwd and checks the exit code,
// the messages (each text of printed must appear; none given: no numbered
// message at all), that no temporary file is left, and the MIDI file against
// listing (nullptr: no file may be written); midicsv must accept the file.
void expectSongListing(const TempDir& cwd, const std::string& name, const std::vector<std::string>& args,
                       const std::string& source, int exitCode, const std::vector<std::string>& printed,
                       const char* listing);
// The same with at most one text that must appear.
inline std::vector<std::string> printedText(const char* text) {
    return text == nullptr ? std::vector<std::string>{} : std::vector<std::string>{text};
}

// An independent reader must accept every file we write; skipped with a
// note when midicsv is not installed.
void checkWithMidicsv(const std::string& midi);

// Every file a run wrote must pass the strict reader; what names the file in
// the failure. With TARVO_KEEP_MIDI_DIR naming a directory, the file is also
// kept there, so that readers outside the suite can load every one of them.
void expectValidMidi(const std::string& bytes, const std::string& what);
// The same for the file at path, which a run that exited 0 must have written.
void expectValidMidiFile(const std::string& path);

}  // namespace tarvo::test
