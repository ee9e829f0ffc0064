// Pass 1: macros, includes, labels and option statements are resolved and
// the expanded text is written to the expansion stream.
#pragma once

namespace tarvo {

class MacroExpander {
  public:
    MacroExpander() = default;
    virtual ~MacroExpander() = default;
    // 0 when the pass ran to its end (the expansion stream is committed);
    // the pending error number when it could not start.
    int run();
};

}  // namespace tarvo
