// Pass 1: macros, includes, labels and option statements are resolved and
// the expanded text is written to the expansion stream for pass 2.
#pragma once

#include <cstdint>

#include "macro/macro_table.h"
#include "macro/part_scanner.h"
#include "macro/source_stream.h"

namespace tarvo {

class Diagnostics;
class ExpansionStream;
struct LabelTable;
struct Settings;

constexpr int MAX_NESTED_FILES = 16;

class MacroExpander {
  public:
    // Works on the run's streams and label table; O statements change the
    // settings.
    MacroExpander(Diagnostics& diagnostics, Settings& settings, SourceStream& source, ExpansionStream& out,
                  LabelTable& labels);
    virtual ~MacroExpander();
    MacroExpander(const MacroExpander&) = delete;
    MacroExpander& operator=(const MacroExpander&) = delete;

    // 0 when the pass ran to the end of the main file (the expansion stream
    // is then committed); the pending error number, without doing anything,
    // when an error had been reported before.
    int run();

    std::int32_t nestLevel = 0;  // nested files being read; 0 in the main file
    NestedFileSave nestSaves[MAX_NESTED_FILES];
    MacroTable macros;

  private:
    // The kind letter, upper-cased, and the head up to ':', both copied.
    // kindAt is where the kind letter went in the expansion text.
    int readKindAndHead(int& kindAt);
    void handleStatement(int kind, PartScanner& scanner);
    // The current file has ended; false when it was the main file.
    bool leaveFile(int kindAt);
    void recordLabel();
    void defineNamedMacro();
    void defineNumberedMacro();
    void includeOrImport();
    void applyOptions();
    // Error 23 and a closed statement when the file ended before the body.
    bool cutOffBeforeBody();

    Diagnostics& diagnostics_;
    Settings& settings_;
    SourceStream& source_;
    ExpansionStream& out_;
    LabelTable& labels_;
    SourceEcho echo_;
};

}  // namespace tarvo
