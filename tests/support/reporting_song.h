// A song whose messages come from everywhere a message can: macro text of
// a numbered and of a named macro in pass 1, an included file, pass 2, a
// CP932 character, and a macro's text in pass 2. The tests of the records
// and of the forms that print them read the same messages.
#pragma once

#include <tarvo/diagnostic.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace tarvo::test {

struct ReportingSong {
    // Writes song.mml and the inc.mml it includes into dir.
    explicit ReportingSong(const TempDir& dir);
    // The offset in the song where line `number` (from 1) starts.
    int offsetOfLine(int number) const;
    // Every record of a run with /IE, so that pass 2 runs after the errors
    // of pass 1.
    std::vector<Diagnostic> compile() const;

    const TempDir& dir;
    std::vector<std::string> lines;
};

}  // namespace tarvo::test
