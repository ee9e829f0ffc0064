#include "support/reporting_song.h"

#include <tarvo/compiler.h>

namespace tarvo::test {

ReportingSong::ReportingSong(const TempDir& dir) : dir(dir) {
    writeFile(dir.file("inc.mml"), "P: M999;\n");
    lines = {
        "M: 1, C4 \\0 D4;\n",
        "P: O4 M1 E4;\n",                   // 2: macro text in pass 1
        "N:" + dir.file("inc.mml") + ";\n",  // 3: an included file in pass 1
        "P: C4 Q999 D4;\n",                 // 4: pass 2
        "M: 2, E4 Q999;\n",
        "P: \x82\xa0 M2;\n",  // 6: a CP932 character, then a macro in pass 2
        "D: riff, C4 \\0;\n",
        "P: 'riff(C);\n",  // 8: a named macro's text in pass 1
    };
    std::string source;
    for (const std::string& line : lines) source += line;
    writeFile(dir.file("song.mml"), source);
}

int ReportingSong::offsetOfLine(int number) const {
    std::size_t offset = 0;
    for (int i = 0; i + 1 < number; ++i) offset += lines[static_cast<std::size_t>(i)].size();
    return static_cast<int>(offset);
}

std::vector<Diagnostic> ReportingSong::compile() const {
    CompileRequest request;
    request.options = {"/IE"};
    request.sourceFile = dir.file("song.mml");
    request.outputFile = dir.file("out.mid");
    return tarvo::compile(request).diagnostics;
}

}  // namespace tarvo::test
