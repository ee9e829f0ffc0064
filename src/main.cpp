#include "driver/driver.h"

int main(int argc, char* argv[]) { return tarvo::runCompiler(argc, argv); }
