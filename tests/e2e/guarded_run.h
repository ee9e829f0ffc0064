// Runs of the real program that a test can watch, stop with a signal or
// give up on: a run still going after a minute is killed and counts as a
// hang, so a fault never stalls the whole suite.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarvo::test {

constexpr int HANG_SECONDS = 60;

struct Launch {
    std::vector<std::string> args;
    std::string cwd;
    std::string tmp;  // the run's TMP; TEMP and TMPDIR are unset, colours off
    // The kernel refuses O_TMPFILE to the run, as file systems without
    // anonymous files do, so the output goes through a named temporary.
    bool withoutAnonymousFiles = false;
};

class GuardedRun {
  public:
    explicit GuardedRun(const Launch& launch);
    ~GuardedRun();  // a run still going is killed
    GuardedRun(const GuardedRun&) = delete;
    GuardedRun& operator=(const GuardedRun&) = delete;

    bool running();
    pid_t pid() const { return pid_; }
    void signal(int sig);
    // Waits for the end; exit codes as runTarvo gives them (128 + signal).
    RunResult finish();
    bool hung() const { return hung_; }

  private:
    TempDir capture_;
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
    bool hung_ = false;
};

// Whether this system lets a test refuse anonymous files to a run.
bool canRefuseAnonymousFiles();

}  // namespace tarvo::test
