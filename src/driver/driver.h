// The program: command line in, exit code out.
#pragma once

namespace tarvo {

// Runs one compilation as the command line asks. Everything it makes is
// its own and released before it returns, so it may run more than once in
// a process, and in several threads at once.
int runCompiler(int argc, char* argv[]);

}  // namespace tarvo
