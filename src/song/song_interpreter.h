// Pass 2: the expanded text is read statement by statement and the song's
// events go into the event store.
#pragma once

namespace tarvo {

class ExpansionStream;

class SongInterpreter {
  public:
    explicit SongInterpreter(ExpansionStream& input) : input_(input) {}
    // Nonzero when the pass failed.
    int run();

  private:
    ExpansionStream& input_;
};

}  // namespace tarvo
