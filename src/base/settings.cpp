#include "base/settings.h"

#include <cstring>

#include "platform/paths.h"

namespace tarvo {

namespace {
// The SSG initialisation that /Y sends unless a /Y@ string replaces it.
constexpr std::uint8_t DEFAULT_SSG_INIT[] = {
    0xB0, 0x00, 0x01, 0xB0, 0x20, 0x00, 0xC0, 0x50, 0xB0, 0x63,
    0x01, 0xB0, 0x62, 0x64, 0xB0, 0x06, 0x72, 0xB0, 0x65, 0x7F,
};
}  // namespace

Settings::Settings() : workDir(workDirFromEnvironment()) {
    std::memcpy(ssgInitMessage, DEFAULT_SSG_INIT, sizeof DEFAULT_SSG_INIT);
    ssgInitLength = static_cast<int>(sizeof DEFAULT_SSG_INIT);
}

}  // namespace tarvo
