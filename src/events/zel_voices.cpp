#include "events/zel_voices.h"

namespace tarvo {

namespace {

constexpr std::array<std::int8_t, ZEL_SSG_VOICE_COUNT> INITIAL_ZEL_SSG_VOICE = {
    81, 1, 1, 1, 1, -38, -38, -40, -38, -38,  // 0..9: programs and rhythm keys
    1,  1, 1, 1, 1, 1,   1,   1,   1,   1,    // 10..19: envelopes that S statements define
    90, 90,
};

}  // namespace

std::array<std::int8_t, ZEL_SSG_VOICE_COUNT> zelSsgVoice = INITIAL_ZEL_SSG_VOICE;

void resetZelSsgVoice() { zelSsgVoice = INITIAL_ZEL_SSG_VOICE; }

}  // namespace tarvo
