// The part both libFuzzer targets share: one sandbox per process, the
// console quiet, and every run checked for what must never happen.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "fuzz_harness.h"

namespace tarvo::fuzz {

// Progress lines and diagnostics of thousands of runs a second would drown
// the fuzzer's own output. (The banner goes to standard error; run the
// targets with -close_fd_mask=2 to drop it too.)
inline void silenceStandardOutput() {
    std::fflush(stdout);
    int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0) {
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
}

inline Sandbox& sandbox() {
    static Sandbox theSandbox;
    return theSandbox;
}

// A run that ends with an unknown code, leaves files behind or exits 0 with
// a file the strict reader rejects is reported as a crash, so libFuzzer
// keeps its input.
inline void checkRun(int exitCode) {
    if (!isRunExitCode(exitCode)) {
        std::fprintf(stderr, "tarvo fuzz: unexpected exit code %d\n", exitCode);
        std::abort();
    }
    for (const std::string& name : sandbox().strayFiles()) {
        std::fprintf(stderr, "tarvo fuzz: the run left %s behind\n", name.c_str());
        std::abort();
    }
    const std::string fault = sandbox().outputFault(exitCode);
    if (!fault.empty()) {
        std::fprintf(stderr, "tarvo fuzz: %s\n", fault.c_str());
        std::abort();
    }
}

}  // namespace tarvo::fuzz

// Each target includes this once: the console goes quiet and the sandbox is
// made before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tarvo::fuzz::silenceStandardOutput();
    tarvo::fuzz::sandbox();
    return 0;
}
