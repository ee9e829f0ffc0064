// Labels recorded by pass 1 (A statements) and the repeat counters of the
// J statements of pass 2. Lives from before pass 1 to the end of pass 2.
#pragma once

#include <cstdint>

namespace tarvo {

constexpr int MAX_LABELS = 32;
constexpr int MAX_JUMP_COUNTERS = 32;
constexpr int LABEL_NAME_SIZE = 40;  // 39 characters and the terminator

struct LabelEntry {
    char name[LABEL_NAME_SIZE] = {};
    std::int32_t position = 0;  // where pass 2 goes on after a jump here
};

struct JumpCounter {
    std::int32_t remaining = 0;
    std::int32_t position = 0;
};

struct LabelTable {
    LabelEntry labels[MAX_LABELS];
    std::int32_t labelCount = 0;
    JumpCounter jumpCounters[MAX_JUMP_COUNTERS];
    std::int32_t jumpCount = 0;
};

}  // namespace tarvo
