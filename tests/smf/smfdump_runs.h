// Runs of the real smfdump in a directory, checked against a table of what
// each prints on standard output and standard error and its exit code.
#pragma once

#ifdef SMFDUMP_EXE

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarvo::test {

inline const std::string SMFDUMP_USAGE =
    "usage: smfdump [--check] FILE.mid\n"
    "       smfdump --svg OUT.svg FILE.mid   (OUT.svg \"-\": standard output)\n"
    "       (FILE.mid \"-\": standard input)\n";

inline RunResult runSmfdump(const std::string& dir, const std::string& args) {
    RunResult run;
    const int status = std::system(("cd '" + dir + "' && '" SMFDUMP_EXE "' " + args + " >out.txt 2>err.txt").c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(dir + "/out.txt");
    run.err = readFile(dir + "/err.txt");
    return run;
}

struct SmfdumpRun {
    std::string args;
    int exitCode;
    std::string out, err;
};

inline void expectSmfdumpRuns(const std::string& dir, const std::vector<SmfdumpRun>& runs) {
    for (const SmfdumpRun& r : runs) {
        SCOPED_TRACE(r.args);
        const RunResult run = runSmfdump(dir, r.args);
        EXPECT_EQ(run.exitCode, r.exitCode);
        EXPECT_EQ(run.out, r.out);
        EXPECT_EQ(run.err, r.err);
    }
}

}  // namespace tarvo::test

#endif
