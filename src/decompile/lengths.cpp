#include "decompile/lengths.h"

#include <algorithm>

namespace tarvo {

namespace {

constexpr std::uint64_t QUARTERS_PER_WHOLE = 4;
// The divisions of a whole note that read as note values: the binary ones
// and their triplets.
constexpr int NOTE_VALUES[] = {1, 2, 4, 8, 16, 32, 64, 128, 3, 6, 12, 24, 48, 96};
constexpr int MAX_DOTS = 2;
constexpr char STEPS_MARK = '/';
constexpr std::uint64_t MAX_TIED_WHOLES = 4;

constexpr int TRIPLET_COST = 10;

// How far a value is from a plain note: a triplet counts more than a dot.
int plainness(const LengthPiece& piece) {
    const int value = std::stoi(piece.text);
    const int dots = static_cast<int>(std::count(piece.text.begin(), piece.text.end(), '.'));
    return ((value & (value - 1)) != 0 ? TRIPLET_COST : 0) + dots;
}

}  // namespace

// Only values that divide a whole note exactly: any other leaves a
// fraction the compiler carries into the next note.
LengthWriter::LengthWriter(int division) : whole_(static_cast<std::uint64_t>(division) * QUARTERS_PER_WHOLE) {
    const std::uint64_t whole = whole_;
    for (int value : NOTE_VALUES) {
        if (whole % value != 0) continue;
        std::uint64_t steps = whole / value, added = steps;
        std::string text = std::to_string(value);
        values_.push_back({text, steps});
        for (int dot = 0; dot < MAX_DOTS && added % 2 == 0; ++dot) {
            added /= 2;
            steps += added;
            text += '.';
            values_.push_back({text, steps});
        }
    }
    std::stable_sort(values_.begin(), values_.end(), [](const LengthPiece& a, const LengthPiece& b) {
        if (a.steps != b.steps) return a.steps > b.steps;
        return a.text.size() < b.text.size();
    });
}

bool LengthWriter::value(std::uint64_t steps, LengthPiece& piece) const {
    for (const LengthPiece& candidate : values_) {
        if (candidate.steps == steps) {
            piece = candidate;
            return true;
        }
    }
    return false;
}

LengthPiece LengthWriter::single(std::uint64_t steps) const {
    LengthPiece piece;
    if (value(steps, piece)) return piece;
    return {std::to_string(steps) + STEPS_MARK, steps};
}

// A whole-note multiple is tied whole notes; otherwise the longest value
// that leaves a remainder which is a value itself.
std::vector<LengthPiece> LengthWriter::pieces(std::uint64_t steps) const {
    auto known = known_.find(steps);
    if (known != known_.end()) return known->second;
    return known_[steps] = search(steps);
}

std::vector<LengthPiece> LengthWriter::search(std::uint64_t steps) const {
    LengthPiece one;
    if (steps == 0 || value(steps, one)) return {single(steps)};
    // Of the pairs that fit, the plainest: fewest triplets, then dots.
    std::vector<LengthPiece> best;
    int bestCost = 0;
    for (const LengthPiece& first : values_) {
        LengthPiece rest;
        if (first.steps >= steps || !value(steps - first.steps, rest) || rest.steps > first.steps) continue;
        const int cost = plainness(first) + plainness(rest);
        // A triplet tied to a plain value reads worse than steps.
        if (cost >= TRIPLET_COST && cost != 2 * TRIPLET_COST) continue;
        if (best.empty() || cost < bestCost) {
            best = {first, rest};
            bestCost = cost;
        }
    }
    if (!best.empty()) return best;
    const LengthPiece whole = single(whole_);
    if (steps % whole_ == 0 && steps / whole_ <= MAX_TIED_WHOLES)
        return std::vector<LengthPiece>(steps / whole_, whole);
    return {single(steps)};
}

std::int64_t gateSteps(std::uint64_t length, int gate) {
    const auto steps = static_cast<std::int64_t>(length);
    if (gate >= GATE_STEPS_BASE) return gate - GATE_STEPS_BASE;
    if (gate >= 0) return (steps * gate) >> GATE_SHIFT;
    return steps + gate;
}

std::string gateText(int gate) {
    if (gate >= GATE_STEPS_BASE) return "Q+" + std::to_string(gate - GATE_STEPS_BASE);
    if (gate < 0) return "Q" + std::to_string(gate);
    return "Q" + std::to_string(gate / GATE_EIGHTH);
}

}  // namespace tarvo
