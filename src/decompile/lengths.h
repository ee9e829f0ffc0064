// Lengths and gates as the compiler counts them: a span of ticks written
// as note values (with dots, tied) where they are exact, else in steps;
// and the gate that makes the last piece of a note sound as long as it did.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "part/notes.h"

namespace tarvo {

// One written length: its text ("4.", "96/") and the steps it stands for.
struct LengthPiece {
    std::string text;
    std::uint64_t steps = 0;
};

// A gate as the track keeps it: 0..8191 128ths of the length, 8192 and
// above (value - 8192) steps, below 0 the length minus that many steps.
constexpr int GATE_INITIAL = 112;  // Q7
constexpr int GATE_EIGHTH = 16;    // what one Q counts in eighths
constexpr int GATE_EIGHTHS = 8;

class LengthWriter {
  public:
    explicit LengthWriter(int division);
    // The span as one note value, or two tied, or steps: never empty.
    std::vector<LengthPiece> pieces(std::uint64_t steps) const;
    // The span as one piece: a note value or steps.
    LengthPiece single(std::uint64_t steps) const;
    // Every exact note value, longest first.
    const std::vector<LengthPiece>& values() const { return values_; }

  private:
    bool value(std::uint64_t steps, LengthPiece& piece) const;
    std::vector<LengthPiece> search(std::uint64_t steps) const;
    std::uint64_t whole_;
    std::vector<LengthPiece> values_;
    // Spans recur all through a song: each is worked out once.
    mutable std::unordered_map<std::uint64_t, std::vector<LengthPiece>> known_;
};

// Steps the last piece of a note sounds with this gate.
std::int64_t gateSteps(std::uint64_t length, int gate);
// The Q command that sets the gate: "Q7", "Q+10", "Q-2".
std::string gateText(int gate);

}  // namespace tarvo
