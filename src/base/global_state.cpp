#include "base/global_state.h"

#include <cstdlib>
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

GlobalState globalState;
std::string programPath;

GlobalState::GlobalState() { setDefaults(); }

void GlobalState::setDefaults() {
    passNumber = 0;
    sourceName.clear();
    outputName.clear();
    workDir = workDirFromEnvironment();
    lineNumber = 0;
    compatLevel = 0;
    resolution = 48;
    smfFormat = 1;
    stepCheckLevel = 32;
    pitchBendPeriod = 32;
    tempoPeriod = 4;
    controlChangeLevel = 2;
    resetMessages = 0;
    xController = 11;
    std::memset(ssgInitMessage, 0, sizeof ssgInitMessage);
    std::memcpy(ssgInitMessage, DEFAULT_SSG_INIT, sizeof DEFAULT_SSG_INIT);
    ssgInitLength = static_cast<int>(sizeof DEFAULT_SSG_INIT);
    optionFlags = 0;
}

namespace {
bool terminated = false;
bool terminationUnwinds = false;
}  // namespace

void GlobalState::reset() {
    sourceStream = nullptr;
    expansionStream = nullptr;
    macroTable = nullptr;
    setDefaults();
    // A fatal error of an earlier run in this process is over with it.
    terminated = false;
}

void terminateRun(int exitCode) {
    terminated = true;
    if (terminationUnwinds) throw RunTerminated{exitCode};
    std::exit(exitCode);
}

bool runTerminated() { return terminated; }

void setTerminationUnwinds(bool on) { terminationUnwinds = on; }

}  // namespace tarvo
