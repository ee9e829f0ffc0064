// The handlers of pass 2's statement kinds other than P and J. Each is
// called right after the ':' of the statement's head, reads the body from
// the interpreter's input and writes through its song context.
#pragma once

namespace tarvo {

class SongInterpreter;

// I (perTrack false) and X (perTrack true): text meta events.
void informationStatement(SongInterpreter& interp, bool perTrack);
// R: Key or Beat.
void keyBeatStatement(SongInterpreter& interp);
// W: a waveform definition.
void waveformStatement(SongInterpreter& interp);
// S: a Zel envelope, in waveform form.
void shortWaveformStatement(SongInterpreter& interp);
// N: a MIDI file import. An include that pass 1 already replaced arrives
// with an empty body and is passed over.
void midiImportStatement(SongInterpreter& interp);

}  // namespace tarvo
