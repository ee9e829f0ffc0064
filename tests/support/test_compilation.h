// The settings and diagnostics of one compilation, for tests that drive a
// stage by itself. Messages go to the console sink (the process's standard
// output) unless the test installs another; a fatal error ends the process
// unless unwinding is turned on.
#pragma once

#include "base/diagnostics.h"
#include "base/settings.h"

namespace tarvo::test {

struct TestCompilation {
    Settings settings;
    Diagnostics diagnostics{settings};
};

}  // namespace tarvo::test
