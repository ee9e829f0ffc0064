/*
 * Hands the command line to tarvo::runCommandLine and returns its result.
 */
#include <tarvo/compiler.h>

int main(int argc, char* argv[]) { return tarvo::runCommandLine(argc, argv); }
