// The program: command line in, exit code out.
#pragma once

namespace tarvo {

// Runs one compilation as the command line asks. The global state is reset
// first and every stream and store is released before it returns, so it
// may run more than once in a process.
int runCompiler(int argc, char* argv[]);

}  // namespace tarvo
