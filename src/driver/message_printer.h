// How a compilation prints its messages when it is asked to: which of them,
// in which form, and the closing line for those a cap held back.
#pragma once

#include <tarvo/compiler.h>

#include <memory>
#include <string_view>

#include "base/diagnostics.h"

namespace tarvo {

class MessagePrinter {
  public:
    // settings gives /EP to the console form.
    MessagePrinter(const CompileRequest& request, const Settings& settings);
    void write(const Diagnostic& diagnostic);
    // A progress text of bytes alone, as DiagnosticSink::writeProgressBytes.
    void writeProgressBytes(std::string_view bytes);
    // After the run: how many errors and warnings the cap held back, if any.
    void finish();

  private:
    const CompileRequest& request_;
    std::unique_ptr<DiagnosticSink> sink_;
    long shown_ = 0;
    long held_ = 0;
};

}  // namespace tarvo
