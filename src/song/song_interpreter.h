// Pass 2: the expanded text is read statement by statement and the song's
// events go into the event store through the song context.
#pragma once

#include <cstdint>
#include <memory>

namespace tarvo {

class Diagnostics;
class EventStore;
class ExpansionStream;
class SongContext;
struct LabelTable;
struct Settings;

class SongInterpreter {
  public:
    // Jumps find their labels in `labels`, pass 1's table; without one
    // they find none.
    SongInterpreter(Diagnostics& diagnostics, Settings& settings, ExpansionStream& input,
                    LabelTable* labels = nullptr);
    ~SongInterpreter();
    SongInterpreter(const SongInterpreter&) = delete;
    SongInterpreter& operator=(const SongInterpreter&) = delete;

    // 0 once the text has been read to its end and the context torn down;
    // 1 when the song context could not be made.
    int run();

    // Drops the rest of the statement in hand after an error.
    void discardStatement();

    ExpansionStream& input() { return input_; }
    Diagnostics& diagnostics() { return diagnostics_; }
    Settings& settings() { return settings_; }
    SongContext* context() { return context_.get(); }
    // The event store pass 2 filled, for pass 3 to take over, its tracks
    // ended; empty when no context was made or it was taken already.
    std::unique_ptr<EventStore> releaseStore();

    // Makes the song context (once); false when it could not be made.
    // run() calls it; tests of single statements call it themselves.
    bool createContext();

  private:
    void handleStatement(int kind);
    void jumpStatement(LabelTable& labels);

    std::unique_ptr<SongContext> context_;
    // What the context left when run() tore it down.
    std::unique_ptr<EventStore> store_;
    Diagnostics& diagnostics_;
    Settings& settings_;
    ExpansionStream& input_;
    LabelTable* labels_;
    std::int32_t contextReady_ = 0;
};

}  // namespace tarvo
