// How a byte of the song that a message names reads: the whole character
// it starts in the expanded text, converted for the console.
#pragma once

#include <string>

#include "base/diagnostics.h"

namespace tarvo {

class ExpansionStream;

// The character that the byte pass 2 has just read (or is about to read
// again) starts; "" when it is none or pass 2 is not reading.
class SongCharacters final : public CharacterReader {
  public:
    SongCharacters(const Diagnostics& diagnostics, ExpansionStream& expansion)
        : diagnostics_(diagnostics), expansion_(expansion) {}
    std::string characterAt(int byte) override;

  private:
    const Diagnostics& diagnostics_;
    ExpansionStream& expansion_;
};

}  // namespace tarvo
