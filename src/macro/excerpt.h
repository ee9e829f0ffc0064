// The excerpt under a message's position line: the line of the main
// source file that the position names, with the offending spot highlighted.
#pragma once

#include "base/diagnostics.h"

namespace tarvo {

class ExpansionStream;
class SourceStream;
struct Settings;

// The excerpt for the position of the current pass, when the source
// stream can show one, and where the spot was read from: from pass 1's
// source stream (and the macro table it plays from), or at the spot of
// the expanded text that pass 2 reads.
class SourceExcerpts final : public ExcerptReader {
  public:
    SourceExcerpts(const Diagnostics& diagnostics, const Settings& settings, SourceStream& source,
                   const ExpansionStream& expansion)
        : diagnostics_(diagnostics), settings_(settings), source_(source), expansion_(expansion) {}
    Excerpt excerpt() override;

  private:
    const Diagnostics& diagnostics_;
    const Settings& settings_;
    SourceStream& source_;
    const ExpansionStream& expansion_;
};

}  // namespace tarvo
